// The default registry, aliases and removal, and the sorting stages.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "clock_network.h"
#include "exploration/expansionfilter.h"
#include "exploration/filter_registry.h"
#include "exploration/location_normalisation.h"
#include "exploration/normalisation.h"
#include "exploration/priorityfilter.h"
#include "exploration/sorting.h"
#include "exploration/stages.h"
#include "exploration/successorfilter.h"
#include "exploration/tracestore.h"
#include "exploration/transitionfilter.h"
#include "states/errors.h"
#include "states/variable_info.h"

namespace {

using namespace clock_network;

// The stage a registry makes for a name, owned by the test (null allowed).
std::unique_ptr<pipeline::Connectable> make(const FilterConfiguration& registry, const char* name)
{
    // create returns a raw pointer; wrapping it at once deletes each stage with its handle, even
    // when an expectation fails first.
    return std::unique_ptr<pipeline::Connectable>(registry.create(name));
}

// True only when the stage's dynamic type is T or derived from it; a null stage gives false, so an
// unknown name fails. The stage is destroyed before returning.
template <typename T>
bool makes(const FilterConfiguration& registry, const char* name)
{
    std::unique_ptr<pipeline::Connectable> stage = make(registry, name);
    return dynamic_cast<T*>(stage.get()) != nullptr;
}

// normalisation-filter and difference-normalisation-filter both pass as NormalisationFilter, so
// this check does not tell them apart.
TEST(FilterRegistry, DefaultEntries)
{
    base::Ref<FilterConfiguration> registry(createFilterConfiguration());
    struct Case {
        const char* name;
        bool (*check)(const FilterConfiguration&, const char*);
    };
    const Case cases[] = {
        {"copy-filter", makes<LazyCopyFilter>},
        {"delay-filter", makes<DelayFilter>},
        {"difference-normalisation-filter", makes<NormalisationFilter>},
        {"expansion-filter", makes<ExpansionFilter2>},
        {"local-normalisation-filter", makes<LocalNormalisationFilter>},
        {"lu-local-normalisation-filter", makes<LULocalNormalisationFilter>},
        {"normalisation-filter", makes<NormalisationFilter>},
        {"priority-filter", makes<PriorityFilter>},
        {"query-filter", makes<QueryFilter>},
        {"successor-filter", makes<SuccessorFilter>},
        {"tracestore-filter", makes<TraceStoreFilter>},
        {"transition-filter", makes<TransitionFilter>},
    };
    for (const Case& c : cases) {
        // Looked up through a pointer of its own to the same text.
        const std::string name = c.name;
        EXPECT_TRUE(c.check(*registry, name.c_str())) << c.name;
    }
    // Each name, the empty string included, must give null from create and false from contains.
    for (const char* missing :
         {"symmetry-filter", "sorting-filter", "progress-filter", "no-such-filter", ""}) {
        EXPECT_EQ(make(*registry, missing), nullptr) << missing;
        EXPECT_FALSE(registry->contains(missing)) << missing;
    }
    // Every call makes a new stage.
    std::unique_ptr<pipeline::Connectable> a = make(*registry, "delay-filter");
    std::unique_ptr<pipeline::Connectable> b = make(*registry, "delay-filter");
    // Both stages are still alive here, so equal addresses could only mean one shared object, not
    // reuse of freed memory.
    EXPECT_NE(a.get(), b.get());
}

// alias copies the source's factory at the call, so a later setFactory on the source leaves the
// alias unchanged.
TEST(FilterRegistry, AliasCopiesTheFactoryOfThatMoment)
{
    base::Ref<FilterConfiguration> registry(createFilterConfiguration());
    // The first argument is the new name, the second its source.
    registry->alias(COPY_FILTER, PRIORITY_FILTER);
    EXPECT_TRUE(makes<PriorityFilter>(*registry, "copy-filter"));
    registry->setFactory(PRIORITY_FILTER,
                         [] { return static_cast<pipeline::Connectable*>(createDelayFilter()); });
    EXPECT_TRUE(makes<DelayFilter>(*registry, "priority-filter"));
    EXPECT_TRUE(makes<PriorityFilter>(*registry, "copy-filter"));

    // A source without entry: both names are entered with no factory.
    registry->alias(SORTING_FILTER, "missing-source");
    EXPECT_TRUE(registry->contains("sorting-filter"));
    EXPECT_TRUE(registry->contains("missing-source"));
    // An entry without a factory answers create with null.
    EXPECT_EQ(make(*registry, "sorting-filter"), nullptr);
    EXPECT_EQ(make(*registry, "missing-source"), nullptr);

    registry->remove(DELAY_FILTER);
    EXPECT_EQ(make(*registry, "delay-filter"), nullptr);
    // Removing a name never entered must not throw; nothing here catches it.
    registry->remove("never-entered");
    registry->setFactory(DELAY_FILTER,
                         [] { return static_cast<pipeline::Connectable*>(createDelayFilter()); });
    EXPECT_TRUE(makes<DelayFilter>(*registry, "delay-filter"));
}

// ---- sorting ---------------------------------------------------------------------

// Records the integer value of every state it receives and releases it.
class ValueRecorder : public pipeline::Sink<SuccessorPair> {
public:
    // As the end of the chain it releases each state after reading v, so values keeps the order in
    // which the filter passed states on.
    bool receive(SuccessorPair* pair) override
    {
        values.push_back(pair->first->getIntegers()[0]);
        pair->first->release();
        return false;
    }
    std::vector<int32_t> values;
};

class Sorting : public ClockNetworkTest {
protected:
    // One integer v in -100..100 and one process with one location and no edges, so the fed states
    // differ only in v.
    void SetUp() override
    {
        ClockNetworkTest::SetUp();
        registerClocks(0);
        VariableInfo::integers().add("v", -100, 100, 0);
        system = base::Ref<System>(new System(1));
        addProcess(*system, "P", {nullptr}, {});
        system->prepareProcesses();
    }
    void TearDown() override
    {
        system.reset();
        ClockNetworkTest::TearDown();
    }

