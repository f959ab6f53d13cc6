// The sweep-line list: progress values, bucket placement of offers, erasure
// of worked-off buckets with their explored states, and persistent states
// that survive erasure. Progress measures read the integer i (measure 1) and
// the meta variable m (measure 2) of the tiny network.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <vector>

#include "state_fixture.h"
#include "states/errors.h"
#include "storage/propertykeys.h"
#include "storage/sweepline.h"

namespace sweepline_test {

namespace {

using List = SharedSweepLinePassedWaitingList<void const*>;
using Measures = std::vector<std::pair<ExpressionRef, ExpressionRef>>;

// Evaluating runs the stored function on the state, and accept visits nothing, so tests can turn
// any plain function into a progress measure or guard.
class Lambda : public Expression {
public:
    explicit Lambda(std::function<int32_t(PublicState*)> f) : f(std::move(f)) {}
    void accept(ExpressionVisitor&) override {}
    int32_t evaluate(PublicState* state) override { return f(state); }

private:
    std::function<int32_t(PublicState*)> f;
};

ExpressionRef lambda(std::function<int32_t(PublicState*)> f)
{
    return ExpressionRef(new Lambda(std::move(f)));
}
ExpressionRef integerI()
{
    return lambda([](PublicState* s) { return s->getIntegers()[0]; });
}
ExpressionRef metaM()
{
    return lambda([](PublicState* s) { return s->getMetas()[0]; });
}

// The list hands stored successors on to this sink; each one's state is released at once and
// reported as accepted.
class Releaser : public pipeline::Sink<SuccessorPair> {
public:
    bool receive(SuccessorPair* successor) override
    {
        successor->first->release();
        return true;
    }
};

class SweepLineTest : public state_test::TinySystem {
protected:
    // Both arguments stay 0 because CountsAndErrors shows that a nonzero first or second argument
    // yields no list. The system has to be set before initialise.
    std::unique_ptr<List> makeList(const Measures& measures)
    {
        std::unique_ptr<List> list(createSweepLinePassedWaitingList(0, 0, measures));
        list->setProperty(SYSTEM, system.get());
        list->initialise();
        list->connect(&releaser);
        return list;
    }

    // A state at locations a and c with integer i, meta m and a zone bounded by upper; true means
    // the list stored it. A larger upper gives a larger zone, so an offer with upper 9 covers one
    // with upper 5.
    bool offer(List& list, int i, int m, int32_t upper = 5)
    {
        SuccessorPair pair(owned(a, c, i, {state_test::atMost(upper)}, m), ConstEdgeArray());
        return list.receive(&pair);
    }

    // Takes the next state (its i, or -100) and ends the hold.
    int take(List& list, bool remove = false)
    {
        SymbolicStateReference* reference = nullptr;
        // -100 lies outside every i these tests offer, so it marks an empty list.
        if (!list.get(&reference)) return -100;
        SymbolicState* s = blank();
        reference->retrieve(s);
        reference->unlock(remove);
        return s->getIntegers()[0];
    }

