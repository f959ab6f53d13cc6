// Search orders: the serving order of each class for both entry types (and
// the entry peek tells as the next one), the random placement of the
// priority order with exactly one lrand48 draw per push (none when off),
// createEmpty's default settings, the refusal of a push without a priority
// function, and a push whose allocation fails, which stores nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "states/errors.h"
#include "storage/propertykeys.h"
#include "storage/stateorder.h"
#include "support/failing_allocation.h"

namespace {

using Key = void const*;
using Pair = std::pair<unsigned int, void const*>;

// Entries a, b, c, ... stand for states a, b, c, ...; the priority of a
// state is the value it points to.
int values[8] = {2, 1, 2, 5, 0, 1, 2, 3};
SymbolicState* stateOf(int i) { return reinterpret_cast<SymbolicState*>(&values[i]); }
Key keyOf(int i) { return &values[i]; }
int priorityOf(SymbolicState* state) { return *reinterpret_cast<int*>(state); }
void* priorityFunctionWord() { return reinterpret_cast<void*>(&priorityOf); }

template <typename T>
T entry(int i);
template <>
Key entry<Key>(int i)
{
    return keyOf(i);
}
template <>
Pair entry<Pair>(int i)
{
    return Pair(1000u + unsigned(i), keyOf(i));
}

// Pushes entries 0 .. n-1, pops until false; answers the indices served.
// An entry that peek tells is the one the next pop serves.
template <typename T>
std::vector<int> serve(StateOrder<T>& order, int n)
{
    for (int i = 0; i < n; ++i) {
        T e = entry<T>(i);
        order.push(stateOf(i), &e);
    }
    EXPECT_EQ(order.size(), n);
    std::vector<int> served;
    T out;
    T peeked;
    for (bool told = order.peek(&peeked); order.pop(&out); told = order.peek(&peeked)) {
        if (told) {
            EXPECT_TRUE(out == peeked) << "peeked before pop " << served.size();
        }
        int index = -1;
        for (int i = 0; i < n; ++i) {
            if (out == entry<T>(i)) index = i;
        }
        served.push_back(index);
    }
    EXPECT_EQ(order.size(), 0);
    T untouched = entry<T>(7);
    EXPECT_FALSE(order.peek(&untouched));
    EXPECT_FALSE(order.pop(&untouched));
    EXPECT_TRUE(untouched == entry<T>(7)) << "a failed pop leaves out alone";
    return served;
}

template <typename T>
void checkOrders()
{
    QueueOrder<T> queue;
    EXPECT_EQ(serve(queue, 3), (std::vector<int>{0, 1, 2}));
    StackOrder<T> stack;
    EXPECT_EQ(serve(stack, 3), (std::vector<int>{2, 1, 0}));
    PriorityOrder<T> priority;
    priority.setProperty(PRIORITYFUNCTION, priorityFunctionWord());
    // Priorities 2, 1, 2, 5, 0, 1, 2: lowest first, newest first among equals.
    EXPECT_EQ(serve(priority, 7), (std::vector<int>{4, 5, 1, 6, 2, 0, 3}));
}

TEST(StateOrder, ServingOrderForBothEntryTypes)
{
    checkOrders<Key>();
    checkOrders<Pair>();
}

TEST(StateOrder, SizeCountsPushesLessSuccessfulPops)
{
    QueueOrder<Key> queue;
    Key out;
    EXPECT_FALSE(queue.pop(&out));
    for (int i = 0; i < 5; ++i) {
        Key e = keyOf(i);
        queue.push(nullptr, &e);
    }
    queue.pop(&out);
    queue.pop(&out);
    EXPECT_EQ(queue.size(), 3);
}

// With RANDOMISE each push draws once: an odd draw appends the entry, an even
// one puts it in front. A deque fed with the same draws predicts the order;
// without RANDOMISE the generator is not touched.
TEST(StateOrder, RandomisedPriorityDrawsOncePerPush)
{
    for (bool randomise : {true, false}) {
        SCOPED_TRACE(randomise ? "randomised" : "plain");
        const long seed = 4711;
        srand48(seed);
        PriorityOrder<Key> order;
        order.setProperty(PRIORITYFUNCTION, priorityFunctionWord());
        int yes = 1;
        order.setProperty(RANDOMISE, randomise ? &yes : nullptr);
        EXPECT_EQ(order.isRandomised(), randomise);
        // Entries of priority 1 and 2 interleaved, 40 pushes.
        int ones[] = {1, 5};
        int twos[] = {0, 2, 6};
        std::vector<int> pushed;
        for (int i = 0; i < 40; ++i)
            pushed.push_back(i % 2 ? ones[(i / 2) % 2] : twos[(i / 2) % 3]);
        for (int i : pushed) {
            Key e = keyOf(i);
            order.push(stateOf(i), &e);
        }
        long after = lrand48();

        srand48(seed);
        std::deque<int> predicted1, predicted2;
        for (int i : pushed) {
            std::deque<int>& list = values[i] == 1 ? predicted1 : predicted2;
            if (randomise && (lrand48() & 1)) list.push_back(i);
            else list.push_front(i);
        }
        long expectedAfter = lrand48();
        EXPECT_EQ(after, expectedAfter) << "draws per push";
        if (!randomise) {
            srand48(seed);
            EXPECT_EQ(after, lrand48()) << "no draw at all";
        }
        std::vector<int> expected(predicted1.begin(), predicted1.end());
        expected.insert(expected.end(), predicted2.begin(), predicted2.end());
        std::vector<int> served;
        Key out;
        while (order.pop(&out)) served.push_back(int(static_cast<const int*>(out) - values));
        EXPECT_EQ(served, expected) << "every priority 1 entry before any of priority 2";
    }
}

TEST(StateOrder, CreateEmptyKeepsNoSettings)
{
    PriorityOrder<Pair> order;
    order.setProperty(PRIORITYFUNCTION, priorityFunctionWord());
    int yes = 1;
    order.setProperty(RANDOMISE, &yes);
    Pair e = entry<Pair>(0);
    order.push(stateOf(0), &e);
    std::unique_ptr<StateOrder<Pair>> empty(order.createEmpty());
    auto* fresh = dynamic_cast<PriorityOrder<Pair>*>(empty.get());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->size(), 0);
    EXPECT_FALSE(fresh->isRandomised());
    EXPECT_EQ(fresh->getPriorityFunction(), nullptr);

