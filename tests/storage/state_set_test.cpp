// Storage state sets over the tiny network: the insert table with its cost
// cases, key forwarding with and without REUSE_KEYS, locks, marks and
// purge, retrieval, enumeration, and both store settings.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "state_fixture.h"
#include "storage/propertykeys.h"
#include "storage/stateset.h"

using state_test::atLeast;
using state_test::atMost;

namespace {

// Cost function for the rows where costs count: a state's cost is its first meta value, so the
// stored state built with 5 costs 5.
int32_t metaCost(const SymbolicState& s) { return s.getMetaVector()->values()[0]; }

// GetParam() is the REDUCE setting, so every test runs once with a reduced discrete store and once
// with a copied one (named Reduced and Copied below).
class StateSetTest : public state_test::TinySystem, public ::testing::WithParamInterface<bool> {
protected:
    // All properties are set before initialise; REDUCE comes from the test parameter and
    // REUSE_KEYS is off unless asked for.
    std::unique_ptr<StorageStateSet> makeSet(bool reuseKeys = false)
    {
        auto set = std::make_unique<StorageStateSet>();
        bool reduce = GetParam();
        set->setProperty(SYSTEM, system.get());
        set->setProperty(REDUCE, &reduce);
        set->setProperty(REUSE_KEYS, &reuseKeys);
        set->initialise();
        return set;
    }

    // The zone bounds of the key's stored state.
    std::vector<raw_t> zoneOf(StorageStateSet& set, void const* key)
    {
        SymbolicState* s = blank();
        set.retrieve(key, s);
        const raw_t* m = s->getZone()->getMatrix();
        // The first four raw bounds of the retrieved zone; the tests read x's upper bound at index
        // 2, so a zone of x <= 8 reads {dbmLeZero, dbmLeZero, dbmRawLe(8), dbmLeZero}.
        return std::vector<raw_t>(m, m + 4);
    }

