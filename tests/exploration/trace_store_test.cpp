// The memory trace store, its traces and the trace-store stage.
#include <string>
#include <vector>

#include "exploration/tracestore.h"
#include "exploration_fixture.h"
#include "states/errors.h"

namespace {

using namespace exploration_test;

// Distinct edge arrays stand for the steps; their contents do not matter.
struct Steps {
    // Each row words[k] has its own address, so step(k) wraps a pointer unique to k. Tests compare
    // only that identity and never read the null contents.
    const Edge* words[4][2] = {};
    ConstEdgeArray step(int k) const { return ConstEdgeArray(words[k]); }
};

// The steps of a walk from rewind to atEnd, as indices into Steps (-1 for
// an unknown array).
std::vector<int> walk(Trace& trace, const Steps& steps)
{
    // Walking starts with rewind, so a trace can be walked again after an earlier walk left it at
    // its end. The guard stops after 100 steps, so a trace whose atEnd never turns true fails the
    // test instead of hanging it.
    std::vector<int> seen;
    trace.rewind();
    for (int guard = 0; !trace.atEnd() && guard < 100; ++guard) {
        int index = -1;
        for (int k = 0; k < 4; ++k) {
            // Steps are matched by pointer identity through get(). A step matching no row keeps
            // index -1.
            if (trace.current().get() == steps.step(k).get()) {
                index = k;
            }
        }
        seen.push_back(index);
        trace.advance();
    }
    return seen;
}

TEST(TraceStore, PushPopAndIndices)
{
    Steps steps;
    base::Ref<MemoryTraceStore> store(new MemoryTraceStore());
    // The first push, with parent -1, is the root and gets index 0. Each push returns the next
    // index, and pop gives back the last one, so the push after it reuses index 1 and the size
    // stays 2 rather than 3.
    EXPECT_EQ(store->push(ConstEdgeArray(), -1), 0);
    EXPECT_EQ(store->push(steps.step(1), 0), 1);
    store->pop();
    EXPECT_EQ(store->push(steps.step(2), 0), 1);  // the popped index again
    EXPECT_EQ(store->size(), 2u);
}

TEST(TraceStore, TracesCutFromTheChain)
{
    // Entries 0 (root), 1 (parent 0, step 1), 2 (parent 1, step 2), and a
    // branch 3 (parent 0, step 3).
    Steps steps;
    base::Ref<MemoryTraceStore> store(new MemoryTraceStore());
    store->push(ConstEdgeArray(), -1);
    store->push(steps.step(1), 0);
    store->push(steps.step(2), 1);
    // Entry 3 hangs off the root, so the path to it skips entries 1 and 2.
    store->push(steps.step(3), 0);

    struct Case {
        const char* name;
        int32_t from;  // -2: createTrace(to) from the root
        int32_t to;
        bool null;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"root alone", -2, 0, false, {}},
        {"root to 2", -2, 2, false, {1, 2}},
        {"root to the branch", -2, 3, false, {3}},
        {"unknown index", -2, 4, true, {}},
        {"index -1", -2, -1, true, {}},
        {"1 to 2", 1, 2, false, {2}},
        {"0 to 2", 0, 2, false, {1, 2}},
        {"from equals to", 1, 1, true, {}},
        {"to is -1", 1, -1, true, {}},
        {"to beyond the store", 0, 9, true, {}},
        {"from beyond the store", 9, 2, true, {}},
    };
    for (const Case& c : cases) {
        // The two-argument form yields the steps below from down to to, leaving out from's own
        // step. For example, 0 to 2 follows 2, then 1, then 0, and gives steps 1 and 2; the root
        // carries no step.
        TraceRef trace = c.from == -2 ? store->createTrace(c.to) : store->createTrace(c.from, c.to);
        // Null traces are told apart by dynamic_cast, but their size and walk are still checked:
        // they must be 0 and empty.
        EXPECT_EQ(dynamic_cast<NullTrace*>(trace.get()) != nullptr, c.null) << c.name;
        EXPECT_EQ(trace->size(), static_cast<int32_t>(c.expected.size())) << c.name;
        EXPECT_EQ(walk(*trace, steps), c.expected) << c.name;
    }

