// Storage state sets with minimal-graph zones against full zones: a stream of
// successor-like states of a network of 3 processes and 7 clocks (zones of
// few discrete parts, so that states cover, equal and replace each other)
// gets the same insert and find answers and leaves the same states whichever
// form the zones are stored in; and a set whose insertion settles the cheap
// comparisons first answers, forwards keys and stores exactly as one that
// compares every entry in full, with costs and locked keys.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "state_fixture.h"
#include "states/location.h"
#include "states/process.h"
#include "states/registries.h"
#include "states/symbolic_state.h"
#include "states/system.h"
#include "states/variable_info.h"
#include "storage/propertykeys.h"
#include "storage/stateset.h"
#include "storage/zonestorage.h"
#include "zones/dbm.h"

namespace state_set_zone_forms_test {

namespace {

constexpr uint32_t kProcesses = 3;
constexpr uint32_t kLocations = 2;
constexpr uint32_t kDim = 8;

// The tiny network's fixture with a network of its own: the fixture's
// TearDown releases it and empties the process-wide tables.
class ZoneForms : public state_test::TinySystem {
protected:
    void SetUp() override
    {
        clearTables();
        ClockInfo::add("t(0)");
        for (uint32_t k = 1; k < kDim; ++k) ClockInfo::add("x" + std::to_string(k));
        VariableInfo::integers().add("v", 0, 3, 0);
        VariableInfo::metas().add("m", 0, 3, 0);
        system = base::Ref<System>(new System(kProcesses * kLocations));
        std::vector<ProcessRef> processes;
        for (uint32_t p = 0; p < kProcesses; ++p) {
            processes.emplace_back(new Process(kLocations, "P" + std::to_string(p)));
            system->addProcess(processes.back());
        }
        // Locations in process order: location l of process p at p * kLocations + l.
        for (uint32_t n = 0; n < kProcesses * kLocations; ++n) {
            const auto p = int32_t(n / kLocations);
            const auto l = int32_t(n % kLocations);
            locations.push_back(system->addLocation(p, l, "L", false, false));
            processes[p]->setLocation(l, locations.back());
            if (l == 0) processes[p]->initial = locations.back();
        }
        system->prepareProcesses();
    }

    std::unique_ptr<StorageStateSet> makeSet(bool reduce, bool presorted = true)
    {
        auto set = std::make_unique<StorageStateSet>();
        if (!presorted) set = std::make_unique<FullScanSet>();
        bool reuseKeys = true;
        set->setProperty(SYSTEM, system.get());
        set->setProperty(REDUCE, &reduce);
        set->setProperty(REUSE_KEYS, &reuseKeys);
        set->initialise();
        return set;
    }

    // Inserts one stream into a set that settles cheap comparisons first and
    // into one that compares every entry in full; every answer must agree.
    void compareScans(bool exact);

    // A set that compares every entry of a scan in full.
    struct FullScanSet : StorageStateSet {
        FullScanSet() { presorting = false; }
    };

    // A state of one of 16 discrete parts whose zone has clocks reset at
    // small times (one of 4 patterns per part), a delay window and sometimes extra constraints.
    void successor(std::mt19937& rng, SymbolicState* s) const
    {
        const uint32_t part = rng() % 16;
        for (uint32_t p = 0; p < kProcesses; ++p) {
            s->setLocation(p, locations[p * kLocations + ((part >> p) & 1)]);
        }
        s->getIntegers()[0] = int32_t(part >> 3);
        const int32_t now = int32_t(rng() % 4) + 3;
        const uint32_t width = rng() % 4;
        // Clock k was reset at time -at[k]; the reference clock stands for
        // the time now, and the clocks may grow by width more.
        int32_t at[kDim] = {-now};
        const uint32_t pattern = (part * 4 + rng() % 4) * 2654435761u;
        for (uint32_t k = 1; k < kDim; ++k) at[k] = -int32_t((pattern >> (2 * k)) % 3);
        raw_t* m = s->getZone()->getMatrix();
        for (uint32_t index = 0; index < kDim * kDim; ++index) {
            const uint32_t i = index / kDim;
            const uint32_t j = index % kDim;
            const bool upper = i != 0 && j == 0;
            m[index] = upper && width == 3 ? dbmInfinity
                                           : dbmRawLe(at[i] - at[j] + (upper ? int32_t(width) : 0));
        }
        if (rng() % 3 == 0) {
            // Loosen a difference: the union with the zone of other resets.
            Matrix other(m, m + kDim * kDim);
            const uint32_t k = 1 + rng() % (kDim - 1);
            for (uint32_t j = 1; j < kDim; ++j) {
                if (j == k) continue;
                other[k * kDim + j] = dbmRawLe(at[k] - at[j] + 1);
                other[j * kDim + k] = dbmRawLe(at[j] - at[k] + 1);
            }
            other[k * kDim] = dbmInfinity;
            dbmClose(other.data(), kDim);
            dbmConvexUnion(m, other.data(), kDim);
        }
        s->setTraceIndex(-1);
        s->setStoreFlag(0);
    }

