// Passed lists: known states are dropped (back to the pool), others pass
// downstream; insert makes a state known, clear forgets all, PASSEDSIZE
// keeps or drops the bit table.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "state_fixture.h"
#include "storage/passedlist.h"
#include "storage/propertykeys.h"

using state_test::atLeast;
using state_test::atMost;

namespace {

// Downstream stage that counts each state the passed list hands on and releases it, since the
// receiver takes the state over; its false answer is never checked here.
class Counter : public pipeline::Sink<SuccessorPair> {
public:
    bool receive(SuccessorPair* successor) override
    {
        successor->first->release();
        ++passed;
        return false;
    }
    int passed = 0;
};

class PassedListTest : public state_test::TinySystem {
protected:
    // Takes over the list from the factory. PASSEDSIZE is set only for a nonzero bits, so 0 leaves
    // the list's own table size (65536, as PassedSizeKeepsOrDropsTheTable shows). Properties come
    // before initialise, which comes before connect.
    std::unique_ptr<PassedList> make(PassedList* list, int32_t bits = 0)
    {
        std::unique_ptr<PassedList> owned(list);
        owned->setProperty(SYSTEM, system.get());
        if (bits != 0) owned->setProperty(PASSEDSIZE, &bits);
        owned->initialise();
        owned->connect(&counter);
        return owned;
    }

    // Wraps the state with an empty edge array; true means the list passed it on to the counter.
    bool offer(PassedList& list, SymbolicState* s)
    {
        SuccessorPair pair(s, ConstEdgeArray());
        return list.receive(&pair);
    }

    Counter counter;
};

TEST_F(PassedListTest, EveryKindDropsInsertedStatesUntilCleared)
{
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        auto list = make(kind == 0   ? createStoragePassedList()
                         : kind == 1 ? createConvexHullPassedList()
                                     : createBitStatePassedList(),
                         kind == 2 ? 1 << 16 : 0);
        counter.passed = 0;
        // Fixture-owned state, because insert is given it directly and the fixture releases it at
        // teardown.
        SymbolicState* s = state(a, c, 1, {atMost(5)});
        EXPECT_TRUE(offer(*list, owned(a, c, 1, {atMost(5)})));
        EXPECT_TRUE(offer(*list, owned(a, c, 1, {atMost(5)}))) << "receive stores nothing";
        list->insert(s);
        SymbolicState* again = owned(a, c, 1, {atMost(5)});
        const std::size_t pooled = system->pooledStates();
        EXPECT_FALSE(offer(*list, again));
        EXPECT_EQ(system->pooledStates(), pooled + 1) << "the dropped state is back in the pool";
        EXPECT_TRUE(offer(*list, owned(a, c, 2, {atMost(5)})));
        // Zone inclusion is only checked for the storage and convex-hull lists.
        if (kind != 2) {
            EXPECT_FALSE(offer(*list, owned(a, c, 1, {atLeast(1), atMost(4)}))) << "inside Z";
            EXPECT_TRUE(offer(*list, owned(a, c, 1, {atMost(6)}))) << "not inside Z";
        }
        list->clear();
        EXPECT_TRUE(offer(*list, owned(a, c, 1, {atMost(5)})));
        // Worked count: the offers at 378, 379, 385 and 391 pass every kind, and the one at 388
        // passes only kinds 0 and 1, so the counter reads 5 or 4.
        EXPECT_EQ(counter.passed, kind != 2 ? 5 : 4);
    }
}

TEST_F(PassedListTest, BitCollisionDropsAStateNeverInserted)
{
    // With one bit every state lands on the same bit, so a state differing in every part is still
    // dropped.
    auto list = make(createBitStatePassedList(), 1);
    list->insert(state(a, c, 1, {}));
    EXPECT_FALSE(offer(*list, owned(b, d, 7, {atLeast(3)})));
    EXPECT_EQ(counter.passed, 0);
}

TEST_F(PassedListTest, PassedSizeKeepsOrDropsTheTable)
{
    // No PASSEDSIZE is given, so the table takes the default size checked next.
    auto list = make(createBitStatePassedList());
    auto* bits = static_cast<BitStatePassedList*>(list.get());
    EXPECT_EQ(bits->getTableSize(), 65536u);
    list->insert(state(a, c, 1, {}));
    int32_t same = 65536;
    list->setProperty(PASSEDSIZE, &same);
    EXPECT_FALSE(offer(*list, owned(a, c, 1, {}))) << "same size: the bits stay";
    // A different size drops the bit table, and only the following initialise builds a new, empty
    // one.
    int32_t other = 1000;
    list->setProperty(PASSEDSIZE, &other);
    EXPECT_FALSE(bits->isTableMade());
    list->initialise();
    EXPECT_TRUE(bits->isTableMade());
    EXPECT_EQ(bits->getTableSize(), 1000u);
    EXPECT_TRUE(offer(*list, owned(a, c, 1, {}))) << "a new table is clear";
}

}  // namespace