    QueueOrder<Key> queue;
    Key k = keyOf(1);
    queue.push(nullptr, &k);
    std::unique_ptr<StateOrder<Key>> q(queue.createEmpty());
    EXPECT_NE(dynamic_cast<QueueOrder<Key>*>(q.get()), nullptr);
    EXPECT_EQ(q->size(), 0);
    StackOrder<Key> stack;
    std::unique_ptr<StateOrder<Key>> s(stack.createEmpty());
    EXPECT_NE(dynamic_cast<StackOrder<Key>*>(s.get()), nullptr);
}

TEST(StateOrder, PushWithoutPriorityFunctionIsABug)
{
    PriorityOrder<Key> order;
    Key k = keyOf(0);
    try {
        order.push(stateOf(0), &k);
        FAIL() << "no Bug";
    } catch (const Bug& bug) {
        EXPECT_NE(std::string(bug.what()).find("priority function"), std::string::npos);
    }
    EXPECT_EQ(order.size(), 0) << "nothing stored";
    Key out;
    EXPECT_FALSE(order.pop(&out));
    // Other keys are ignored; a null function leaves the order refusing.
    order.setProperty("old-moklinor:RANDOMISE", &k);
    EXPECT_FALSE(order.isRandomised()) << "keys compare by address";
}

// Orders fed 150 entries over 7 priorities (more than a deque block holds,
// so pushes allocate blocks, and the priority order makes the deque of
// each new priority) with the n-th allocation failing, for n = 1, 2, ...
// until a run meets no failure: the push that failed stores nothing, and
// the order then serves exactly what an order given only the entries
// pushed before it serves.
int ranked[150];
SymbolicState* rankedState(int i) { return reinterpret_cast<SymbolicState*>(&ranked[i]); }

template <typename T>
T rankedEntry(int i);
template <>
Key rankedEntry<Key>(int i)
{
    return &ranked[i];
}
template <>
Pair rankedEntry<Pair>(int i)
{
    return Pair(unsigned(i), &ranked[i]);
}

template <typename T>
std::vector<T> drain(StateOrder<T>& order)
{
    std::vector<T> served;
    T out;
    while (order.pop(&out)) served.push_back(out);
    return served;
}

template <typename T>
void checkFailedPushes(StateOrder<T>& prototype)
{
    for (int i = 0; i < 150; ++i) ranked[i] = (i * 5) % 7;
    for (std::size_t n = 1;; ++n) {
        std::unique_ptr<StateOrder<T>> order(prototype.createEmpty());
        order->setProperty(PRIORITYFUNCTION, priorityFunctionWord());
        int pushed = 0;
        bool reached = false;
        {
            testsupport::FailingAllocation failing(n);
            try {
                for (; pushed < 150; ++pushed) {
                    T e = rankedEntry<T>(pushed);
                    order->push(rankedState(pushed), &e);
                }
            } catch (const std::bad_alloc&) {
            }
            reached = failing.reached();
        }
        EXPECT_EQ(reached, pushed < 150) << "n = " << n;
        EXPECT_EQ(order->size(), pushed) << "n = " << n;
        std::unique_ptr<StateOrder<T>> reference(prototype.createEmpty());
        reference->setProperty(PRIORITYFUNCTION, priorityFunctionWord());
        for (int i = 0; i < pushed; ++i) {
            T e = rankedEntry<T>(i);
            reference->push(rankedState(i), &e);
        }
        EXPECT_TRUE(drain(*order) == drain(*reference)) << "n = " << n;
        if (!reached || ::testing::Test::HasFailure()) break;
        ASSERT_LT(n, 100u) << "the pushes never stop allocating";
    }
}

template <typename T>
void checkFailedPushesOfEveryOrder()
{
    QueueOrder<T> queue;
    checkFailedPushes(queue);
    StackOrder<T> stack;
    checkFailedPushes(stack);
    PriorityOrder<T> priority;
    checkFailedPushes(priority);
}

TEST(StateOrder, FailedPushStoresNothing)
{
    checkFailedPushesOfEveryOrder<Key>();
    checkFailedPushesOfEveryOrder<Pair>();
}

}  // namespace