    // Some entry of the set holds exactly the state, meta values included.
    bool holds(StorageStateSet& set, const SymbolicState* s)
    {
        // Walks every key and compares the retrieved state with equals and, separately, the first
        // meta value, so in the equal-zone cost rows the stored state (cost 5) and a replacing one
        // (cost 4) are told apart.
        base::Ref<Enumerator<void const*>> keys(set.enumerate());
        void const* key;
        SymbolicState* out = blank();
        while (keys->next(&key)) {
            set.retrieve(key, out);
            if (out->equals(*s) && out->getMetas()[0] == s->getMetaVector()->values()[0])
                return true;
        }
        return false;
    }
};

// One stored state (x in [2, 5], i = 1, cost 5 where costs count) and one
// inserted state per row: the answer, the set's size afterwards, and whether
// the stored entry is still there.
TEST_P(StateSetTest, InsertAnswersByCoverAndCost)
{
    // answer is insert's result (0 covered, 1 stored), size is the set's size after the second
    // insert, storedStays whether the first state is still held exactly.
    struct Row {
        const char* name;
        bool costs;
        int i;
        bool otherLocation;
        std::vector<DbmConstraint> zone;
        int cost;
        int answer;
        int size;
        bool storedStays;
    };
    const std::vector<DbmConstraint> same = {atLeast(2), atMost(5)};
    const std::vector<DbmConstraint> smaller = {atLeast(3), atMost(4)};
    const std::vector<DbmConstraint> larger = {atLeast(1), atMost(6)};
    const std::vector<DbmConstraint> apart = {atLeast(4), atMost(9)};
    // With costs, a state is covered only by a zone at least as large at no higher cost: [3, 4] at
    // cost 4 is not covered by [2, 5] at 5 and does not cover it, so both stay (size 2); [1, 6] at
    // 5 covers [2, 5] at 5 and replaces it.
    const std::vector<Row> rows = {
        {"equal state is covered", false, 1, false, same, 0, 0, 1, true},
        {"smaller zone is covered", false, 1, false, smaller, 0, 0, 1, true},
        {"larger zone replaces", false, 1, false, larger, 0, 1, 1, false},
        {"incomparable zone is added", false, 1, false, apart, 0, 1, 2, true},
        {"other integer is added", false, 2, false, smaller, 0, 1, 2, true},
        {"other location is added", false, 1, true, smaller, 0, 1, 2, true},
        {"meta values are ignored", false, 1, false, smaller, 99, 0, 1, true},
        {"equal zone, cheaper, replaces", true, 1, false, same, 4, 1, 1, false},
        {"equal zone, same cost, covered", true, 1, false, same, 5, 0, 1, true},
        {"equal zone, dearer, covered", true, 1, false, same, 6, 0, 1, true},
        {"smaller zone, cheaper, added", true, 1, false, smaller, 4, 1, 2, true},
        {"smaller zone, dearer, covered", true, 1, false, smaller, 6, 0, 1, true},
        {"larger zone, dearer, added", true, 1, false, larger, 6, 1, 2, true},
        {"larger zone, same cost, replaces", true, 1, false, larger, 5, 1, 1, false},
        {"larger zone, cheaper, replaces", true, 1, false, larger, 4, 1, 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The cost function is chosen before the set is made, so each row's set sees its own
        // setting.
        setCostFunction(row.costs ? &metaCost : nullptr);
        auto set = makeSet();
        SymbolicState* stored = state(a, c, 1, {atLeast(2), atMost(5)}, 5);
        void const* key = nullptr;
        ASSERT_EQ(set->insert(stored, false, &key, false), 1);
        EXPECT_EQ(key, nullptr) << "an unlocked insert writes no key";
        // Starts from an unconstrained zone and narrows it bound by bound; otherLocation moves the
        // second process from c to d.
        SymbolicState* next = state(a, row.otherLocation ? d : c, row.i, {}, row.cost);
        for (const DbmConstraint& bound : row.zone) next->constrain(&bound, 1);
        EXPECT_EQ(set->insert(next, false, &key, false), row.answer);
        EXPECT_EQ(set->size(), row.size);
        EXPECT_EQ(holds(*set, stored), row.storedStays);
        if (row.answer == 1) {
            EXPECT_TRUE(holds(*set, next));
        }
        // Whether kept or replaced, the stored state must still be covered by something in the
        // set.
        EXPECT_TRUE(set->find(stored)) << "what was covered stays covered";
        EXPECT_TRUE(set->find(next)) << "the new state is covered now";
    }
}

TEST_P(StateSetTest, LockedInsertAnswersThreeAndRetrievesTheState)
{
    auto set = makeSet();
    SymbolicState* s = state(b, d, -7, {atLeast(1), atMost(3)}, 42);
    s->setTraceIndex(17);
    s->setStoreFlag(1);
    void const* key = nullptr;
    // A locked insert that stores answers 3 (stored plus locked) and writes the entry's key.
    ASSERT_EQ(set->insert(s, true, &key, false), 3);
    ASSERT_NE(key, nullptr);
    SymbolicState* out = blank();
    set->retrieve(key, out);
    EXPECT_EQ(out->location(0), b);
    EXPECT_EQ(out->location(1), d);
    EXPECT_EQ(out->getIntegers()[0], -7);
    EXPECT_EQ(out->getMetas()[0], 42);
    EXPECT_EQ(out->getTraceIndex(), 17);
    EXPECT_EQ(out->getStoreFlag(), 1u);
    EXPECT_TRUE(out->equals(*s));
    // Covered again: nothing stored, the key stays as it was.
    void const* other = nullptr;
    // A covered insert answers 0 even when locking, and leaves the key argument unwritten.
    EXPECT_EQ(set->insert(s, true, &other, false), 0);
    EXPECT_EQ(other, nullptr);
    set->unlock(key);
    // Unlocking does not remove the entry.
    EXPECT_TRUE(set->contains(key));
}

// A locked entry covered by a new state: with REUSE_KEYS its key is handed
// to the new entry; without, it stays for its holder and unlock frees it.
TEST_P(StateSetTest, CoveredLockedKeyIsForwardedOrKept)
{
    for (bool reuse : {true, false}) {
        SCOPED_TRACE(reuse ? "REUSE_KEYS" : "no reuse");
        auto set = makeSet(reuse);
        void const* old = nullptr;
        ASSERT_EQ(set->insert(state(a, c, 0, {atLeast(2), atMost(5)}), true, &old, false), 3);
        // A non-null marker, so the test can see whether insert writes a null key (forwarded) or a
        // new one.
        void const* out = &out;
        // x <= 8 covers the stored x in [2, 5], so the old entry is replaced in both settings.
        SymbolicState* wider = state(a, c, 0, {atMost(8)});
        int answer = set->insert(wider, true, &out, false);
        EXPECT_EQ(set->size(), 1);
        if (reuse) {
            EXPECT_EQ(answer, 1);
            EXPECT_EQ(out, nullptr);
            EXPECT_TRUE(set->contains(old)) << "the old key stands for the new entry";
            EXPECT_EQ(zoneOf(*set, old),
                      (std::vector<raw_t>{dbmLeZero, dbmLeZero, dbmRawLe(8), dbmLeZero}));
            // After unlock and purge the set is empty, which shows the forwarded entry ended up
            // unlocked as well.
            set->unlock(old);  // frees the old entry, unlocks the new one
            set->purge();
            EXPECT_EQ(set->size(), 0) << "the new entry was unlocked";
        } else {
            EXPECT_EQ(answer, 3);
            EXPECT_NE(out, nullptr);
            // Without reuse the old entry is out of the set but stays locked for its holder until
            // unlocked.
            EXPECT_FALSE(set->contains(old));
            set->unlock(old);  // frees it
            set->unlock(out);
            set->purge();
            EXPECT_EQ(set->size(), 0);
        }
    }
}

TEST_P(StateSetTest, RemovedLockedEntryLivesUntilUnlock)
{
    auto set = makeSet();
    void const* key = nullptr;
    set->insert(state(a, c, 3, {atMost(2)}), true, &key, false);
    // Removing a locked entry unlinks it at once (size 0) but keeps its state readable through the
    // key until unlock.
    set->remove(key);
    EXPECT_FALSE(set->contains(key));
    EXPECT_EQ(set->size(), 0);
    EXPECT_EQ(zoneOf(*set, key)[2], dbmRawLe(2)) << "still readable by its holder";
    set->remove(key);  // a second remove does not unlink it twice
    set->unlock(key);
    // Unlocked entries go at remove.
    set->insert(state(a, c, 3, {atMost(2)}), true, &key, false);
    // Unlocked before the remove, so the entry goes at remove and is no longer found.
    set->unlock(key);
    set->remove(key);
    EXPECT_EQ(set->size(), 0);
    EXPECT_FALSE(set->find(state(a, c, 3, {atMost(2)})));
}

TEST_P(StateSetTest, MarksSurvivePurgeAndPassToReplacements)
{
    auto set = makeSet();
    void const* key = nullptr;
    // Both entries start unlocked and unmarked; the b entry stays so to show purge drops it.
    set->insert(state(a, c, 0, {atMost(5)}), false, &key, false);
    set->insert(state(b, c, 0, {atMost(5)}), false, &key, false);
    // A covered insert with mark marks the covering entry.
    EXPECT_EQ(set->insert(state(a, c, 0, {atMost(4)}), false, &key, true), 0);
    // A state replacing a marked entry is marked.
    set->insert(state(a, c, 0, {atMost(9)}), true, &key, false);
    EXPECT_TRUE(set->isMarked(key));
    set->unlock(key);
    // Purge keeps only the marked entry, so the unmarked b entry goes and size is 1.
    set->purge();
    EXPECT_EQ(set->size(), 1);
    EXPECT_TRUE(set->find(state(a, c, 0, {atMost(9)})));
    EXPECT_FALSE(set->find(state(b, c, 0, {atMost(5)})));
}

TEST_P(StateSetTest, EmptySetAndEnumeration)
{
    auto set = makeSet();
    EXPECT_FALSE(set->find(state(a, c, 0, {})));
    EXPECT_EQ(set->size(), 0);
    // Purge and clear on an empty set leave it usable and empty.
    set->purge();
    set->clear();
    base::Ref<Enumerator<void const*>> none(set->enumerate());
    void const* key;
    EXPECT_FALSE(none->next(&key));

    std::set<void const*> keys;
    for (int i = 0; i < 50; ++i) {
        void const* k = nullptr;
        // Integers i - 25 are all distinct, so no state covers another and each of the 50 locked
        // inserts gives a distinct key.
        set->insert(state(i % 2 ? a : b, c, i - 25, {atMost(i)}), true, &k, false);
        keys.insert(k);
    }
    base::Ref<Enumerator<void const*>> all(set->enumerate());
    std::set<void const*> seen;
    while (all->next(&key)) EXPECT_TRUE(seen.insert(key).second);
    EXPECT_EQ(seen, keys);
    // Every locked key is unlocked, since keys still locked when the set goes are reported as
    // leaked.
    for (void const* k : keys) set->unlock(k);
}

// 12000 incomparable states pass the table's first growth limit (8192):
// every state is still found, every key still names its state, and removing
// half of them leaves exactly the other half.
TEST_P(StateSetTest, GrowthKeepsEveryEntry)
{
    auto set = makeSet();
    Location* p[] = {a, b};
    Location* q[] = {c, d};
    std::vector<void const*> keys;
    std::vector<SymbolicState*> states;
    // 4000 discrete parts (location pair from discrete % 2 and discrete / 2 % 2, integer discrete
    // / 4; e.g. 5 gives b, c, 1) times three windows [k, k + 1] that overlap but never contain
    // each other, so all 12000 inserts store.
    for (int k = 0; k < 3; ++k) {
        for (int discrete = 0; discrete < 4000; ++discrete) {
            SymbolicState* s = state(p[discrete % 2], q[discrete / 2 % 2], discrete / 4,
                                     {atLeast(k), atMost(k + 1)});
            void const* key = nullptr;
            ASSERT_EQ(set->insert(s, true, &key, false), 3);
            keys.push_back(key);
            states.push_back(s);
        }
    }
    EXPECT_EQ(set->size(), 12000);
    SymbolicState* out = blank();
    for (std::size_t n = 0; n < keys.size(); ++n) {
        ASSERT_TRUE(set->find(states[n])) << n;
        set->retrieve(keys[n], out);
        ASSERT_TRUE(out->equals(*states[n])) << n;
    }
    // Each even entry is removed while locked, then unlocked, which frees it.
    for (std::size_t n = 0; n < keys.size(); n += 2) {
        set->remove(keys[n]);
        set->unlock(keys[n]);
    }
    EXPECT_EQ(set->size(), 6000);
    for (std::size_t n = 0; n < keys.size(); ++n) {
        ASSERT_EQ(set->find(states[n]), n % 2 == 1) << n;
    }
    // The odd entries are unlocked and unmarked, so purge drops them all.
    for (std::size_t n = 1; n < keys.size(); n += 2) set->unlock(keys[n]);
    set->purge();
    EXPECT_EQ(set->size(), 0);
}

TEST_P(StateSetTest, CreateEmptyKeepsConfiguration)
{
    auto set = makeSet();
    std::unique_ptr<StateSet<void const*>> other(set->createEmpty());
    // The empty copy needs its own initialise before use.
    other->initialise();
    auto* storageSet = dynamic_cast<StorageStateSet*>(other.get());
    ASSERT_NE(storageSet, nullptr);
    // The copy carries the REDUCE setting: its discrete store is a CompressIntStorage exactly when
    // the parameter is true.
    EXPECT_EQ(dynamic_cast<storage::CompressIntStorage*>(storageSet->getDiscreteStore()) != nullptr,
              GetParam());
    void const* key = nullptr;
    EXPECT_EQ(other->insert(state(a, d, 1, {atMost(1)}), false, &key, false), 1);
    EXPECT_EQ(other->size(), 1);
}

TEST_P(StateSetTest, LeakedLockedKeysAreReported)
{
    testing::internal::CaptureStderr();
    {
        auto set = makeSet();
        void const* key = nullptr;
        set->insert(state(a, c, 0, {}), true, &key, false);
        // The removed entry stays locked outside the table; destroying the set must print exactly
        // one warning for it.
        set->remove(key);  // locked outside the table, never unlocked
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: 1 locked keys have been leaked.\n");
}

// Turns the bool parameter into readable test names.
INSTANTIATE_TEST_SUITE_P(Stores, StateSetTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Reduced" : "Copied");
                         });

}  // namespace
