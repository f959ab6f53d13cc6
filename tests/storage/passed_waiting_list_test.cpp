// The simple passed/waiting list over a storage state set: offers of new,
// covered and covering states, stale keys, key handover, replay, the
// statistics ids, and the factory's order codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "state_fixture.h"
#include "states/errors.h"
#include "storage/passedwaitinglist.h"
#include "storage/propertykeys.h"

using state_test::atLeast;
using state_test::atMost;

namespace {

using List = SimplePassedWaitingList<void const*>;

// The list's downstream stage: keeps the states passed on (it owns them).
class Recorder : public pipeline::Sink<SuccessorPair> {
public:
    // The recorder owns every state passed on to it, so it releases them all and empties its
    // vector.
    void releaseAll()
    {
        for (SymbolicState* s : states) s->release();
        states.clear();
    }
    bool receive(SuccessorPair* successor) override
    {
        states.push_back(successor->first);
        return false;  // the list ignores the answer
    }
    std::vector<SymbolicState*> states;
};

class ListTest : public state_test::TinySystem {
protected:
    void TearDown() override
    {
        recorder.releaseAll();  // while the system lives
        TinySystem::TearDown();
    }

    // The first factory argument picks the serving order (0 queue, 1 stack, 2 priority, per
    // OrderCodesServeQueueStackAndPriority). The second argument 0 picks the storage set; 1 picks
    // the convex-hull set. REUSE_KEYS is set before initialise and the recorder is connected last.
    std::unique_ptr<List> makeList(int orderCode = 0, bool reuseKeys = false)
    {
        std::unique_ptr<List> list(createSimplePassedWaitingList(orderCode, 0));
        list->setProperty(SYSTEM, system.get());
        list->setProperty(REUSE_KEYS, &reuseKeys);
        list->initialise();
        list->connect(&recorder);
        return list;
    }

    bool offer(List& list, SymbolicState* s)
    {
        SuccessorPair pair(s, ConstEdgeArray());
        return list.receive(&pair);
    }

    // Takes the next waiting state: its integer and its upper bound of x.
    std::pair<int, raw_t> take(List& list, bool remove = false)
    {
        // -100 is the sentinel for an empty list. unlock(remove) decides whether the entry leaves
        // the set (true) or stays as passed (false).
        SymbolicStateReference* reference = nullptr;
        if (!list.get(&reference)) return {-100, 0};
        SymbolicState* s = blank();
        reference->retrieve(s);
        reference->unlock(remove);
        return {s->getIntegers()[0], s->getZone()->get(1, 0)};
    }

