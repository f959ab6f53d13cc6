// A failed allocation changes nothing: the stores, their caches, the entry
// pool and the state set run an operation with its first, second, third...
// allocation failing (tests/support/failing_allocation.h) until one run
// meets no failure; after each run the object holds what it held before
// (and what the run finished storing), agrees with itself, and goes on
// working: what it answers then is what a store that never failed answers.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "base/allocator.h"
#include "base/words.h"
#include "state_fixture.h"
#include "storage/discretestorage.h"
#include "storage/handles.h"
#include "storage/propertykeys.h"
#include "storage/stateset.h"
#include "storage/zonestorage.h"
#include "support/failing_allocation.h"
#include "zones/dbm.h"
#include "zones/zone_test_support.h"

using state_test::atLeast;
using state_test::atMost;
using storage::Handle;
using testsupport::FailingAllocation;
using zone_test::Matrix;

namespace failed_allocation_test {

// Runs step on a new object under the n-th allocation failing, for n = 1,
// 2, ... until a run meets no failure, then check, and destroys the object
// (which must report nothing on standard error); answers the runs made.
// A run that throws anything but std::bad_alloc fails the test.
template <typename Setup, typename Step, typename Check>
int sweep(Setup setup, Step step, Check check)
{
    for (int n = 1;; ++n) {
        auto object = setup();
        bool threw = false;
        bool reached = false;
        {
            FailingAllocation failing(n);
            try {
                step(*object);
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            reached = failing.reached();
        }
        EXPECT_TRUE(reached || !threw) << "n = " << n;
        check(*object, n);
        // Nothing is reported as leaked when it goes.
        testing::internal::CaptureStderr();
        object.reset();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "n = " << n;
        if (::testing::Test::HasFatalFailure() || !reached) return n;
    }
}

uint32_t hashOf(const Matrix& m) { return base::hashWords(m.data(), m.size(), 0); }

// Zones of dimension dim, distinct, with constraints between clocks (so
// that the minimal graphs need closing when decoded).
std::vector<Matrix> zonesOf(uint32_t dim, int count, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<Matrix> zones;
    while (int(zones.size()) < count) {
        Matrix m = zone_test::searchZone(dim, rng);
        bool fresh = true;
        for (const Matrix& z : zones) fresh = fresh && z != m;
        if (fresh) zones.push_back(m);
    }
    return zones;
}

// A zone store with the zones it holds and their counts, as the test
// made them.
struct ZoneFixture {
    DataAllocator allocator;
    std::unique_ptr<storage::ZoneStorage> store;
    std::map<const Matrix*, std::pair<Handle, uint32_t>> held;  // handle, count

    explicit ZoneFixture(int kind) : store(storage::createZoneStorage(&allocator, false, kind)) {}

    // The record first: the test's own allocation fails before the store's.
    void intern(const Matrix& zone, uint32_t dim)
    {
        auto& [handle, count] = held[&zone];
        const Handle h = store->intern(zone.data(), dim, hashOf(zone));
        if (count != 0) {
            ASSERT_EQ(h, handle);
        }
        handle = h;
        ++count;
    }
};

// Every zone store, interning zones of two new dimensions (the decoded
// slots, the recent table and the scratch matrix are made again for them)
// over zones of dimension 3 stored before, found again and related.
TEST(FailedAllocation, ZoneStoresKeepEveryZone)
{
    const std::vector<Matrix> small = zonesOf(3, 6, 1);
    const std::vector<Matrix> middle = zonesOf(5, 4, 2);
    const std::vector<Matrix> large = zonesOf(16, 3, 3);
    for (int kind = 0; kind < 5; ++kind) {
        SCOPED_TRACE(storage::zoneStorageName(kind));
        auto setup = [&] {
            auto f = std::make_unique<ZoneFixture>(kind);
            for (const Matrix& z : small) f->intern(z, 3);
            f->intern(small[0], 3);  // met again: the recent table is made
            return f;
        };
        auto step = [&](ZoneFixture& f) {
            Matrix out(16 * 16);
            for (const auto* zones : {&middle, &large}) {
                const uint32_t dim = zones == &middle ? 5 : 16;
                for (const Matrix& z : *zones) f.intern(z, dim);
                f.intern((*zones)[0], dim);
                for (const Matrix& z : *zones) {
                    f.store->retrieve(out.data(), f.held[&z].first);
                    f.store->relation((*zones)[1].data(), dim, f.held[&z].first);
                }
            }
        };
        auto check = [&](ZoneFixture& f, int n) {
            SCOPED_TRACE(testing::Message() << "n = " << n);
            auto& counted = static_cast<storage::AbstractZoneStorage&>(*f.store);
            if (auto* encoded = dynamic_cast<storage::DBMStorage*>(f.store.get())) {
                EXPECT_TRUE(encoded->cachesValid());
            }
            uint32_t stored = 0;
            for (const auto& entry : f.held) stored += entry.second.second != 0;
            EXPECT_EQ(counted.getCount(), stored);
            Matrix out(16 * 16);
            for (const auto& [zone, held] : f.held) {
                if (held.second == 0) continue;
                EXPECT_EQ(counted.referenceCount(held.first), held.second);
                f.store->retrieve(out.data(), held.first);
                EXPECT_TRUE(std::equal(zone->begin(), zone->end(), out.begin()));
            }
            // And it goes on: every zone interned (again) and retrieved.
            for (const auto* zones : {&small, &middle, &large}) {
                const uint32_t dim = zones == &small ? 3 : zones == &middle ? 5 : 16;
                for (const Matrix& z : *zones) {
                    f.intern(z, dim);
                    f.store->retrieve(out.data(), f.held[&z].first);
                    ASSERT_TRUE(std::equal(z.begin(), z.end(), out.begin()));
                    EXPECT_EQ(f.store->relation(z.data(), dim, f.held[&z].first),
                              uint32_t(dbmEqual));
                }
            }
            if (auto* encoded = dynamic_cast<storage::DBMStorage*>(f.store.get())) {
                EXPECT_TRUE(encoded->cachesValid());
            }
        };
        EXPECT_GT(sweep(setup, step, check), 3);
    }
}

// The discrete stores, interning vectors of every form (records, the
// recent table of unsigned vectors) after vectors stored before.
TEST(FailedAllocation, DiscreteStoresKeepEveryVector)
{
    std::vector<std::vector<uint32_t>> before;
    std::vector<std::vector<uint32_t>> during;
    std::mt19937 rng(7);
    for (int k = 0; k < 40; ++k) {
        std::vector<uint32_t> v(1 + rng() % 70);
        for (uint32_t& x : v) x = rng() % (k % 3 == 0 ? 4 : 100000);
        (k < 20 ? before : during).push_back(v);
    }
    for (int kind : {0, 1}) {
        SCOPED_TRACE(storage::discreteStorageName(kind));
        struct Fixture {
            DataAllocator allocator;
            std::unique_ptr<storage::DiscreteStorage> store;
            std::map<const std::vector<uint32_t>*, Handle> held;
            void intern(const std::vector<uint32_t>& v)
            {
                Handle& handle = held.emplace(&v, ~0u).first->second;
                handle = store->internUnsigned(
                    v.data(), uint32_t(v.size()), base::hashWords(v.data(), v.size(), 0));
            }
        };
        auto setup = [&] {
            auto f = std::make_unique<Fixture>();
            f->store.reset(storage::createDiscreteStorage(&f->allocator, false, kind));
            for (const auto& v : before) f->intern(v);
            return f;
        };
        auto step = [&](Fixture& f) {
            for (const auto& v : during) f.intern(v);
        };
        auto check = [&](Fixture& f, int n) {
            SCOPED_TRACE(testing::Message() << "n = " << n);
            std::vector<uint32_t> out(100);
            for (const auto& [v, handle] : f.held) {
                if (handle == ~0u) continue;  // not interned
                ASSERT_EQ(f.store->retrieveUnsigned(out.data(), handle), v->size());
                EXPECT_TRUE(std::equal(v->begin(), v->end(), out.begin()));
            }
            for (const auto* vectors : {&before, &during}) {
                for (const auto& v : *vectors) {
                    const bool held = f.held.count(&v) != 0 && f.held[&v] != ~0u;
                    const Handle old = held ? f.held[&v] : 0;
                    f.intern(v);
                    if (held) {
                        EXPECT_EQ(f.held[&v], old);
                    }
                    EXPECT_TRUE(f.store->equalsUnsigned(v.data(), uint32_t(v.size()), f.held[&v]));
                }
            }
        };
        EXPECT_GT(sweep(setup, step, check), 2);
    }
}

// A bucket table whose doubling finds no memory keeps its heads and its
// records; the next record added doubles it.
TEST(FailedAllocation, BucketTableKeepsItsSizeUntilMemoryComes)
{
    storage::BucketTable table(true);  // due past 32767 records
    auto next = [](Handle) { return Handle(0); };
    auto kept = [](Handle r) { return r * 0x9e3779b1u; };
    auto link = [](Handle r, Handle* heads, uint32_t bucket) { heads[bucket] = r; };
    for (Handle r = 1; r <= 32767; ++r) {
        table.head(r & 0xffff) = r;
        table.added(next, kept, link);
    }
    ASSERT_EQ(table.getBucketCount(), 65536u);
    table.head(32768 & 0xffff) = 32768;
    {
        FailingAllocation failing(1);
        table.added(next, kept, link);
        EXPECT_TRUE(failing.reached());
    }
    EXPECT_EQ(table.getBucketCount(), 65536u);
    EXPECT_EQ(table.getCount(), 32768u);
    for (Handle r = 1; r <= 32768; ++r) ASSERT_EQ(table.head(r & 0xffff), r);
    table.head(32769 & 0xffff) = 32769;
    table.added(next, kept, link);
    EXPECT_EQ(table.getBucketCount(), 131072u);
    for (Handle r = 1; r <= 32769; ++r)
        ASSERT_EQ(table.head((r & 0xffff) | (kept(r) & 0x10000)), r);
}

// A handle space that cannot register a region stays as it was: the
// regions it numbers next are those a fresh space would.
TEST(FailedAllocation, HandleSpaceNumbersRegionsAsBefore)
{
    auto word = [](uintptr_t region) {
        return reinterpret_cast<const uint32_t*>(region * storage::HandleSpace::kRegionBytes);
    };
    auto setup = [&] {
        auto space = std::make_unique<storage::HandleSpace>(1);
        for (uintptr_t r = 10; r < 13; ++r) space->toHandle(word(r));
        return space;
    };
    auto step = [&](storage::HandleSpace& space) {
        for (uintptr_t r = 20; r < 40; ++r) space.toHandle(word(r));
    };
    auto check = [&](storage::HandleSpace& space, int n) {
        SCOPED_TRACE(testing::Message() << "n = " << n);
        storage::HandleSpace fresh(1);
        for (uintptr_t r = 10; r < 40; r += r == 12 ? 8 : 1) {
            const Handle h = space.toHandle(word(r));
            ASSERT_EQ(h, fresh.toHandle(word(r))) << r;
            ASSERT_EQ(space.toPointer(h), word(r));
        }
        EXPECT_EQ(space.regionCount(), 23u);
    };
    EXPECT_GT(sweep(setup, step, check), 2);
}

// An entry pool that cannot add a chunk hands out no slot past its last
// one, and every entry it handed out stays its own.
TEST(FailedAllocation, EntryPoolHandsOutNoSlotBeyondItsChunks)
{
    const std::size_t entryBytes = 40;
    std::vector<StateSetEntry*> taken;
    auto setup = [&] {
        taken.clear();
        taken.reserve(70000);  // no allocation of the test's own in the step
        return std::make_unique<EntryPool>(entryBytes);
    };
    auto step = [&](EntryPool& pool) {
        // Past the first chunks and into a huge one (once 2 MiB are held).
        for (int k = 0; k < 70000; ++k) {
            taken.push_back(pool.allocate());
            std::memset(taken.back(), k & 0xff, entryBytes);
        }
    };
    auto check = [&](EntryPool& pool, int n) {
        SCOPED_TRACE(testing::Message() << "n = " << n);
        EXPECT_EQ(pool.live(), taken.size());
        for (std::size_t k = 0; k < taken.size(); ++k) {
            const unsigned char* bytes = reinterpret_cast<const unsigned char*>(taken[k]);
            ASSERT_EQ(bytes[entryBytes - 1], k & 0xff) << k;
            ASSERT_EQ(pool.entryAt(pool.handleOf(taken[k])), taken[k]);
        }
        // It goes on: the next entries are new slots, in the chunks.
        for (int k = 0; k < 5000; ++k) {
            StateSetEntry* entry = pool.allocate();
            std::memset(entry, 0xab, entryBytes);
            ASSERT_EQ(pool.entryAt(pool.handleOf(entry)), entry);
        }
    };
    EXPECT_GT(sweep(setup, step, check), 2);
}

// The storage state set, inserting new states (new discrete parts and
// zones) up to and past the doubling of its table: a failed insertion
// stores nothing, leaks no entry, and leaves the set valid with every
// state it held.
class FailedInsertion : public state_test::TinySystem, public ::testing::WithParamInterface<bool> {
};

TEST_P(FailedInsertion, StateSetStaysValidAndComplete)
{
    const bool reduce = GetParam();
    // 8192 entries fill the first table; x == k for distinct k are
    // incomparable zones.
    const int32_t kBefore = 8190;
    std::vector<SymbolicState*> states;
    Location* locations[][2] = {{a, c}, {a, d}, {b, c}, {b, d}};
    for (int32_t k = 0; k < kBefore + 8; ++k) {
        Location** at = locations[k % 4];
        states.push_back(state(at[0], at[1], k % 21 - 10, {atLeast(k), atMost(k)}, k % 7));
    }
    auto setup = [&] {
        auto set = std::make_unique<StorageStateSet>();
        bool yes = true;
        set->setProperty(SYSTEM, system.get());
        set->setProperty(REDUCE, const_cast<bool*>(&reduce));
        set->setProperty(REUSE_KEYS, &yes);
        set->initialise();
        void const* key = nullptr;
        for (int32_t k = 0; k < kBefore; ++k) set->insert(states[k], false, &key, false);
        return set;
    };
    int stored = 0;
    auto step = [&](StorageStateSet& set) {
        stored = 0;
        void const* key = nullptr;
        for (int32_t k = kBefore; k < kBefore + 8; ++k) {
            EXPECT_EQ(set.insert(states[k], false, &key, false), 1);
            ++stored;
        }
    };
    auto check = [&](StorageStateSet& set, int n) {
        SCOPED_TRACE(testing::Message() << "n = " << n);
        EXPECT_TRUE(set.isValid(true));
        EXPECT_EQ(set.size(), kBefore + stored);
        for (int32_t k = 0; k < kBefore + stored; ++k) ASSERT_TRUE(set.find(states[k])) << k;
        // It goes on: the rest are stored, then found.
        void const* key = nullptr;
        for (int32_t k = kBefore + stored; k < kBefore + 8; ++k) {
            EXPECT_FALSE(set.find(states[k]));
            EXPECT_EQ(set.insert(states[k], false, &key, false), 1);
        }
        EXPECT_TRUE(set.isValid(true));
        EXPECT_EQ(set.size(), kBefore + 8);
        for (int32_t k = 0; k < kBefore + 8; ++k) ASSERT_TRUE(set.find(states[k])) << k;
        SymbolicState* out = blank();
        for (int32_t k = kBefore - 4; k < kBefore + 8; ++k) {
            ASSERT_EQ(set.insert(states[k], true, &key, false), 0);
        }
        base::Ref<Enumerator<void const*>> keys(set.enumerate());
        int enumerated = 0;
        while (keys->next(&key)) {
            set.retrieve(key, out);
            ++enumerated;
        }
        EXPECT_EQ(enumerated, kBefore + 8);
    };
    EXPECT_GT(sweep(setup, step, check), 2);
}

INSTANTIATE_TEST_SUITE_P(Stores, FailedInsertion, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Reduced" : "Copied");
                         });

}  // namespace failed_allocation_test
