// The storage state set's index of large discrete parts against the same set
// walking its chains: one stream of operations (inserts with and without
// locks, finds, unlocks, removals, purges) goes to a set with the index and
// to one without, and every answer, size, key and the stored states must be
// the same, with and without reused keys and costs, and with an index bound
// so small that groups are dropped and made again. The zones are those of
// clocks reset in varying orders (mostly unrelated zones of a few discrete
// parts, as in the searches the index is for), loosened or tightened now
// and then so that states cover and replace each other. Every insertion
// comes after the search stages' two hints, which load chains and change
// no answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "state_fixture.h"
#include "storage/propertykeys.h"
#include "storage/stateset.h"
#include "zones/dbm.h"

namespace state_set_group_index_test {

namespace {

constexpr uint32_t kDim = 6;  // five clocks: 120 orders
constexpr uint32_t kProcesses = 2;

int32_t metaCost(const SymbolicState& s) { return s.getMetaVector()->values()[0]; }

class GroupIndex : public state_test::TinySystem {
protected:
    void SetUp() override
    {
        clearTables();
        ClockInfo::add("t(0)");
        for (uint32_t k = 1; k < kDim; ++k) ClockInfo::add("x" + std::to_string(k));
        VariableInfo::integers().add("v", 0, 1, 0);
        VariableInfo::metas().add("m", 0, 100, 0);
        system = base::Ref<System>(new System(kProcesses * 2));
        for (uint32_t p = 0; p < kProcesses; ++p) {
            ProcessRef process(new Process(2, "P" + std::to_string(p)));
            system->addProcess(process);
            for (int32_t l = 0; l < 2; ++l) {
                locations.push_back(system->addLocation(int32_t(p), l, "L", false, false));
                process->setLocation(l, locations.back());
            }
            process->initial = locations[2 * p];
        }
        system->prepareProcesses();
    }

    std::unique_ptr<StorageStateSet> makeSet(bool indexed, bool reuseKeys, bool reduce)
    {
        auto set = std::make_unique<StorageStateSet>();
        set->setProperty(SYSTEM, system.get());
        set->setProperty(REDUCE, &reduce);
        set->setProperty(REUSE_KEYS, &reuseKeys);
        set->initialise();
        set->setGroupIndexing(indexed);
        return set;
    }

    // A state of one of three discrete parts (most of them in the first)
    // whose clocks were reset in a random order at times 0 to 2 apart, the
    // reference clock now, with a delay window; sometimes one clock's
    // position is left open (a larger zone) or a difference is pinned (a
    // smaller one). The meta value is the cost where costs count.
    void successor(std::mt19937& rng, SymbolicState* s) const
    {
        const uint32_t part = rng() % 8 < 6 ? 0 : 1 + rng() % 2;
        for (uint32_t p = 0; p < kProcesses; ++p) {
            s->setLocation(p, locations[2 * p + ((part >> p) & 1)]);
        }
        s->getIntegers()[0] = int32_t(part == 2);
        s->getMetas()[0] = int32_t(rng() % 3);
        uint32_t order[kDim - 1] = {1, 2, 3, 4, 5};
        std::shuffle(order, order + kDim - 1, rng);
        int32_t at[kDim] = {};
        int32_t time = 0;
        for (uint32_t k : order) {
            time += int32_t(rng() % 3 == 0);
            at[k] = -time;
        }
        at[0] = -time - int32_t(rng() % 2);
        const uint32_t width = rng() % 3;
        raw_t* m = s->getZone()->getMatrix();
        for (uint32_t i = 0; i < kDim; ++i) {
            for (uint32_t j = 0; j < kDim; ++j) {
                const bool upper = i != 0 && j == 0;
                m[i * kDim + j] = upper && width == 2
                                      ? dbmInfinity
                                      : dbmRawLe(at[i] - at[j] + (upper ? int32_t(width) : 0));
            }
        }
        const uint32_t change = rng() % 6;
        if (change == 0) {
            const uint32_t k = 1 + rng() % (kDim - 1);
            for (uint32_t j = 1; j < kDim; ++j) {
                if (j == k) continue;
                m[k * kDim + j] = dbmInfinity;
                m[j * kDim + k] = dbmLeZero + 2 * 4;
            }
            m[k * kDim] = dbmInfinity;
            ASSERT_TRUE(dbmClose(m, kDim));
        } else if (change == 1) {
            const uint32_t i = 1 + rng() % (kDim - 1);
            const uint32_t j = 1 + rng() % (kDim - 1);
            if (i != j && !dbmConstrain(m, kDim, i, j, dbmRawLt(dbmRawConstant(m[i * kDim + j])))) {
                successor(rng, s);
                return;
            }
        }
        s->setTraceIndex(-1);
        s->setStoreFlag(0);
    }