    Recorder recorder;
};

TEST_F(ListTest, EqualStateIsReleasedAndNotPassedOn)
{
    auto list = makeList();
    EXPECT_TRUE(offer(*list, owned(a, c, 1, {atMost(5)})));
    SymbolicState* again = owned(a, c, 1, {atMost(5)});
    const std::size_t pooled = system->pooledStates();
    EXPECT_FALSE(offer(*list, again));
    EXPECT_EQ(system->pooledStates(), pooled + 1) << "back in the pool";
    EXPECT_EQ(recorder.states.size(), 1u);
    // count() counts waiting keys and size() counts stored states. Here both are 1 because the
    // equal state was dropped.
    EXPECT_EQ(list->count(), 1);
    EXPECT_EQ(list->size(), 1);
}

TEST_F(ListTest, CoveringStateLeavesStaleKeyThatGetSkips)
{
    auto list = makeList();
    offer(*list, owned(a, c, 1, {atMost(5)}));
    EXPECT_TRUE(offer(*list, owned(a, c, 1, {atMost(9)})));
    // The covering state replaces the stored entry, while the old waiting key stays in the queue.
    // So there are two keys but one stored state.
    EXPECT_EQ(list->count(), 2) << "the stale key counts until it is popped";
    EXPECT_EQ(list->size(), 1);
    // Served in queue order: the stale key is skipped and the covering zone (upper bound 9) comes
    // out. After that nothing is left, and count drops to 0.
    EXPECT_EQ(take(*list), std::make_pair(1, dbmRawLe(9)));
    EXPECT_EQ(take(*list).first, -100);
    EXPECT_EQ(list->count(), 0);
}

TEST_F(ListTest, CoveringStateTakesOverTheKeyWithReuse)
{
    // With key reuse the covering state takes over the existing waiting key instead of queuing a
    // second one.
    auto list = makeList(0, true);
    offer(*list, owned(a, c, 1, {atMost(5)}));
    EXPECT_TRUE(offer(*list, owned(a, c, 1, {atMost(9)})));
    EXPECT_EQ(list->count(), 1) << "one waiting key";
    EXPECT_EQ(take(*list), std::make_pair(1, dbmRawLe(9)));
    EXPECT_EQ(take(*list).first, -100);
}

TEST_F(ListTest, EmptyListLeavesReferenceAlone)
{
    auto list = makeList();
    SymbolicStateReference* reference = nullptr;
    // The reference is pointed at its own address, a value no real reference has. Seeing it
    // unchanged shows that get writes nothing when the list is empty.
    auto* marker = reinterpret_cast<SymbolicStateReference*>(&reference);
    reference = marker;
    EXPECT_FALSE(list->get(&reference));
    EXPECT_EQ(reference, marker);
}

TEST_F(ListTest, RemovedStateIsAcceptedAgain)
{
    auto list = makeList();
    offer(*list, owned(b, d, 2, {atLeast(1)}));
    // Taking with remove true drops the entry from the set, so an equal offer afterwards is new
    // again.
    take(*list, true);
    EXPECT_EQ(list->size(), 0);
    EXPECT_TRUE(offer(*list, owned(b, d, 2, {atLeast(1)})));
    // Kept as passed (remove false), it covers the next offer.
    take(*list, false);
    EXPECT_EQ(list->size(), 1);
    // x >= 2 lies inside the kept x >= 1 zone, so the offer is covered and dropped.
    EXPECT_FALSE(offer(*list, owned(b, d, 2, {atLeast(2)})));
    // insertPassed answers false for a covered state and true for a new discrete part (i = 3).
    // Either way nothing is queued.
    EXPECT_FALSE(list->insertPassed(state(b, d, 2, {atLeast(3)})));
    EXPECT_TRUE(list->insertPassed(state(b, d, 3, {})));
    EXPECT_EQ(list->count(), 0) << "passed states do not wait";
}

TEST_F(ListTest, OrderCodesServeQueueStackAndPriority)
{
    struct Case {
        int code;
        std::vector<int> pushed;
        std::vector<int> served;
    };
    // Priority -i: the largest value first, whatever the pushes.
    int (*byValue)(SymbolicState*) = [](SymbolicState* s) { return -s->getIntegers()[0]; };
    // Code 0 serves FIFO and code 1 serves LIFO. Code 2 uses priority -i: pushes 2, 1, 3 come out
    // as 3, 2, 1.
    const std::vector<Case> cases = {
        {0, {1, 2, 3}, {1, 2, 3}}, {1, {1, 2, 3}, {3, 2, 1}}, {2, {2, 1, 3}, {3, 2, 1}}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.code);
        auto list = makeList(row.code);
        // The priority function is set on every row, yet rows 0 and 1 still serve plain queue and
        // stack order.
        list->setProperty(PRIORITYFUNCTION, reinterpret_cast<void*>(byValue));
        for (int i : row.pushed) offer(*list, owned(a, c, i, {}));
        std::vector<int> served;
        for (std::size_t n = 0; n < row.pushed.size(); ++n) served.push_back(take(*list).first);
        EXPECT_EQ(served, row.served);
    }
    // Order code 3 and set kind 2 are rejected with nullptr, while stack order over a convex-hull
    // set (1, 1) is built.
    EXPECT_EQ(createSimplePassedWaitingList(3, 0), nullptr);
    EXPECT_EQ(createSimplePassedWaitingList(0, 2), nullptr);
    std::unique_ptr<List> hull(createSimplePassedWaitingList(1, 1));
    ASSERT_NE(hull, nullptr);
}

// Over a convex-hull set: a state merged into a waiting entry is passed on
// but not queued again; merged into an explored entry it re-queues it.
TEST_F(ListTest, ConvexHullListRequeuesExploredEntries)
{
    std::unique_ptr<List> list(createSimplePassedWaitingList(0, 1));
    list->setProperty(SYSTEM, system.get());
    list->initialise();
    list->connect(&recorder);
    // The two offers are incomparable, so the second is merged into the still-waiting hull entry.
    // It is passed on (two recorded states) but not queued again, so count stays 1.
    EXPECT_TRUE(offer(*list, owned(a, c, 0, {atLeast(1), atMost(2)})));
    EXPECT_TRUE(offer(*list, owned(a, c, 0, {atLeast(4), atMost(5)})));
    EXPECT_EQ(recorder.states.size(), 2u);
    EXPECT_EQ(list->count(), 1);
    // The merged hull reaches up to 5. Taking it without remove marks the entry explored.
    EXPECT_EQ(take(*list), std::make_pair(0, dbmRawLe(5)));
    // Merging into the explored entry queues it again; its hull now reaches 8, and the set still
    // holds one entry.
    EXPECT_TRUE(offer(*list, owned(a, c, 0, {atLeast(7), atMost(8)})));
    EXPECT_EQ(list->count(), 1) << "the explored entry waits again";
    EXPECT_EQ(take(*list), std::make_pair(0, dbmRawLe(8)));
    EXPECT_EQ(list->size(), 1);
}