    // In each pair, from is not on to's parent chain: 2 lies below 1, and 3 branches off 0 away
    // from 2. Unlike to = -1, which gives a null trace, from = -1 throws.
    const std::pair<int32_t, int32_t> invalid[] = {{2, 1}, {3, 2}, {1, 3}, {-1, 2}};
    for (const auto& [from, to] : invalid) {
        try {
            store->createTrace(from, to);
            // Reaching this line means createTrace returned instead of throwing Bug.
            ADD_FAILURE() << from << " is not an ancestor of " << to;
        } catch (const Bug& bug) {
            EXPECT_STREQ(bug.what(), "Invalid arguments in call to MemoryTraceStore::createTrace");
        }
    }
}

TEST(TraceStore, ConcatenationAndSmallTraces)
{
    Steps steps;
    base::Ref<MemoryTraceStore> store(new MemoryTraceStore());
    store->push(ConstEdgeArray(), -1);
    store->push(steps.step(1), 0);
    store->push(steps.step(2), 1);
    store->push(steps.step(3), 2);
    TraceRef two = store->createTrace(2);    // 1, 2
    TraceRef three = store->createTrace(3);  // 1, 2, 3
    TraceRef none(new NullTrace());

    // When one operand is a NullTrace, concatTraces returns the other operand's own object. Only
    // two non-null traces produce a ConcatTrace.
    EXPECT_EQ(concatTraces(none, two).get(), two.get());
    EXPECT_EQ(concatTraces(two, none).get(), two.get());
    EXPECT_EQ(concatTraces(none, none).get(), none.get());
    TraceRef both = concatTraces(two, three);
    EXPECT_NE(dynamic_cast<ConcatTrace*>(both.get()), nullptr);
    // The size is the sum of the parts, 2 + 3.
    EXPECT_EQ(both->size(), 5);
    EXPECT_EQ(walk(*both, steps), (std::vector<int>{1, 2, 1, 2, 3}));
    EXPECT_TRUE(both->atEnd());
    // An advance at the end is a no-op, and the walk after it rewinds and yields the same five
    // steps, so walking does not use the trace up.
    both->advance();  // past the end: nothing happens
    EXPECT_TRUE(both->atEnd());
    EXPECT_EQ(walk(*both, steps), (std::vector<int>{1, 2, 1, 2, 3}));

    EXPECT_TRUE(none->atEnd());
    EXPECT_TRUE(none->current().empty());
    OneStepTrace one(steps.step(2));
    EXPECT_EQ(one.size(), 1);
    EXPECT_EQ(walk(one, steps), (std::vector<int>{2}));
}

class TraceStoreStage : public ExplorationTest {};

TEST_F(TraceStoreStage, RecordsAcceptedPairsAndPopsOnRefusal)
{
    addClocks({});
    builder.process("P0", {{"A"}});
    builder.edge(0, 0, 0, "t");
    system = builder.build();
    Steps steps;
    base::Ref<MemoryTraceStore> store(new MemoryTraceStore());
    // The root index is the trace index the incoming state must carry, so that the filter records
    // entry 1 with parent 0.
    int32_t root = store->push(ConstEdgeArray(), -1);

    TraceStoreFilter filter;
    // The stage reaches the store through a raw pointer set as a property. The Ref above keeps the
    // store alive for the test.
    filter.setProperty(TRACESTORE, store.get());
    Recorder recorder(builder);
    filter.connect(&recorder);

    SymbolicState* s = state({0});
    s->setTraceIndex(root);
    SuccessorPair accepted(s, steps.step(1));
    EXPECT_TRUE(filter.receive(&accepted));
    EXPECT_EQ(recorder.traceIndices.back(), 1);
    ASSERT_EQ(store->size(), 2u);
    EXPECT_EQ(store->at(1).parent, 0);
    EXPECT_EQ(store->at(1).edges.get(), steps.step(1).get());

    // Refusal is set up here. releaseStates = false keeps s alive after the refusal so its index
    // can still be read; the test releases it itself at the end.
    recorder.answer = false;
    s = state({0});
    s->setTraceIndex(1);
    recorder.releaseStates = false;
    SuccessorPair refused(s, steps.step(2));
    EXPECT_FALSE(filter.receive(&refused));
    // The refused entry was pushed as index 2 and then popped, yet the state keeps 2. That index
    // is free again for the next push.
    EXPECT_EQ(store->size(), 2u);                // the store is as it was
    EXPECT_EQ(recorder.traceIndices.back(), 2);  // the state keeps its index
    EXPECT_EQ(s->getTraceIndex(), 2);
    s->release();
}

}  // namespace
