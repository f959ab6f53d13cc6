// The assembling half of the model checker: when a build is kept for the
// next property and when it is made again, which stages the registry gets,
// formulas by property kind, and symmetry reduction on a model with a scalar
// set (fewer states, the same reachable discrete states up to permutation).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "checker/model_checker.h"
#include "checker/pipeline.h"
#include "checker/property_builder.h"
#include "exploration/filter_registry.h"
#include "exploration/location_normalisation.h"
#include "exploration/normalisation.h"
#include "exploration/search_keys.h"
#include "exploration/successor.h"
#include "exploration/symmetry.h"
#include "modellib/typecheck/parse_and_check.h"
#include "states/expressions.h"
#include "states/formulas.h"
#include "states/location.h"
#include "states/registries.h"

namespace pipeline_test {

namespace {

// Two clocks x and y, so the property infos below can bound clock index 1 and relate clocks 1 and
// 2.
const char* const plainModel =
    "int i; clock x, y; chan c;\n"
    "process P() { state A, B; init A; trans A -> B { guard x >= 2; sync c!; assign i = 1; }; }\n"
    "process Q() { state A; init A; trans A -> A { sync c?; }; }\n"
    "system P, Q;\n";

// The guard compares two clocks, which the tests count as a model with clock differences.
const char* const differenceModel =
    "clock x, y;\n"
    "process P() { state A, B; init A; trans A -> B { guard x - y < 3; }; }\n"
    "system P;\n";

// Three interchangeable processes: at most two inside at a time.
const char* const scalarModel =
    "typedef scalar[3] id_t;\n"
    "int[0,3] inside;\n"
    "process P(id_t i) { clock x; state idle, wait { x <= 2 }, cs; init idle;\n"
    "  trans idle -> wait { guard inside < 2; assign x = 0, inside = inside + 1; },\n"
    "        wait -> cs { guard x >= 1; },\n"
    "        cs -> idle { assign inside = inside - 1; }; }\n"
    "system P;\n";

struct Model {
    explicit Model(const char* text)
    {
        EXPECT_TRUE(ZEVO::parseModelTextBuffer(text, &system, true)) << text;
    }
    ZEVO::TimedAutomataSystem system;
};

// A property info as the checks make it: sized by the clocks of the build.
NormalisationInfo bounding(int32_t clock, int32_t upper)
{
    NormalisationInfo info;
    if (clock >= 0) info.maxUpperBounds[static_cast<size_t>(clock)] = upper;
    return info;
}

NormalisationInfo withDifference()
{
    NormalisationInfo info;
    // One difference constraint between clocks 1 and 2 with bound dbmRaw(4, false).
    info.differenceConstraints.insert(DifferenceConstraint{1, 2, dbmRaw(4, false)});
    return info;
}

// With difference set, info() ignores clock and upper; lu is the second argument passed to
// prepare.
struct Property {
    int32_t clock;  // bounded clock, -1 for none
    int32_t upper;
    bool difference;
    bool lu;
    NormalisationInfo info() const
    {
        return difference ? withDifference() : bounding(clock, upper);
    }
};

TEST(Pipeline, ABuildIsKeptOnlyWhenEverythingThatMattersIsUnchanged)
{
    Model plain(plainModel);
    Model differences(differenceModel);
    const Property none{-1, 0, false, true};
    const Property xFive{1, 5, false, true};
    const Property xSix{1, 6, false, true};
    const Property noLu{-1, 0, false, false};
    const Property diff{-1, 0, true, true};
    // Each row runs two prepare calls and says whether the second keeps the first's build. Reuse 0
    // always rebuilds. Traces 2 and 3 rebuild even for identical properties, while trace 1 does
    // not. Representation 2 rebuilds. Any clock difference, in the model or in the property,
    // rebuilds. Representation 3 with order 1, and representation 0 with order 2, are kept.
    const struct {
        const char* why;
        Model* model;
        uint8_t reuse;
        int32_t trace;
        int32_t representation;
        int32_t order;
        Property first;
        Property second;
        bool kept;
    } cases[] = {
        {"same bounds and flag, reuse on", &plain, 1, 0, 1, 0, none, none, true},
        {"reuse off", &plain, 0, 0, 1, 0, none, none, false},
        {"another LU flag", &plain, 1, 0, 1, 0, none, noLu, false},
        {"same property without LU twice", &plain, 1, 0, 1, 0, noLu, noLu, true},
        {"another constant", &plain, 1, 0, 1, 0, xFive, xSix, false},
        {"the same constant", &plain, 1, 0, 1, 0, xFive, xFive, true},
        {"a bound where there was none", &plain, 1, 0, 1, 0, none, xFive, false},
        {"some trace", &plain, 1, 1, 1, 0, xFive, xFive, true},
        {"shortest trace: a cost function", &plain, 1, 2, 1, 0, none, none, false},
        {"fastest trace: a cost function", &plain, 1, 3, 1, 0, none, none, false},
        {"bit-state hashing", &plain, 1, 0, 2, 0, none, none, false},
        {"convex hull, depth first", &plain, 1, 0, 3, 1, none, none, true},
        {"DBM, random depth first", &plain, 1, 0, 0, 2, none, none, true},
        {"a model with clock differences", &differences, 1, 0, 1, 0, none, none, false},
        {"a property with clock differences", &plain, 1, 0, 1, 0, diff, diff, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ServerOptions options;
        options.reuse = c.reuse;
        options.trace = c.trace;
        options.representation = c.representation;
        options.order = c.order;
        base::Ref<ModelChecker> checker(new ModelChecker(&c.model->system, &options));
        ASSERT_TRUE(checker->getSystem());
        // The first prepare may rebuild as well; what is compared is the build after the first
        // call against the build after the second.
        checker->prepare(c.first.info(), c.first.lu);
        // Held, so a new build cannot reuse the address.
        base::Ref<System> before = checker->getSystem();
        ReachabilityFilter* stage = checker->getReachability();
        checker->prepare(c.second.info(), c.second.lu);
        // Compares the identity of the held systems, not their contents.
        EXPECT_EQ(checker->getSystem() == before, c.kept);
        if (c.kept) {
            // A kept build also keeps its reachability stage at the same address.
            EXPECT_EQ(checker->getReachability(), stage);
        }
    }
}

TEST(Pipeline, ADifferenceInOnePropertyDoesNotStickToTheNext)
{
    Model plain(plainModel);
    ServerOptions options;
    options.reuse = 1;
    base::Ref<ModelChecker> checker(new ModelChecker(&plain.system, &options));
    // A difference in the property gives difference constraints and mode 1. The next prepare
    // without differences rebuilds and returns to mode 3, and the third prepare keeps that build.
    checker->prepare(withDifference(), true);
    EXPECT_TRUE(checker->getHasDifferenceConstraints());
    EXPECT_EQ(checker->getNormalisationMode(), 1);
    base::Ref<System> first = checker->getSystem();
    checker->prepare(NormalisationInfo(), true);
    EXPECT_NE(checker->getSystem(), first) << "rebuilt: the last build had differences";
    EXPECT_FALSE(checker->getHasDifferenceConstraints());
    EXPECT_EQ(checker->getNormalisationMode(), 3);
    base::Ref<System> second = checker->getSystem();
    checker->prepare(NormalisationInfo(), true);
    EXPECT_EQ(checker->getSystem(), second);
}

TEST(Pipeline, TheNormalisationStageFollowsDifferencesAndTheLuFlag)
{
    Model plain(plainModel);
    Model differences(differenceModel);
    const struct {
        const char* why;
        Model* model;
        int32_t trace;
        bool lu;
        int32_t mode;
        const std::type_info& stage;
    } cases[] = {
        {"LU allowed", &plain, 0, true, 3, typeid(LULocalNormalisationFilter)},
        {"no LU (deadlock, E[], A<>, -->)", &plain, 0, false, 2, typeid(LocalNormalisationFilter)},
        {"no LU, but the fastest trace's clock", &plain, 3, false, 2,
         typeid(LULocalNormalisationFilter)},
        {"clock differences", &differences, 0, true, 1, typeid(NormalisationFilter)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ServerOptions options;
        options.trace = c.trace;
        base::Ref<ModelChecker> checker(new ModelChecker(&c.model->system, &options));
        checker->prepare(NormalisationInfo(), c.lu);
        EXPECT_EQ(checker->getNormalisationMode(), c.mode);
        // The registry makes a new stage each call; the unique_ptr owns it.
        std::unique_ptr<pipeline::Connectable> stage(
            checker->getRegistry().create(NORMALISATION_FILTER));
        ASSERT_NE(stage, nullptr);
        // typeid on the dereferenced stage gives its dynamic type, so the exact class is checked,
        // not just a base.
        EXPECT_EQ(typeid(*stage), c.stage);
    }
}

TEST(Pipeline, TheFastestTraceOfAModelWithDifferencesIsRefusedOnlyByACheck)
{
    // The first build serves simulation and must not refuse: otherwise the
    // server could not even make its model checker.
    Model differences(differenceModel);
    ServerOptions options;
    // Trace 3 with a model that has differences: construction must still succeed and file no
    // error.
    options.trace = 3;
    base::Ref<ModelChecker> checker(new ModelChecker(&differences.system, &options));
    EXPECT_TRUE(checker->getSystem());
    EXPECT_TRUE(checker->getHasDifferenceConstraints());
    EXPECT_TRUE(differences.system.getErrors().empty());
}

TEST(Pipeline, TheRegistryGetsProgressAlwaysAndSymmetryOnlyWithoutTraces)
{
    Model plain(plainModel);
    Model scalar(scalarModel);
    const struct {
        const char* why;
        Model* model;
        int32_t trace;
        bool symmetry;
    } cases[] = {
        {"no scalar set", &plain, 0, false},
        {"scalar sets, no trace", &scalar, 0, !symmetryDisabled()},
        {"scalar sets, some trace", &scalar, 1, false},
        {"scalar sets, shortest trace", &scalar, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ServerOptions options;
        options.trace = c.trace;
        base::Ref<ModelChecker> checker(new ModelChecker(&c.model->system, &options));
        ASSERT_TRUE(checker->getSystem());
        EXPECT_TRUE(checker->getRegistry().contains(PROGRESS_FILTER));
        EXPECT_EQ(checker->getRegistry().contains(SYMMETRY_FILTER), c.symmetry);
    }
}

// A job that carries one parsed property.
class PropertyJob : public AbstractJob {
public:
    // Only the kind and the property carry data; every other override does nothing or returns
    // null.
    PropertyJob(int kind, ZEVO::expression_t property) : kind(kind), property(std::move(property))
    {}
    void setTrace(base::Ref<Trace>, base::Ref<Trace>) override {}
    void setStatus(int) override {}
    int getType() override { return kind; }
    ZEVO::expression_t getProperty() override { return property; }
    StatisticsCollector* getStatistics() override { return nullptr; }
    void progress() override {}
    void error(const std::string&) override {}

private:
    int kind;
    ZEVO::expression_t property;
};

// Evaluates a formula on a copy of the initial state.
bool holdsInitially(ModelChecker& checker, TCTLExpressionRef formula)
{
    // The state from getInitialState is released after evaluation, so each call works on its own
    // state.
    SymbolicState* state = checker.getSystem()->getInitialState();
    const bool holds = formula->evaluate(state);
    state->release();
    return holds;
}

TEST(Pipeline, FormulasByPropertyKind)
{
    Model plain(plainModel);
    ServerOptions options;
    base::Ref<ModelChecker> checker(new ModelChecker(&plain.system, &options));
    base::Ref<PropertyBuilder> builder = checker->createPropertyBuilder();
    // parse returns 0 on success; one property per line gives five records in reading order.
    ASSERT_EQ(builder->parse("A[] i == 0\nE<> i == 0\nE[] i == 0\nA<> i == 0\ni == 1 --> i == 0"),
              0);
    ASSERT_EQ(builder->getProperties().size(), 5u);
    // In the initial state i == 0: the formulas of A[] and A<> are negated.
    const bool expected[] = {false, true, true, false, true};
    for (size_t k = 0; k < 5; ++k) {
        const PropertyBuilder::PropertyRecord& record = builder->getProperties()[k];
        PropertyJob job(record.kind, record.expression);
        TCTLExpressionRef formula = checker->buildFormula(job);
        ASSERT_TRUE(formula) << k;
        EXPECT_EQ(holdsInitially(*checker, formula), expected[k]) << k;
        // A leads-to property is built as an OrExpr at the top.
        if (record.kind == LEADS_TO) {
            EXPECT_NE(dynamic_cast<OrExpr*>(formula.get()), nullptr);
        }
    }
    // 7 is none of the five kinds, so buildFormula throws a Bug.
    PropertyJob odd(7, builder->getProperties()[0].expression);
    EXPECT_THROW(checker->buildFormula(odd), Bug);
}

// Counts the states a search shows and keeps their discrete parts up to a
// permutation of the processes (location names sorted, then the variable);
// notes whether every state listed its processes by ascending location
// number, as the canonical form orders them.
struct Census : pipeline::Sink<SymbolicState> {
    // Sorting the location names makes states that differ only by a permutation of processes
    // compare equal; the value of the first integer is added last. Returning true goes on with the
    // search.
    bool receive(SymbolicState* state) override
    {
        ++count;
        std::vector<std::string> names;
        std::vector<int32_t> numbers;
        for (uint32_t p = 0; p < state->getProcessCount(); ++p) {
            names.push_back(state->location(p)->getName());
            numbers.push_back(state->location(p)->number);
        }
        std::sort(names.begin(), names.end());
        names.push_back(std::to_string(state->getIntegers()[0]));
        discrete.insert(names);
        ordered = ordered && std::is_sorted(numbers.begin(), numbers.end());
        return true;
    }
    size_t count = 0;
    std::set<std::vector<std::string>> discrete;
    bool ordered = true;
};

Census explore(ModelChecker& checker, const FilterConfiguration& registry)
{
    // A new reachability stage is made from the given registry and gets the checker's settings
    // before the census is connected. The property is the constant 1; the Ref keeps it alive for
    // the whole search because setProperty gets only its raw pointer. The initial state is
    // released after finish.
    std::unique_ptr<ReachabilityFilter> search(createReachabilityFilter(registry));
    checker.publishSettings(*search);
    Census census;
    search->connect(&census);
    TCTLExpressionRef truth(new TCTLExpressionAdaptor(ExpressionRef(new Constant(1))));
    search->setProperty(EXPRESSION, truth.get());
    search->initialise();
    SymbolicState* initial = checker.getSystem()->getInitialState();
    search->receive(initial);
    search->finish();
    initial->release();
    return census;
}

TEST(Pipeline, SymmetryExploresFewerStatesAndTheSameDiscreteStates)
{
    if (symmetryDisabled()) GTEST_SKIP() << "KELVOR_DISABLE_SYMMETRY is set";
    Model scalar(scalarModel);
    ServerOptions options;
    base::Ref<ModelChecker> checker(new ModelChecker(&scalar.system, &options));
    ASSERT_TRUE(checker->getSystem());
    ASSERT_TRUE(checker->getRegistry().contains(SYMMETRY_FILTER));

    // A copy of the registry without the symmetry stage; the checker's own registry keeps it for
    // the second search.
    base::Ref<FilterConfiguration> plain(new FilterConfiguration(checker->getRegistry()));
    plain->remove(SYMMETRY_FILTER);
    const Census without = explore(*checker, *plain);
    const Census with = explore(*checker, checker->getRegistry());

    // With symmetry, fewer states are seen but the same discrete states; only the symmetric search
    // lists every state's processes in ascending location order.
    EXPECT_LT(with.count, without.count);
    EXPECT_EQ(with.discrete, without.discrete);
    EXPECT_TRUE(with.ordered);
    EXPECT_FALSE(without.ordered);
}

TEST(Pipeline, TheCompilersScalarSetsReachTheSymmetryStage)
{
    Model scalar(scalarModel);
    ServerOptions options;
    base::Ref<ModelChecker> checker(new ModelChecker(&scalar.system, &options));
    ASSERT_TRUE(checker->getSystem());
    // A stage built directly, which gets the scalar sets through publishSettings like any other
    // stage.
    SymmetryFilter filter;
    checker->publishSettings(filter);
    ASSERT_EQ(filter.getScalarSets().size(), 1u);
    const SymmetrySet& set = filter.getScalarSets()[0];
    EXPECT_EQ(set.size, 3);
    ASSERT_EQ(set.elements.size(), 3u);
    for (int32_t v = 0; v < 3; ++v) {
        const SymmetryElement& element = set.elements[static_cast<size_t>(v)];
        EXPECT_EQ(element.value, v);
        EXPECT_EQ(element.processes, (std::vector<int32_t>{v}));
        // Element v holds process v and clock v + 1: the one local clock x of that process.
        EXPECT_EQ(element.clocks, (std::vector<int32_t>{v + 1}));
    }
    // Each process's parameter is an integer of the set's type that
    // belongs to its element as well.
    EXPECT_EQ(set.data, (std::vector<int32_t>{1, 2, 3}));
    for (int32_t v = 0; v < 3; ++v) {
        EXPECT_EQ(set.elements[static_cast<size_t>(v)].variables, (std::vector<int32_t>{v + 1}));
    }
}

}  // namespace

}  // namespace pipeline_test