TEST_F(ListTest, ReplayHandsOutEveryStoredStateOnce)
{
    auto list = makeList();
    for (int i = 0; i < 5; ++i) offer(*list, owned(a, c, i, {}));
    // enumerate covers passed and waiting states alike and leaves both in the set, so size stays
    // 5.
    take(*list, false);  // one passed, four waiting
    std::unique_ptr<pipeline::Source<SymbolicStateReference*>> replay(list->enumerate());
    std::vector<int> seen;
    SymbolicStateReference* reference;
    while (replay->get(&reference)) {
        SymbolicState* s = blank();
        reference->retrieve(s);
        reference->unlock(true);  // changes nothing
        seen.push_back(s->getIntegers()[0]);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(list->size(), 5);
}

TEST_F(ListTest, StatisticsIdsAndRegistration)
{
    auto list = makeList();
    offer(*list, owned(a, c, 1, {atMost(5)}));
    offer(*list, owned(a, c, 1, {atMost(9)}));
    // Statistic 1 matches size() (1 stored state) and statistic 2 matches count() (2 keys
    // including the stale one), for the same offers as in CoveringStateLeavesStaleKeyThatGetSkips.
    EXPECT_EQ(list->getStatistic(1), 1);
    EXPECT_EQ(list->getStatistic(2), 2);
    try {
        list->getStatistic(3);
        FAIL() << "no Bug";
    } catch (const Bug& bug) {
        EXPECT_STREQ(bug.what(), "Unknown statistics ID");
    }
    base::Ref<DefaultStatisticsCollector> collector(new DefaultStatisticsCollector);
    list->setProperty(STATISTICS, collector.get());
    ASSERT_EQ(collector->getRegistrations().size(), 2u);
    EXPECT_EQ(collector->getRegistrations()[0].name, "Size");
    EXPECT_EQ(collector->getRegistrations()[1].name, "Load");
    // Binding the same collector again adds no second pair of registrations.
    list->setProperty(STATISTICS, collector.get());
    EXPECT_EQ(collector->getRegistrations().size(), 2u) << "rebinding registers once";
    // Destroying the list removes its registrations from the collector.
    list.reset();
    EXPECT_TRUE(collector->getRegistrations().empty()) << "a destroyed list unregisters";
}

using BitList = BitStateHashingPassedWaitingList<void const*>;

class BitListTest : public ListTest {
protected:
    // PASSEDSIZE fixes the bit table size. Properties precede initialise, and the recorder is
    // connected last.
    std::unique_ptr<BitList> makeBitList(int32_t bits, bool reuseKeys = false)
    {
        std::unique_ptr<BitList> list(createBitStateHashingPassedWaitingList(0));
        list->setProperty(SYSTEM, system.get());
        list->setProperty(PASSEDSIZE, &bits);
        list->setProperty(REUSE_KEYS, &reuseKeys);
        list->initialise();
        list->connect(&recorder);
        return list;
    }

    template <typename L>
    bool offerTo(L& list, SymbolicState* s)
    {
        SuccessorPair pair(s, ConstEdgeArray());
        return list.receive(&pair);
    }

    // Returns the integer i of the next served state, or -100 when get yields nothing.
    template <typename L>
    int takeFrom(L& list, bool remove)
    {
        SymbolicStateReference* reference = nullptr;
        if (!list.get(&reference)) return -100;
        SymbolicState* s = blank();
        reference->retrieve(s);
        reference->unlock(remove);
        return s->getIntegers()[0];
    }
};

// With a table of one bit every state has the same bit: both incomparable
// states wait, but once the first is explored the second is skipped.
TEST_F(BitListTest, SameBitIsExploredOnce)
{
    auto list = makeBitList(1);
    EXPECT_EQ(list->getTableSize(), 1u);
    EXPECT_TRUE(offerTo(*list, owned(a, c, 1, {atMost(2)})));
    EXPECT_TRUE(offerTo(*list, owned(a, c, 1, {atLeast(3)})));
    EXPECT_FALSE(offerTo(*list, owned(a, c, 1, {atMost(1)}))) << "covered by a waiting state";
    EXPECT_EQ(list->count(), 2);
    // Exploring the first state sets the single bit. The second waiting state finds that bit set
    // and is skipped.
    EXPECT_EQ(takeFrom(*list, false), 1);
    EXPECT_EQ(takeFrom(*list, false), -100) << "its bit is set";
    EXPECT_EQ(list->count(), 0);
    // Explored states leave the set, so nothing is stored, and no replay source is offered
    // (nullptr).
    EXPECT_EQ(list->size(), 0);
    EXPECT_EQ(list->enumerate(), nullptr);
}

TEST_F(BitListTest, RemovedStateLeavesNoBit)
{
    auto list = makeBitList(1 << 20);
    offerTo(*list, owned(b, d, 3, {}));
    // Taking with remove true sets no bit, so an equal state is accepted and served again.
    EXPECT_EQ(takeFrom(*list, true), 3);
    EXPECT_TRUE(offerTo(*list, owned(b, d, 3, {})));
    EXPECT_EQ(takeFrom(*list, false), 3);
    // Explored: a new offer waits (the set only holds waiting states) but is
    // skipped when it comes up.
    EXPECT_TRUE(offerTo(*list, owned(b, d, 3, {})));
    EXPECT_EQ(takeFrom(*list, false), -100);
}

// A larger zone offered while an explored zone of the same discrete part
// waits again: the larger one is explored under its own bit, with or without
// key reuse (which breadth-first searches ask for), and the smaller one
// stays skipped.
TEST_F(BitListTest, CoveringStateIsExploredUnderItsOwnBit)
{
    for (bool reuseKeys : {false, true}) {
        SCOPED_TRACE(reuseKeys ? "keys reused" : "keys not reused");
        auto list = makeBitList(1 << 20, reuseKeys);
        offerTo(*list, owned(a, c, 1, {atMost(5)}));
        EXPECT_EQ(takeFrom(*list, false), 1);
        // The explored state is no longer stored and the equal offer is accepted. Only its bit
        // will skip it later.
        EXPECT_TRUE(offerTo(*list, owned(a, c, 1, {atMost(5)}))) << "explored, no longer stored";
        EXPECT_TRUE(offerTo(*list, owned(a, c, 1, {atMost(9)})));
        SymbolicStateReference* reference = nullptr;
        ASSERT_TRUE(list->get(&reference));
        SymbolicState* s = blank();
        reference->retrieve(s);
        reference->unlock(false);
        EXPECT_EQ(s->getZone()->get(1, 0), dbmRawLe(9));
        // Whatever remains waiting is the x <= 5 state, whose bit was set when it was explored, so
        // get yields nothing.
        EXPECT_EQ(takeFrom(*list, false), -100);
        EXPECT_TRUE(offerTo(*list, owned(a, c, 1, {atMost(9)})));
        EXPECT_EQ(takeFrom(*list, false), -100) << "the larger zone's bit is set";
    }
}

TEST_F(BitListTest, InsertPassedAndReset)
{
    auto list = makeBitList(4096);
    SymbolicState* s = state(a, d, 2, {atMost(4)});
    // The first insert is new and the repeat is a duplicate. A state differing only in m counts as
    // a duplicate too.
    EXPECT_TRUE(list->insertPassed(s));
    EXPECT_FALSE(list->insertPassed(s));
    EXPECT_FALSE(list->insertPassed(state(a, d, 2, {atMost(4)}, 9))) << "meta values take no part";
    // reset clears the bits, so the same state is new again.
    list->reset();
    EXPECT_TRUE(list->insertPassed(s));
    int32_t zero = 0;
    // A size of 0 is ignored and the 4096-bit table stays.
    list->setProperty(PASSEDSIZE, &zero);
    EXPECT_EQ(list->getTableSize(), 4096u) << "a table of no bits is not taken";
    // Only statistic id 1 ("Load") exists, and id 2 throws Bug. Passing nullptr as STATISTICS
    // unregisters it.
    EXPECT_EQ(list->getStatistic(1), 0);
    EXPECT_THROW(list->getStatistic(2), Bug);
    base::Ref<DefaultStatisticsCollector> collector(new DefaultStatisticsCollector);
    list->setProperty(STATISTICS, collector.get());
    ASSERT_EQ(collector->getRegistrations().size(), 1u);
    EXPECT_EQ(collector->getRegistrations()[0].id, 1);
    EXPECT_EQ(collector->getRegistrations()[0].name, "Load");
    list->setProperty(STATISTICS, nullptr);
    EXPECT_TRUE(collector->getRegistrations().empty());
    // Code 3 is rejected. Without PASSEDSIZE the table takes StateBitTable::kDefaultSize.
    EXPECT_EQ(createBitStateHashingPassedWaitingList(3), nullptr);
    std::unique_ptr<BitList> fresh(createBitStateHashingPassedWaitingList(1));
    EXPECT_EQ(fresh->getTableSize(), StateBitTable::kDefaultSize);
}

}  // namespace
