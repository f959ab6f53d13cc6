// Convex-hull and shared state sets: the hull grows instead of adding
// entries, find widens the state it is given; the shared set interns each
// part once and answers exactly as the storage set over a random stream.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "state_fixture.h"
#include "storage/propertykeys.h"
#include "storage/stateset.h"

using state_test::atLeast;
using state_test::atMost;

namespace {

class OtherSetsTest : public state_test::TinySystem {
protected:
    template <typename Set>
    std::unique_ptr<Set> makeSet(bool reduce = true)
    {
        auto set = std::make_unique<Set>();
        set->setProperty(SYSTEM, system.get());
        set->setProperty(REDUCE, &reduce);
        set->initialise();
        return set;
    }

    // [0][1] and [1][0] of a state's zone: -(lower bound) and upper bound, raw.
    static std::pair<raw_t, raw_t> bounds(const SymbolicState* s)
    {
        return {s->getZone()->get(0, 1), s->getZone()->get(1, 0)};
    }
};

TEST_F(OtherSetsTest, ConvexHullGrowsOneEntryPerDiscretePart)
{
    auto set = makeSet<ConvexHullStateSet>();
    void const* first = nullptr;
    SymbolicState* low = state(a, c, 1, {atLeast(1), atMost(2)}, 7);
    low->setTraceIndex(5);
    ASSERT_EQ(set->insert(low, false, &first, false), 1);
    EXPECT_EQ(first, nullptr);
    ASSERT_EQ(set->insert(state(a, c, 1, {atLeast(1), atMost(2)}), true, &first, false), 0)
        << "an equal state is covered";
    ASSERT_EQ(set->insert(low, true, &first, false), 0);
    void const* key = nullptr;
    // Incomparable: the stored zone and the state grow to the union.
    SymbolicState* high = state(a, c, 1, {atLeast(4), atMost(6)});
    ASSERT_EQ(set->insert(high, true, &key, false), 3);
    EXPECT_EQ(set->size(), 1);
    EXPECT_EQ(bounds(high), std::make_pair(dbmRawLe(-1), dbmRawLe(6)));
    SymbolicState* out = blank();
    set->retrieve(key, out);
    EXPECT_EQ(bounds(out), std::make_pair(dbmRawLe(-1), dbmRawLe(6)));
    EXPECT_EQ(out->getTraceIndex(), 5) << "absorbing keeps the entry's trace index";
    EXPECT_EQ(out->getMetas()[0], 7);
    // Locked already: the next absorbing insert answers 1 with the same key.
    void const* again = nullptr;
    EXPECT_EQ(set->insert(state(a, c, 1, {atLeast(0), atMost(3)}), true, &again, false), 1);
    EXPECT_EQ(again, key);
    // A containing state replaces the bounds; one inside is covered.
    EXPECT_EQ(set->insert(state(a, c, 1, {atMost(9)}), false, &again, false), 1);
    set->retrieve(key, out);
    EXPECT_EQ(bounds(out), std::make_pair(dbmLeZero, dbmRawLe(9)));
    EXPECT_EQ(set->insert(state(a, c, 1, {atLeast(3), atMost(4)}), false, &again, false), 0);
    // Another discrete part is another entry.
    EXPECT_EQ(set->insert(state(a, c, 2, {atMost(1)}), false, &again, false), 1);
    EXPECT_EQ(set->size(), 2);
    set->unlock(key);
}

TEST_F(OtherSetsTest, ConvexHullFindWidensTheState)
{
    auto set = makeSet<ConvexHullStateSet>();
    void const* key = nullptr;
    set->insert(state(b, d, 0, {atLeast(1), atMost(2)}), false, &key, false);
    SymbolicState* probe = state(b, d, 0, {atLeast(5), atMost(6)});
    EXPECT_FALSE(set->find(probe));
    EXPECT_EQ(bounds(probe), std::make_pair(dbmRawLe(-1), dbmRawLe(6)));
    EXPECT_TRUE(set->find(state(b, d, 0, {atLeast(1), atMost(2)})));
    EXPECT_FALSE(set->find(state(b, d, 1, {atLeast(1), atMost(2)})));
    std::unique_ptr<StateSet<void const*>> empty(set->createEmpty());
    EXPECT_EQ(empty->insert(state(b, d, 0, {}), false, &key, false), 1);
}

TEST_F(OtherSetsTest, SharedSetInternsEachPartOnce)
{
    auto set = makeSet<SharedStateSet>();
    void const* one = nullptr;
    void const* two = nullptr;
    set->insert(state(a, c, 4, {atMost(3)}, 1), true, &one, false);
    set->insert(state(b, c, 4, {atMost(3)}, 1), true, &two, false);
    EXPECT_EQ(set->getIntegerTable().size(), 1u);
    EXPECT_EQ(set->getLocationTable().size(), 2u);
    set->remove(one);
    set->unlock(one);
    SymbolicState* out = blank();
    set->retrieve(two, out);
    EXPECT_EQ(out->location(0), b);
    EXPECT_EQ(out->getIntegers()[0], 4);
    EXPECT_EQ(out->getMetas()[0], 1);
    EXPECT_EQ(bounds(out), std::make_pair(dbmLeZero, dbmRawLe(3)));
    EXPECT_EQ(set->getIntegerTable().size(), 1u) << "interned words stay";
    set->unlock(two);
}

// A random stream of states over few discrete parts, with and without a
// cost function: the shared and the packed set (both encodings) answer every
// insert and find exactly as the storage set does, and retrieve what it
// retrieves.
TEST_F(OtherSetsTest, SharedAndPackedSetsAnswerAsStorageSet)
{
    for (int kind : {0, 1}) {
        for (bool costs : {false, true}) {
            CostFunction metaCost = [](const SymbolicState& s) {
                return s.getMetaVector()->values()[0];
            };
            setCostFunction(costs ? metaCost : nullptr);
            for (bool reduce : {true, false}) {
                SCOPED_TRACE(std::string(kind == 0 ? "shared" : "packed") +
                             (costs ? ", costs" : "") + (reduce ? ", reduced" : ""));
                auto storage = makeSet<StorageStateSet>(reduce);
                std::unique_ptr<AbstractStateSet> other;
                if (kind == 0) other = makeSet<SharedStateSet>(reduce);
                else other = makeSet<DBMStateSet>(reduce);
                std::mt19937 rng(8160);
                Location* p[] = {a, b};
                for (int t = 0; t < 600; ++t) {
                    int lo = int(rng() % 6);
                    int hi = lo + int(rng() % 6);
                    SymbolicState* s = state(p[rng() % 2], rng() % 2 ? c : d, int(rng() % 3),
                                             {atLeast(lo), atMost(hi)}, int(rng() % 3));
                    if (rng() % 3 == 0) {
                        ASSERT_EQ(other->find(s), storage->find(s)) << t;
                        continue;
                    }
                    void const* k1 = nullptr;
                    void const* k2 = nullptr;
                    ASSERT_EQ(other->insert(s, true, &k2, false),
                              storage->insert(s, true, &k1, false))
                        << t;
                    ASSERT_EQ(other->size(), storage->size()) << t;
                    if (k1 == nullptr) continue;
                    SymbolicState* r1 = blank();
                    SymbolicState* r2 = blank();
                    storage->retrieve(k1, r1);
                    other->retrieve(k2, r2);
                    ASSERT_TRUE(r1->equals(*r2)) << t;
                    ASSERT_EQ(r1->getMetas()[0], r2->getMetas()[0]) << t;
                    storage->unlock(k1);
                    other->unlock(k2);
                }
            }
        }
    }
}

// Three processes: the third location number sits in the low half of the
// second location word, and retrieve finds its Location again.
TEST_F(OtherSetsTest, PackedSetKeepsOddProcessCounts)
{
    base::Ref<System> three(new System(6));
    std::vector<Location*> locations;
    for (int p = 0; p < 3; ++p) {
        ProcessRef process(new Process(2, "P" + std::to_string(p)));
        three->addProcess(process);
        for (int l = 0; l < 2; ++l) {
            locations.push_back(three->addLocation(p, l, "L", false, false));
            process->setLocation(l, locations.back());
        }
        process->initial = locations[2 * p];
    }
    three->prepareProcesses();
    auto set = std::make_unique<DBMStateSet>();
    set->setProperty(SYSTEM, three.get());
    set->initialise();
    SymbolicState* s = three->allocateState();
    s->setLocation(0, locations[1]);
    s->setLocation(1, locations[2]);
    s->setLocation(2, locations[5]);
    dbmInit(s->getZone()->getMatrix(), 2);
    s->getIntegers()[0] = 3;
    s->getMetas()[0] = 4;
    void const* key = nullptr;
    ASSERT_EQ(set->insert(s, true, &key, false), 3);
    const uint32_t* block = static_cast<const uint32_t*>(key);
    EXPECT_EQ(block[DBMStateSet::kHeaderWords], 1u | (2u << 16));
    EXPECT_EQ(block[DBMStateSet::kHeaderWords + 1], 5u);
    SymbolicState* out = three->allocateState();
    set->retrieve(key, out);
    EXPECT_TRUE(out->equals(*s));
    EXPECT_EQ(out->location(2), locations[5]);
    set->unlock(key);
    s->release();
    out->release();
}

TEST_F(OtherSetsTest, EverySetReportsLeakedLockedKeys)
{
    for (int kind = 0; kind < 3; ++kind) {
        testing::internal::CaptureStderr();
        {
            std::unique_ptr<AbstractStateSet> set;
            if (kind == 0) set = makeSet<ConvexHullStateSet>();
            else if (kind == 1) set = makeSet<SharedStateSet>();
            else set = makeSet<DBMStateSet>();
            void const* key = nullptr;
            set->insert(state(a, c, 0, {}), true, &key, false);
            set->insert(state(a, c, 1, {}), false, &key, false);
            set->unlock(key);
            set->remove(key);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "unlocked entries are freed";
        testing::internal::CaptureStderr();
        {
            std::unique_ptr<AbstractStateSet> set;
            if (kind == 0) set = makeSet<ConvexHullStateSet>();
            else if (kind == 1) set = makeSet<SharedStateSet>();
            else set = makeSet<DBMStateSet>();
            void const* key = nullptr;
            set->insert(state(a, c, 0, {}), true, &key, false);
            set->remove(key);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Warning: 1 locked keys have been leaked.\n");
    }
}

}  // namespace

namespace {

// The entry pool takes its chunks by bytes: whatever the entry size (a
// convex-hull entry holds a whole state, 8 MB for a model with an array of
// two million integers), the chunks hold at most 1 MiB beyond the entries
// handed out. Every entry is written in full, so that overlapping or short
// slots show under the address sanitizer; freed entries are taken again
// before a new chunk.
TEST(EntryPoolChunks, MemoryFollowsTheEntriesHandedOut)
{
    const std::size_t mebibyte = std::size_t(1) << 20;
    for (std::size_t bytes : {std::size_t(16), std::size_t(100), std::size_t(300),
                              std::size_t(70000), mebibyte + 8, std::size_t(8000016)}) {
        SCOPED_TRACE("entry bytes " + std::to_string(bytes));
        EntryPool pool(bytes);
        ASSERT_GE(pool.entryBytes(), bytes);
        EXPECT_EQ(pool.chunkBytes(), 0u);
        std::vector<StateSetEntry*> taken;
        for (std::size_t n = 1; n <= 3; ++n) {
            taken.push_back(pool.allocate());
            std::memset(taken.back(), int(n), pool.entryBytes());
            EXPECT_GE(pool.chunkBytes(), n * pool.entryBytes());
            EXPECT_LE(pool.chunkBytes(), n * pool.entryBytes() + mebibyte);
        }
        for (std::size_t n = 0; n < taken.size(); ++n) {
            const auto* first = reinterpret_cast<const unsigned char*>(taken[n]);
            EXPECT_EQ(first[0], n + 1);
            EXPECT_EQ(first[pool.entryBytes() - 1], n + 1);
        }
        const std::size_t held = pool.chunkBytes();
        pool.deallocate(taken[1]);
        EXPECT_EQ(pool.allocate(), taken[1]);
        EXPECT_EQ(pool.chunkBytes(), held);
        for (StateSetEntry* entry : taken) pool.deallocate(entry);
        // A new size drops the chunks while no entry is live.
        pool.setEntryBytes(bytes + 64);
        EXPECT_EQ(pool.chunkBytes(), 0u);
    }
}

// A table of more entries than the first chunks and the first bucket
// arrays hold: the later chunks (2 MiB blocks) and the large bucket arrays
// are mapped memory. Every entry keeps its handle and is found in the chain
// of its hash after the table doubled up to buckets of 2 MiB; the
// entries are written in full and taken out again.
TEST(EntryPoolChunks, LargeTablesNameAndChainEveryEntry)
{
    EntryPool pool(sizeof(StateSetEntry));
    EntryTable table(pool);
    const uint32_t entries = 600000;  // past 2^19 entries: 2^19 buckets, 2 MiB
    std::vector<StateSetEntry*> taken(entries);
    std::mt19937 rng(5);
    for (uint32_t n = 0; n < entries; ++n) {
        StateSetEntry* entry = pool.allocate();
        std::memset(static_cast<void*>(entry), 0xa5, pool.entryBytes());
        entry->hash = rng() & 0xfffff0ffu;  // several entries per hash
        entry->flags = StateSetEntry::kInSet;
        table.insert(entry);
        taken[n] = entry;
    }
    EXPECT_GE(std::size_t(table.bucketCount()) * sizeof(storage::Handle), std::size_t(2) << 20);
    EXPECT_GT(pool.chunkBytes(), std::size_t(4) << 20);
    EXPECT_EQ(table.size(), entries);
    for (uint32_t n = 0; n < entries; n += 7) {
        StateSetEntry* entry = taken[n];
        const storage::Handle handle = pool.handleOf(entry);
        ASSERT_EQ(pool.entryAt(handle), entry);
        storage::Handle h = table.head(entry->hash);
        while (h != 0 && h != handle) h = pool.entryAt(h)->next;
        ASSERT_EQ(h, handle) << "entry " << n << " is in its chain";
    }
    for (StateSetEntry* entry : taken) {
        entry->flags = 0;
        table.remove(entry);
        pool.deallocate(entry);
    }
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(pool.live(), 0u);
}

}  // namespace