    using Matrix = std::vector<raw_t>;
    std::vector<Location*> locations;
};

TEST_F(ZoneForms, MinimalAndFullZonesGiveTheSameAnswers)
{
    auto minimal = makeSet(true);
    auto full = makeSet(false);
    SymbolicState* s = system->allocateState();
    std::mt19937 rng(55);
    int inserted = 0;
    int covered = 0;
    for (int n = 0; n < 4000; ++n) {
        successor(rng, s);
        ASSERT_TRUE(dbmIsClosed(s->getZone()->getMatrix(), kDim));
        const bool foundMinimal = minimal->find(s);
        ASSERT_EQ(foundMinimal, full->find(s)) << n;
        void const* keyMinimal = nullptr;
        void const* keyFull = nullptr;
        const int answer = minimal->insert(s, false, &keyMinimal, false);
        ASSERT_EQ(answer, full->insert(s, false, &keyFull, false)) << n;
        ASSERT_EQ(minimal->size(), full->size()) << n;
        inserted += answer != 0;
        covered += answer == 0;
    }
    s->release();
    // The stream both stores and covers many states.
    EXPECT_GT(inserted, 200);
    EXPECT_GT(covered, 1000);
    EXPECT_LT(minimal->size(), inserted) << "stored states were replaced";
    RecordProperty("inserted", inserted);
    RecordProperty("covered", covered);
}

int32_t metaCost(const SymbolicState& s) { return s.getMetaVector()->values()[0]; }

// Costs from the meta value decide between covering and replacing where
// zones are equal or included; locked keys of covered entries are handed over
// to the entry that replaces them, the first one taken out in scan order, so
// a change of that order would change the answers. With inclusion-only zone
// relations the full comparisons decide every cover.
void ZoneForms::compareScans(bool exact)
{
    setCostFunction(&metaCost);
    auto presorted = makeSet(true);
    auto full = makeSet(true, false);
    presorted->getZoneStore()->setProperty(storage::EXACT_RELATION, &exact);
    full->getZoneStore()->setProperty(storage::EXACT_RELATION, &exact);
    SymbolicState* s = system->allocateState();
    SymbolicState* fromPresorted = system->allocateState();
    SymbolicState* fromFull = system->allocateState();
    std::vector<std::pair<void const*, void const*>> locked;
    std::mt19937 rng(56);
    int answers[4] = {0, 0, 0, 0};
    for (int n = 0; n < 4000; ++n) {
        successor(rng, s);
        s->getMetas()[0] = int32_t(rng() % 3);
        const bool lock = rng() % 2 == 0;
        ASSERT_EQ(presorted->find(s), full->find(s)) << n;
        void const* keyPresorted = nullptr;
        void const* keyFull = nullptr;
        const int answer = presorted->insert(s, lock, &keyPresorted, false);
        ASSERT_EQ(answer, full->insert(s, lock, &keyFull, false)) << n;
        ASSERT_EQ(presorted->size(), full->size()) << n;
        ++answers[answer];
        if (answer & 2) {
            presorted->retrieve(keyPresorted, fromPresorted);
            full->retrieve(keyFull, fromFull);
            ASSERT_TRUE(fromPresorted->equals(*fromFull)) << n;
            locked.emplace_back(keyPresorted, keyFull);
        }
        if (!locked.empty() && rng() % 4 == 0) {
            const std::size_t k = rng() % locked.size();
            ASSERT_EQ(presorted->contains(locked[k].first), full->contains(locked[k].second));
            presorted->unlock(locked[k].first);
            full->unlock(locked[k].second);
            locked.erase(locked.begin() + std::ptrdiff_t(k));
        }
    }
    for (const auto& [keyPresorted, keyFull] : locked) {
        presorted->unlock(keyPresorted);
        full->unlock(keyFull);
    }
    s->release();
    fromPresorted->release();
    fromFull->release();
    // Covered, stored and stored-and-locked answers all came.
    EXPECT_GT(answers[0], 1000);
    EXPECT_GT(answers[1], 100);
    EXPECT_GT(answers[3], 100);
}

TEST_F(ZoneForms, SettlingCheapComparisonsFirstChangesNothing)
{
    compareScans(true);
    compareScans(false);
}

}  // namespace

}  // namespace state_set_zone_forms_test