    Releaser releaser;
};

TEST(ProgressValue, OrdersAndUndefinedProgress)
{
    // Domination is componentwise: (1, 5) against (2, 3) fails both ways, because 1 < 2 and 5 > 3.
    EXPECT_TRUE(dominates({2, 3}, {2, 1}));
    EXPECT_FALSE(dominates({1, 5}, {2, 3}));
    EXPECT_FALSE(dominates({2, 3}, {1, 5}));
    EXPECT_TRUE(dominates({}, {}));
    EXPECT_FALSE(differs({}, {}));
    EXPECT_TRUE(differs({1, 2}, {1, 3}));
    EXPECT_TRUE(strictlyAbove({2, 4}, {1, 3}));
    // The second components are both 3, and strictly above needs every component greater, so this
    // is false.
    EXPECT_FALSE(strictlyAbove({2, 3}, {1, 3}));
    ProgressValue v{1, -2};
    // Each component goes up by one: (1, -2) becomes (2, -1).
    increment(v);
    EXPECT_EQ(v, (ProgressValue{2, -1}));
    EXPECT_EQ(minimalProgressValue(2), (ProgressValue{-1073741823, -1073741823}));
    std::ostringstream text;
    text << ProgressValue{3, -4};
    EXPECT_EQ(text.str(), "(3 -4)");
}

TEST_F(SweepLineTest, GuardFalseGivesUndefinedProgress)
{
    ProgressExpression guarded(lambda([](PublicState* s) { return s->getIntegers()[0] > 0; }),
                               integerI());
    // With i = 0 the guard i > 0 is false, so the value is undefined whatever i is. With i = 7 the
    // measure's 7 is used.
    EXPECT_EQ(guarded.evaluate(state(a, c, 0, {})), kUndefinedProgress);
    EXPECT_EQ(guarded.evaluate(state(a, c, 7, {})), 7);
}

TEST_F(SweepLineTest, OneValueFillsOneBucketThatIsErasedWithItsStates)
{
    auto list = makeList({{nullptr, lambda([](PublicState*) { return 4; })}});
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(offer(*list, i, 0));
    // The constant measure 4 puts every offer into a single bucket, after the bucket for undefined
    // progress.
    EXPECT_EQ(list->bucketValues(), (std::vector<ProgressValue>{{kUndefinedProgress}, {4}}));
    EXPECT_EQ(take(*list), 0);
    EXPECT_FALSE(offer(*list, 0, 0)) << "explored states of the bucket still cover";
    EXPECT_EQ(take(*list), 1);
    EXPECT_EQ(take(*list), 2);
    // Statistic 1 counts stored states. It is 3 while the bucket lives and 0 once the last take
    // erases it.
    EXPECT_EQ(list->getStatistic(1), 3);
    EXPECT_EQ(take(*list), -100);
    EXPECT_EQ(list->getStatistic(1), 0) << "the erased bucket took its states along";
    EXPECT_EQ(list->bucketValues(), (std::vector<ProgressValue>{{kUndefinedProgress}}));
}

// Measures (i, m): with current value (1, 5) an offer of (2, 3) is a step
// back, stored as a persistent state that erasure keeps.
TEST_F(SweepLineTest, StepBackIsPersistent)
{
    auto list = makeList({{nullptr, integerI()}, {nullptr, metaM()}});
    offer(*list, 1, 5);
    EXPECT_EQ(take(*list), 1);  // the current bucket is (1, 5) now
    // (2, 3) does not dominate the current (1, 5) because 3 < 5, so the offer is a step back.
    EXPECT_TRUE(offer(*list, 2, 3));
    EXPECT_TRUE(offer(*list, 1, 5, 9)) << "equal value: into the current bucket";
    EXPECT_EQ(list->bucketValues(), (std::vector<ProgressValue>{
                                        {kUndefinedProgress, kUndefinedProgress}, {2, 3}, {1, 5}}));
    EXPECT_EQ(take(*list), 1);
    EXPECT_EQ(take(*list), 2) << "the second pass reaches buckets before the current one";
    EXPECT_EQ(take(*list), -100);
    EXPECT_EQ(list->getStatistic(1), 1) << "only the persistent state is left";
    EXPECT_FALSE(offer(*list, 2, 3)) << "and it still covers";
    list->reset();
    EXPECT_EQ(list->getStatistic(1), 1) << "reset keeps persistent states";
}

TEST_F(SweepLineTest, ForwardOffersFindTheFirstDominatingBucket)
{
    // Progress i / 10.
    auto list =
        makeList({{nullptr, lambda([](PublicState* s) { return s->getIntegers()[0] / 10; })}});
    offer(*list, 50, 0);
    offer(*list, 90, 0);
    // 70 / 10 = 7. This is placed before 9, the first bucket that dominates it, and not at the
    // end.
    offer(*list, 70, 0);   // new bucket before 9
    offer(*list, 91, 0);   // into 9
    offer(*list, 120, 0);  // at the end
    EXPECT_EQ(list->bucketValues(),
              (std::vector<ProgressValue>{{kUndefinedProgress}, {5}, {7}, {9}, {12}}));
    std::vector<int> served;
    for (int n = 0; n < 5; ++n) served.push_back(take(*list, true));
    EXPECT_EQ(served, (std::vector<int>{50, 70, 90, 91, 120}));
    EXPECT_EQ(take(*list), -100);
}

TEST_F(SweepLineTest, CountsAndErrors)
{
    auto list = makeList({{nullptr, integerI()}});
    offer(*list, 1, 0, 5);
    offer(*list, 1, 0, 9);  // covers the first: its key goes stale
    // Both offers are counted, but the stored-state statistic drops to 1 because the larger zone
    // replaced the smaller one.
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(list->getStatistic(2), 2);
    EXPECT_EQ(list->getStatistic(1), 1);
    try {
        list->insertPassed(state(a, c, 0, {}));
        FAIL() << "no Bug";
    } catch (const Bug& bug) {
        EXPECT_STREQ(bug.what(), "Not implemented");
    }
    EXPECT_THROW(list->getStatistic(3), Bug);
    EXPECT_EQ(list->enumerate(), nullptr);
    // A nonzero first or second argument yields no list.
    EXPECT_EQ(createSweepLinePassedWaitingList(4, 0, {}), nullptr);
    EXPECT_EQ(createSweepLinePassedWaitingList(0, 2, {}), nullptr);
}

}  // namespace

}  // namespace sweepline_test