    // The stored states as sorted text lines (discrete part, meta value, zone).
    static std::vector<std::string> contents(StorageStateSet& set, SymbolicState* out)
    {
        std::vector<std::string> lines;
        base::Ref<Enumerator<void const*>> keys(set.enumerate());
        void const* key;
        while (keys->next(&key)) lines.push_back(text(set, key, out));
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    static std::string text(StorageStateSet& set, void const* key, SymbolicState* out)
    {
        set.retrieve(key, out);
        std::string line;
        for (uint32_t p = 0; p < kProcesses; ++p)
            line += std::to_string(out->location(p)->index) + " ";
        line +=
            std::to_string(out->getIntegers()[0]) + " " + std::to_string(out->getMetas()[0]) + ":";
        const raw_t* m = out->getZone()->getMatrix();
        for (uint32_t k = 0; k < kDim * kDim; ++k) line += " " + std::to_string(m[k]);
        return line;
    }

    std::vector<Location*> locations;
};

struct Held {
    void const* indexed;
    void const* walked;
};

TEST_F(GroupIndex, AnswersKeysAndContentsEqualThoseOfTheChainWalk)
{
    struct Case {
        bool reuseKeys;
        bool costs;
        bool reduce;
        std::size_t capacity;  // 0: the default bound
    };
    const Case cases[] = {
        {false, false, true, 0}, {true, false, true, 0},  {true, true, true, 0},
        {false, true, false, 0}, {true, false, true, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "reuse " << c.reuseKeys << " costs " << c.costs
                                        << " reduce " << c.reduce << " capacity " << c.capacity);
        setCostFunction(c.costs ? &metaCost : nullptr);
        auto indexed = makeSet(true, c.reuseKeys, c.reduce);
        if (c.capacity != 0) indexed->setGroupIndexCapacity(c.capacity);
        auto walked = makeSet(false, c.reuseKeys, c.reduce);
        SymbolicState* s = blank();
        SymbolicState* outIndexed = blank();
        SymbolicState* outWalked = blank();
        std::vector<Held> held;
        std::mt19937 rng(91);
        std::size_t mostGroups = 0;
        int covered = 0;
        int stored = 0;
        int replacing = 0;
        for (int n = 0; n < 3000; ++n) {
            SCOPED_TRACE(n);
            const uint32_t what = rng() % 100;
            if (what < 75) {
                successor(rng, s);
                hintInsertion(s, InsertionHint::kChainHead);
                hintInsertion(s, InsertionHint::kFirstEntry);
                const bool lock = rng() % 2 == 0;
                Held keys{nullptr, nullptr};
                const int before = indexed->size();
                const int answer = indexed->insert(s, lock, &keys.indexed, false);
                ASSERT_EQ(answer, walked->insert(s, lock, &keys.walked, false));
                covered += answer == 0;
                stored += answer != 0;
                replacing += answer != 0 && indexed->size() <= before;
                if (answer & 2) held.push_back(keys);
            } else if (what < 85) {
                successor(rng, s);
                ASSERT_EQ(indexed->find(s), walked->find(s));
            } else if (what < 97 && !held.empty()) {
                // A waiting list takes a key: the state is still stored or not,
                // and the same one in both sets (forwarded keys included).
                const std::size_t k = rng() % held.size();
                const Held keys = held[k];
                held.erase(held.begin() + std::ptrdiff_t(k));
                const bool contained = indexed->contains(keys.indexed);
                ASSERT_EQ(contained, walked->contains(keys.walked));
                if (contained) {
                    ASSERT_EQ(text(*indexed, keys.indexed, outIndexed),
                              text(*walked, keys.walked, outWalked));
                }
                if (contained && rng() % 4 == 0) {
                    indexed->remove(keys.indexed);
                    walked->remove(keys.walked);
                }
                indexed->unlock(keys.indexed);
                walked->unlock(keys.walked);
            } else if (what == 99) {
                indexed->purge();
                walked->purge();
            }
            ASSERT_EQ(indexed->size(), walked->size());
            mostGroups = std::max(mostGroups, indexed->getGroupIndex().groupCount());
        }
        EXPECT_EQ(contents(*indexed, outIndexed), contents(*walked, outWalked));
        for (const Held& keys : held) {
            indexed->unlock(keys.indexed);
            walked->unlock(keys.walked);
        }
        EXPECT_GT(mostGroups, 0u) << "the index served the large part";
        EXPECT_GT(covered, 300);
        EXPECT_GT(stored, 300);
        EXPECT_GT(replacing, 30);
    }
    setCostFunction(nullptr);
}

}  // namespace

TEST_F(GroupIndex, AHintedPartChangedBeforeItsInsertionIsHashedAgain)
{
    // The stages may change a state's discrete part after its hint (symmetry
    // reduction does): the insertion must hash the part it finds.
    auto set = makeSet(true, false, true);
    SymbolicState* s = blank();
    SymbolicState* other = blank();
    std::mt19937 rng(17);
    successor(rng, s);
    other->copyFrom(*s);
    other->setLocation(0, locations[1]);
    s->setLocation(0, locations[0]);
    hintInsertion(s, InsertionHint::kChainHead);
    hintInsertion(s, InsertionHint::kFirstEntry);
    s->setLocation(0, locations[1]);
    void const* key = nullptr;
    EXPECT_EQ(set->insert(s, false, &key, false), 1);
    EXPECT_TRUE(set->find(other));
    EXPECT_EQ(set->insert(other, false, &key, false), 0) << "stored under its own part";
    s->setLocation(0, locations[0]);
    EXPECT_FALSE(set->find(s));
    // A hint whose part is still the state's is taken over alike.
    hintInsertion(s, InsertionHint::kChainHead);
    EXPECT_EQ(set->insert(s, false, &key, false), 1);
    EXPECT_TRUE(set->find(s));
    EXPECT_EQ(set->size(), 2);
}

TEST(DiscreteGroupIndexGrowth, GroupsGrowWithTheirPartsAndGiveRoomBack)
{
    // Far beyond the records a fixed bound once allowed (2^17): no group is
    // dropped, and the room held follows the records kept.
    storage::DiscreteGroupIndex index;
    using Group = storage::DiscreteGroupIndex::Group;
    constexpr uint32_t kParts = 3;
    constexpr uint32_t kRecords = 200000;
    Group* groups[kParts];
    for (uint32_t p = 0; p < kParts; ++p) {
        groups[p] = index.create(7 + (p == 2 ? 0 : p), 100 + p, 200 + p, 32);
        ASSERT_NE(groups[p], nullptr);
    }
    for (uint32_t k = 1; k <= kRecords; ++k) {
        for (uint32_t p = 0; p < kParts; ++p) {
            groups[p] = index.find(p == 2 ? 7 : 7 + p, 100 + p, 200 + p);
            ASSERT_TRUE(index.add(groups[p], k, uint64_t(k) * 31 + p));
        }
    }
    const std::size_t records = std::size_t(kParts) * kRecords;
    EXPECT_EQ(index.groupCount(), kParts);
    EXPECT_LE(index.bytes(), records * 12 * 3 / 2 + kParts * 16 * 12);
    Group* group = index.find(8, 101, 201);
    ASSERT_NE(group, nullptr);
    for (uint32_t k = 1; k <= kRecords; ++k) {
        ASSERT_EQ(group->entries[k - 1], k);
        ASSERT_EQ(group->signatures[k - 1], uint64_t(k) * 31 + 1);
    }
    // Emptying a part gives its room back as it goes; the others keep theirs.
    for (uint32_t k = kRecords; k > 10; --k) index.erase(8, 101, 201, k);
    group = index.find(8, 101, 201);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->size(), 10u);
    EXPECT_LE(group->entries.capacity(), 64u);
    std::vector<storage::Handle> left(group->entries.begin(), group->entries.end());
    std::sort(left.begin(), left.end());
    for (uint32_t k = 1; k <= 10; ++k) EXPECT_EQ(left[k - 1], k);
    for (uint32_t k = 1; k <= 10; ++k) index.erase(8, 101, 201, k);
    EXPECT_EQ(index.find(8, 101, 201), nullptr);
    EXPECT_EQ(index.groupCount(), kParts - 1);
    EXPECT_LE(index.bytes(), (records - kRecords) * 12 * 3 / 2 + kParts * 16 * 12);
    // A bound still drops the group that would pass it.
    index.setCapacity(100);
    Group* bounded = index.create(9, 1, 2, 32);
    ASSERT_NE(bounded, nullptr);
    bool kept = true;
    for (uint32_t k = 1; k <= 100 && kept; ++k) kept = index.add(bounded, k, k);
    EXPECT_FALSE(kept);
    EXPECT_EQ(index.find(9, 1, 2), nullptr);
}

TEST_F(GroupIndex, HintsAfterTheirSetIsGoneAreIgnored)
{
    SymbolicState* s = blank();
    std::mt19937 rng(5);
    {
        auto set = makeSet(true, false, true);
        successor(rng, s);
        void const* key = nullptr;
        EXPECT_EQ(set->insert(s, false, &key, false), 1);
        hintInsertion(s, InsertionHint::kChainHead);
        hintInsertion(s, InsertionHint::kFirstEntry);
    }
    // The set that took the hints is gone: these touch nothing.
    hintInsertion(s, InsertionHint::kChainHead);
    hintInsertion(s, InsertionHint::kFirstEntry);
    auto set = makeSet(true, false, true);
    void const* key = nullptr;
    EXPECT_EQ(set->insert(s, false, &key, false), 1);
}

TEST(EntryTableChains, KeepTheirOrderThroughGrowthAndHintedRemovalsMatchWalkedOnes)
{
    // Entries of a few hashes, so that chains are long and share buckets;
    // enough of them for the table to double. A chain lists its
    // entries newest first before and after each doubling; a removal with
    // the entry inserted next as hint, with a wrong hint or with none
    // leaves the chains a model list gives.
    EntryPool pool(sizeof(StateSetEntry));
    EntryTable table(pool);
    std::mt19937 rng(3);
    const uint32_t hashes[] = {0x12345678u, 0x12345679u, 0x92345678u, 0xd2345678u, 0x00000001u};
    std::vector<std::vector<StateSetEntry*>> model(5);  // per hash, oldest first
    auto check = [&] {
        for (std::size_t h = 0; h < model.size(); ++h) {
            std::vector<StateSetEntry*> chain;
            for (storage::Handle e = table.head(hashes[h]); e != 0; e = pool.entryAt(e)->next) {
                if (pool.entryAt(e)->hash == hashes[h]) chain.push_back(pool.entryAt(e));
            }
            std::reverse(chain.begin(), chain.end());
            ASSERT_EQ(chain, model[h]) << "hash " << h;
        }
    };
    for (int n = 0; n < 20000; ++n) {
        const std::size_t h = rng() % 5;
        if (rng() % 4 != 0 || model[h].empty()) {
            StateSetEntry* entry = pool.allocate();
            entry->hash = hashes[h];
            entry->flags = StateSetEntry::kInSet;
            table.insert(entry);
            model[h].push_back(entry);
        } else {
            const std::size_t k = rng() % model[h].size();
            StateSetEntry* entry = model[h][k];
            storage::Handle hint = 0;
            const uint32_t kind = rng() % 3;
            if (kind == 0 && k + 1 < model[h].size()) hint = pool.handleOf(model[h][k + 1]);
            if (kind == 1) hint = pool.handleOf(model[h][rng() % model[h].size()]);
            entry->flags = 0;
            table.remove(entry, hint);
            model[h].erase(model[h].begin() + std::ptrdiff_t(k));
            pool.deallocate(entry);
        }
        if (n % 2000 == 0) check();
    }
    check();
    std::size_t total = 0;
    for (const auto& part : model) total += part.size();
    EXPECT_EQ(table.size(), total);
    EXPECT_GE(table.bucketCount(), 4096u * 2) << "the table doubled";
}

}  // namespace state_set_group_index_test