    // Feeds states with the given values, then ends the explored state.
    std::vector<int32_t> sort(SortingFilter& filter, const std::vector<int32_t>& values,
                              bool result = true, bool* answer = nullptr)
    {
        // A fresh recorder per call lets one filter be reused, each call seeing only its own
        // output.
        ValueRecorder recorder;
        filter.connect(&recorder);
        for (int32_t value : values) {
            SymbolicState* s = system->allocateState();
            s->setLocation(0, system->getProcess(0)->getLocation(0));
            s->getIntegers()[0] = value;
            SuccessorPair pair(s, ConstEdgeArray());
            EXPECT_TRUE(filter.receive(&pair));
        }
        // after ends the explored state; its answer is passed out when asked.
        const bool answered = filter.after(result);
        if (answer != nullptr) *answer = answered;
        return recorder.values;
    }

    base::Ref<System> system;
};

TEST_F(Sorting, RandomOrderIsOneCycle)
{
    RandomSortingFilter filter;
    bool answer = false;
    // Empty input gives no output, and after answers true though false was passed.
    EXPECT_TRUE(sort(filter, {}, false, &answer).empty());
    EXPECT_TRUE(answer);

    // One successor: handed on, and no random number drawn.
    srand48(5);
    const long expectedNext = lrand48();
    srand48(5);
    EXPECT_EQ(sort(filter, {1}), std::vector<int32_t>{1});
    EXPECT_EQ(lrand48(), expectedNext);

    // With two entries the only single cycle is the swap, whatever the seed.
    EXPECT_EQ(sort(filter, {1, 2}), (std::vector<int32_t>{2, 1}));

    // Three: c, a, b or b, c, a, each seen over a few draws; never a fixed point.
    bool seen[2] = {false, false};
    // Across 32 seeds both three-entry cycles should appear; any other order, the identity or a
    // two-swap, fails at once.
    for (long seed = 0; seed < 32; ++seed) {
        srand48(seed);
        const std::vector<int32_t> order = sort(filter, {1, 2, 3});
        if (order == std::vector<int32_t>{3, 1, 2}) {
            seen[0] = true;
        } else if (order == std::vector<int32_t>{2, 3, 1}) {
            seen[1] = true;
        } else {
            ADD_FAILURE() << "not a single cycle: " << order[0] << order[1] << order[2];
        }
    }
    EXPECT_TRUE(seen[0] && seen[1]);

    // Seven: a single cycle moves every entry.
    for (long seed = 0; seed < 16; ++seed) {
        srand48(seed);
        const std::vector<int32_t> order = sort(filter, {0, 1, 2, 3, 4, 5, 6});
        // Value k starts at position k, so a value left there is a fixed point.
        for (int32_t k = 0; k < 7; ++k) EXPECT_NE(order[k], k) << "seed " << seed;
    }
}

// Integer division truncates toward zero, so -5 costs 0, 20 costs 2 and 30 costs 3.
int32_t valueCost(const SymbolicState& state)
{
    return const_cast<SymbolicState&>(state).getIntegers()[0] / 10;
}

TEST_F(Sorting, CostOrderHighestFirst)
{
    CostSortingFilter filter;
    filter.setProperty(PRUNING, reinterpret_cast<void*>(&valueCost));
    bool answer = true;
    EXPECT_TRUE(sort(filter, {}, false, &answer).empty());
    // The answer here follows the result given to after: false when empty, true next.
    EXPECT_FALSE(answer);
    EXPECT_EQ(sort(filter, {30, 10, 20}, true, &answer), (std::vector<int32_t>{30, 20, 10}));
    EXPECT_TRUE(answer);
    // Equal costs (31 and 32 cost 3) keep together, in an order the ties fix.
    const std::vector<int32_t> order = sort(filter, {-5, 31, 10, 32});
    EXPECT_EQ(order.size(), 4u);
    EXPECT_TRUE(order[0] / 10 == 3 && order[1] / 10 == 3);
    EXPECT_EQ(order[2], 10);
    EXPECT_EQ(order[3], -5);
}

// receive throws Bug without a cost function; the pool count rising by one shows the state was
// released first.
TEST_F(Sorting, CostOrderWithoutCostFunctionIsABug)
{
    CostSortingFilter filter;
    SymbolicState* s = system->allocateState();
    SuccessorPair pair(s, ConstEdgeArray());
    const size_t pooled = system->pooledStates();
    EXPECT_THROW(filter.receive(&pair), Bug);
    EXPECT_EQ(system->pooledStates(), pooled + 1) << "the state went back to the pool";
}

}  // namespace
