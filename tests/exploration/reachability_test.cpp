// Whole searches on hand-built networks, checked against brute-force
// exploration of the concrete semantics (integer time, which preserves the
// reachable locations of models whose clock constraints are all
// non-strict).
#include <array>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "clock_network.h"
#include "one_constraint_split.h"
#include "exploration/filter_registry.h"
#include "exploration/normalisation.h"
#include "exploration/reachability.h"
#include "exploration/search_keys.h"
#include "exploration/sorting.h"
#include "exploration/successor.h"
#include "exploration/tracestore.h"
#include "states/errors.h"
#include "states/symbolic_state.h"
#include "states/variable_info.h"
#include "storage/passedwaitinglist.h"
#include "storage/propertykeys.h"

namespace reachability_test {

namespace {

using namespace clock_network;
using network_test::Function;

// Locations of every process, then the integer values.
using Discrete = std::vector<int32_t>;

Discrete discreteOf(SymbolicState* state)
{
    Discrete d;
    for (uint32_t p = 0; p < state->getProcessCount(); ++p) d.push_back(state->location(p)->number);
    const IntegerVector* values = state->getIntegerVector();
    for (uint32_t k = 0; k < values->size(); ++k) d.push_back((*values)[k]);
    return d;
}

// The search's downstream sink: records each state it is shown (the query
// stage before it keeps the state) and may ask the search to stop.
class StateRecorder : public pipeline::Sink<SymbolicState> {
public:
    bool receive(SymbolicState* state) override
    {
        discrete.push_back(discreteOf(state));
        traceIndices.push_back(state->getTraceIndex());
        const ZoneBlock* zone = state->getZone();
        zones.emplace_back(zone->getMatrix(),
                           zone->getMatrix() + zone->getDimension() * zone->getDimension());
        if (stopAfter != 0 && discrete.size() >= stopAfter) {
            bool yes = true;
            search->setProperty(STOP, &yes);
        }
        return true;
    }
    std::vector<Discrete> discrete;
    std::vector<int32_t> traceIndices;
    std::vector<std::vector<raw_t>> zones;
    size_t stopAfter = 0;
    ReachabilityFilter* search = nullptr;
};

int32_t listOrder = 0;
PassedWaitingList* makeList() { return createSimplePassedWaitingList(listOrder, 0); }

pipeline::Connectable* makeRandomSorting() { return createRandomSortingFilter(); }

class Search : public ClockNetworkTest {
protected:
    void TearDown() override
    {
        search.reset();
        registry.reset();
        system.reset();
        ClockNetworkTest::TearDown();
    }

    // A factory entered under the normalisation's name before the alias,
    // for a stage the registry does not know (null: none).
    FilterConfiguration::Factory registryFactory = nullptr;

    // A search over the system with the list order 0 (breadth-first), 1
    // (depth-first) or 2 (random depth-first: a stack and the random sorting
    // stage), and the given name behind "normalisation-filter".
    void prepare(int order, const char* normalisation = NORMALISATION_FILTER,
                 PassedWaitingListFactory factory = makeList)
    {
        registry = base::Ref<FilterConfiguration>(createFilterConfiguration());
        if (registryFactory != nullptr) registry->setFactory(normalisation, registryFactory);
        registry->alias(NORMALISATION_FILTER, normalisation);
        if (order == 2) registry->setFactory(SORTING_FILTER, makeRandomSorting);
        listOrder = order == 0 ? 0 : 1;
        search.reset(createReachabilityFilter(*registry));
        recorder.search = search.get();
        publish(*search, true, factory);
    }

    // Connects the recorder, gives the settings in the model checker's
    // order and initialises.
    void publish(ReachabilityFilter& filter, bool silent,
                 PassedWaitingListFactory factory = makeList, TraceStore* traces = nullptr)
    {
        filter.connect(&recorder);
        int32_t spaceOptimisation = 0;
        filter.setProperty(SPACEOPT, &spaceOptimisation);
        filter.setProperty(EXPRESSION, truth.get());
        filter.setProperty(SILENT, &silent);
        filter.setProperty(TRACESTORE, traces);
        filter.setProperty(PWLISTFACTORY, reinterpret_cast<void*>(factory));
        filter.setProperty(SYSTEM, system.get());
        filter.initialise();
    }

    // A whole search with a fresh recorder; the discrete states it found.
    std::set<Discrete> searchAll(int order, const char* normalisation)
    {
        recorder.discrete.clear();
        recorder.zones.clear();
        prepare(order, normalisation);
        run();
        search.reset();
        return std::set<Discrete>(recorder.discrete.begin(), recorder.discrete.end());
    }

    void run()
    {
        SymbolicState* initial = system->getInitialState();
        EXPECT_TRUE(search->receive(initial));
        initial->release();
    }

    base::Ref<System> system;
    base::Ref<FilterConfiguration> registry;
    std::unique_ptr<ReachabilityFilter> search;
    StateRecorder recorder;
    TCTLExpressionRef truth{new TCTLExpressionAdaptor(network_test::constant(1))};
};

// ---- a model without clocks: every reachable discrete state once -------------------

class DiscreteSearch : public Search {
protected:
    void SetUp() override
    {
        Search::SetUp();
        registerClocks(0);
        VariableInfo::integers().add("n", 0, 5, 0);
        VariableInfo::integers().add("m", 0, 3, 0);
        system = base::Ref<System>(new System(3));
        auto n = [](PublicState* s) -> int32_t& { return s->getIntegers()[0]; };
        auto m = [](PublicState* s) -> int32_t& { return s->getIntegers()[1]; };
        addProcess(*system, "P", {nullptr},
                   {{0,
                     0,
                     nullptr,
                     {},
                     [n](PublicState* s) { return int32_t(n(s) < 5); },
                     [n](PublicState* s) { return ++n(s); }},
                    {0,
                     0,
                     nullptr,
                     {},
                     [n, m](PublicState* s) { return int32_t(m(s) < 3 && n(s) % 2 == 0); },
                     [m](PublicState* s) { return ++m(s); }},
                    {0,
                     0,
                     nullptr,
                     {},
                     [n](PublicState* s) { return int32_t(n(s) >= 3); },
                     [n](PublicState* s) { return n(s) = 0; }}});
        addProcess(*system, "Q", {nullptr, nullptr},
                   {{0, 1, nullptr, {}, [m](PublicState* s) { return int32_t(m(s) == 3); }},
                    {1, 0, nullptr, {}, nullptr, [m](PublicState* s) { return m(s) = 0; }}});
        system->prepareProcesses();
    }

    // Brute force: the discrete states reachable from (0, 0, 0, 0).
    static std::set<Discrete> reference()
    {
        std::set<Discrete> seen{{0, 0, 0, 0}};
        std::vector<Discrete> work{{0, 0, 0, 0}};
        while (!work.empty()) {
            const Discrete d = work.back();
            work.pop_back();
            const int32_t q = d[1], n = d[2], m = d[3];
            std::vector<Discrete> next;
            if (n < 5) next.push_back({0, q, n + 1, m});
            if (m < 3 && n % 2 == 0) next.push_back({0, q, n, m + 1});
            if (n >= 3) next.push_back({0, q, 0, m});
            if (q == 0 && m == 3) next.push_back({0, 1, n, m});
            if (q == 1) next.push_back({0, 0, n, 0});
            for (const Discrete& s : next) {
                if (seen.insert(s).second) work.push_back(s);
            }
        }
        return seen;
    }
};

TEST_F(DiscreteSearch, EveryOrderReachesEachStateOnce)
{
    const std::set<Discrete> expected = reference();
    for (int order : {0, 1, 2}) {
        recorder.discrete.clear();
        srand48(order);
        prepare(order);
        run();
        EXPECT_EQ(recorder.discrete.size(), expected.size()) << "order " << order;
        const std::set<Discrete> found(recorder.discrete.begin(), recorder.discrete.end());
        EXPECT_EQ(found, expected) << "order " << order;
        // Breadth-first: the initial state first, the states in order of
        // their distance from it.
        EXPECT_EQ(recorder.discrete.front(), (Discrete{0, 0, 0, 0})) << "order " << order;
        EXPECT_EQ(search->getList()->size(), static_cast<int>(expected.size()));
    }
}

TEST_F(DiscreteSearch, AStoredListIsReplayedBeforeTheSearch)
{
    prepare(0);
    run();
    const size_t states = recorder.discrete.size();
    recorder.discrete.clear();
    // The second search finds nothing new: every state comes from the replay.
    run();
    EXPECT_EQ(recorder.discrete.size(), states);
}

TEST_F(DiscreteSearch, StopEndsTheSearchBetweenStates)
{
    prepare(0);
    recorder.stopAfter = 1;
    run();
    EXPECT_EQ(recorder.discrete.size(), 1u) << "stopped on the initial state";
    EXPECT_TRUE(search->isStopped());

    // The next search clears the flag; the replay shows the stored state and
    // stops again at once, before the initial state is offered.
    recorder.discrete.clear();
    run();
    EXPECT_EQ(recorder.discrete.size(), 1u);

    // Stopped after the third state: the successors of the state being
    // explored still reach the list, then the search ends.
    search.reset();
    recorder.discrete.clear();
    prepare(1);
    recorder.stopAfter = 3;
    run();
    EXPECT_GE(recorder.discrete.size(), 3u);
    EXPECT_LT(recorder.discrete.size(), reference().size());
}

TEST_F(DiscreteSearch, MissingStagesAreRefused)
{
    struct Case {
        const char* name;
        const char* removed;  // a stage name removed from the registry
        bool silent;
        bool list;
    };
    const Case cases[] = {
        {"no transition stage", TRANSITION_FILTER, true, true},
        {"no delay stage", DELAY_FILTER, true, true},
        {"no list", nullptr, true, false},
        {"not silent, no sorting and no progress stage", nullptr, false, true},
    };
    for (const Case& c : cases) {
        base::Ref<FilterConfiguration> configuration(createFilterConfiguration());
        if (c.removed != nullptr) configuration->remove(c.removed);
        std::unique_ptr<ReachabilityFilter> filter(createReachabilityFilter(*configuration));
        filter->connect(&recorder);
        bool silent = c.silent;
        filter->setProperty(SILENT, &silent);
        if (c.list) filter->setProperty(PWLISTFACTORY, reinterpret_cast<void*>(&makeList));
        filter->setProperty(SYSTEM, system.get());
        EXPECT_THROW(filter->initialise(), Bug) << c.name;
    }
    // Without initialise nothing runs.
    base::Ref<FilterConfiguration> configuration(createFilterConfiguration());
    std::unique_ptr<ReachabilityFilter> filter(createReachabilityFilter(*configuration));
    SymbolicState* initial = system->getInitialState();
    EXPECT_THROW(filter->receive(initial), Bug);
    initial->release();
}

int madeLists = 0;
PassedWaitingList* countingList()
{
    ++madeLists;
    return makeList();
}

TEST_F(DiscreteSearch, OneListPerSearch)
{
    madeLists = 0;
    prepare(0, NORMALISATION_FILTER, countingList);
    PassedWaitingList* list = search->getList();
    search->setProperty(PWLISTFACTORY, reinterpret_cast<void*>(&countingList));
    EXPECT_EQ(search->getList(), list);
    // One for the search and one for the expansion stage's own list.
    EXPECT_EQ(madeLists, 2);
}

// ---- a model with clocks and difference constraints ---------------------------------

// Clocks x (1), y (2), w (3); integer n in 0..3. All constraints non-strict
// and every clock bounded by invariants, so integer time reaches every
// location and the concrete state space is finite. P's location p3 is
// guarded by x - y >= 6, which p1's invariant x <= 5 makes unreachable; Q's
// location q2 needs y - x >= 4 under y <= 4, reached only where P has just
// reset x at y = 4.
class ClockSearch : public Search {
protected:
    void SetUp() override
    {
        Search::SetUp();
        registerClocks(3);
        VariableInfo::integers().add("n", 0, 3, 0);
        system = base::Ref<System>(new System(8));
        auto n = [](PublicState* s) -> int32_t& { return s->getIntegers()[0]; };
        // P (x): p0 x <= 3, p1 x <= 5, p2 x <= 2, p3 x <= 5.
        addProcess(*system, "P",
                   {formula({upper(1, 3)}), formula({upper(1, 5)}), formula({upper(1, 2)}),
                    formula({upper(1, 5)})},
                   {{0, 1, formula({lower(1, 2)}), {1}},
                    {1,
                     0,
                     formula({difference(1, 2, -2, false)}),
                     {1},
                     nullptr,
                     [n](PublicState* s) { return n(s) = (n(s) + 1) % 4; }},
                    {1, 2, formula({lower(1, 4), lower(3, 3)}), {1}},
                    {2, 0, nullptr, {1}, [n](PublicState* s) { return int32_t(n(s) == 3); }},
                    {1, 3, formula({difference(2, 1, -6, false)}), {}}});
        // Q (y): q0 y <= 4, q1 y <= 3, q2 y <= 4.
        addProcess(*system, "Q",
                   {formula({upper(2, 4)}), formula({upper(2, 3)}), formula({upper(2, 4)})},
                   {{0, 1, formula({lower(2, 3)}), {2}},
                    {1, 0, formula({lower(2, 1), difference(2, 1, -1, false)}), {2}},
                    {0,
                     0,
                     nullptr,
                     {2},
                     [n](PublicState* s) { return int32_t(n(s) >= 2); },
                     [n](PublicState* s) { return --n(s); }},
                    {0, 2, formula({difference(1, 2, -4, false)}), {}}});
        // R (w): r0 w <= 5.
        addProcess(*system, "R", {formula({upper(3, 5)})}, {{0, 0, formula({lower(3, 3)}), {3}}});
        system->prepareProcesses();
    }

    // (p, q, r, n, x, y, w)
    using Concrete = std::array<int32_t, 7>;

    static bool invariants(const Concrete& s)
    {
        static const int32_t px[] = {3, 5, 2, 5};
        static const int32_t qy[] = {4, 3, 4};
        return s[4] <= px[s[0]] && s[5] <= qy[s[1]] && s[6] <= 5;
    }

    static std::set<Concrete> reference()
    {
        std::set<Concrete> seen{{0, 0, 0, 0, 0, 0, 0}};
        std::vector<Concrete> work(seen.begin(), seen.end());
        while (!work.empty()) {
            const Concrete s = work.back();
            work.pop_back();
            std::vector<Concrete> next;
            Concrete d = s;
            ++d[4], ++d[5], ++d[6];
            next.push_back(d);
            const int32_t x = s[4], y = s[5], w = s[6], n = s[3];
            auto move = [&](int process, int target, int clock, int32_t newN) {
                Concrete t = s;
                t[process] = target;
                t[3] = newN;
                if (clock != 0) t[3 + clock] = 0;
                next.push_back(t);
            };
            if (s[0] == 0 && x >= 2) move(0, 1, 1, n);
            if (s[0] == 1 && x - y <= -2) move(0, 0, 1, (n + 1) % 4);
            if (s[0] == 1 && x >= 4 && w >= 3) move(0, 2, 1, n);
            if (s[0] == 2 && n == 3) move(0, 0, 1, n);
            if (s[1] == 0 && y >= 3) move(1, 1, 2, n);
            if (s[1] == 1 && y >= 1 && y - x <= -1) move(1, 0, 2, n);
            if (s[1] == 0 && n >= 2) move(1, 0, 2, n - 1);
            if (w >= 3) move(2, 0, 3, n);
            if (s[0] == 1 && x - y >= 6) move(0, 3, 0, n);
            if (s[1] == 0 && y - x >= 4) move(1, 2, 0, n);
            for (const Concrete& t : next) {
                if (invariants(t) && seen.insert(t).second) work.push_back(t);
            }
        }
        return seen;
    }

    // The symbolic states found cover every concrete state, and their
    // discrete parts are exactly the concrete ones.
    void checkAgainstReference(const char* what)
    {
        const std::set<Concrete> concrete = reference();
        std::set<Discrete> expected;
        for (const Concrete& c : concrete) expected.insert({c[0], c[1], c[2], c[3]});
        const std::set<Discrete> found(recorder.discrete.begin(), recorder.discrete.end());
        EXPECT_EQ(found, expected) << what;

        for (const Concrete& c : concrete) {
            const Discrete d{c[0], c[1], c[2], c[3]};
            const std::vector<int32_t> point{0, 2 * c[4], 2 * c[5], 2 * c[6]};
            bool covered = false;
            for (size_t k = 0; k < recorder.discrete.size() && !covered; ++k) {
                covered = recorder.discrete[k] == d && contains(recorder.zones[k].data(), 4, point);
            }
            EXPECT_TRUE(covered) << what << ": p" << c[0] << " q" << c[1] << " n=" << c[3]
                                 << " x=" << c[4] << " y=" << c[5] << " w=" << c[6];
        }
    }
};

TEST_F(ClockSearch, BreadthAndDepthFirstAgreeWithTheConcreteSemantics)
{
    std::map<int, size_t> counts;
    for (int order : {0, 1, 2}) {
        srand48(order + 11);
        searchAll(order, NORMALISATION_FILTER);
        checkAgainstReference(order == 0 ? "breadth-first" : order == 1 ? "depth-first" : "random");
        counts[order] = recorder.discrete.size();
    }
    // The counts at the sink (new states, some later covered by larger ones).
    RecordProperty("breadth-first", static_cast<int>(counts[0]));
    RecordProperty("depth-first", static_cast<int>(counts[1]));
    EXPECT_GT(counts[0], 0u);
}

TEST_F(ClockSearch, LocationBasedExtrapolationsAgreeToo)
{
    for (const char* name : {LOCAL_NORMALISATION_FILTER, LU_LOCAL_NORMALISATION_FILTER}) {
        searchAll(0, name);
        checkAgainstReference(name);
    }
}

TEST_F(ClockSearch, TheReferenceReachesOnlyPartOfTheLocations)
{
    std::set<std::pair<int32_t, int32_t>> locations;
    for (const Concrete& c : reference()) locations.insert({c[0], c[1]});
    EXPECT_EQ(locations.count({3, 0}) + locations.count({3, 1}) + locations.count({3, 2}), 0u);
    EXPECT_EQ(locations.count({1, 2}), 1u);
}

// y is never reset and only compared with 3: without extrapolation the
// zones of l0 would drift apart forever (x reset every time unit, y - x
// growing); every extrapolation makes the search end with both locations.
class UnboundedSearch : public Search {
protected:
    void SetUp() override
    {
        Search::SetUp();
        registerClocks(2);
        system = base::Ref<System>(new System(2));
        addProcess(*system, "P", {formula({upper(1, 1)}), nullptr},
                   {{0, 0, formula({lower(1, 1)}), {1}}, {0, 1, formula({lower(2, 3)}), {}}});
        system->prepareProcesses();
    }
};

TEST_F(UnboundedSearch, EveryExtrapolationEndsTheSearch)
{
    for (const char* name :
         {NORMALISATION_FILTER, LOCAL_NORMALISATION_FILTER, LU_LOCAL_NORMALISATION_FILTER}) {
        for (int order : {0, 1}) {
            EXPECT_EQ(searchAll(order, name), (std::set<Discrete>{{0}, {1}}))
                << name << " order " << order;
            EXPECT_LE(recorder.discrete.size(), 12u) << name << " order " << order;
        }
    }
}

// ---- random networks comparing clock differences ---------------------------------

// The difference-constraint extrapolation in its plain form: every zone is
// cut along every recorded constraint it lies on both sides of, over all
// clocks, before BasicNormFilter. What a search reaches with it is what the
// splitting stage, which cuts only where the extrapolation could cross a
// constraint, must reach too.
class FullCutNormalisation : public pipeline::CompoundFilter<SuccessorPair, SuccessorPair> {
public:
    void setProperty(const char* key, void* value) override
    {
        if (key == SYSTEM) system.reset(static_cast<System*>(value));
    }
    using pipeline::Generator<SuccessorPair>::connect;
    void connect(pipeline::Sink<SuccessorPair>* downstream) override { sink = downstream; }
    void initialise() override
    {
        NormalisationInfo info = resizedInfo(NormalisationInfo());
        system->accept(info);
        basic.reset(new BasicNormFilter(info, sink));
        entry = basic.get();
        for (const DifferenceConstraint& c : info.differenceConstraints) {
            cuts.emplace_back(new OneConstraintSplit(c, entry));
            entry = cuts.back().get();
        }
    }
    bool receive(SuccessorPair* pair) override { return entry->receive(pair); }

private:
    base::Ref<System> system;
    std::unique_ptr<BasicNormFilter> basic;
    std::vector<std::unique_ptr<OneConstraintSplit>> cuts;
    pipeline::Sink<SuccessorPair>* entry = nullptr;
};

const char FULL_CUT_NORMALISATION[] = "full-cut-normalisation";

pipeline::Connectable* makeFullCutNormalisation() { return new FullCutNormalisation(); }

class RandomDifferenceSearch : public Search {};

// Random networks of two processes over three clocks whose guards and
// invariants compare clock differences, some clocks compared with no
// constant of their own and none bounded everywhere: breadth- and
// depth-first, the search finds the same locations with the splitting
// stage as with every zone cut along every constraint.
TEST_F(RandomDifferenceSearch, LocationsAgreeWithCuttingEverywhere)
{
    registerClocks(3);
    std::mt19937 random(11);
    auto pick = [&random](int n) { return static_cast<int32_t>(random() % n); };
    // x_i - x_j <= c (or < c) for two different clocks, c in [-4, 4].
    auto differenceOf = [&pick]() {
        const int32_t i = 1 + pick(3), j = 1 + (i + pick(2)) % 3;
        return difference(i, j, pick(9) - 4, pick(2) == 0);
    };
    auto conjunction = [](const std::vector<ClockConstraint>& constraints) {
        base::Ref<ClockExpr> node(new ClockExpr(constraints.front()));
        node->addConstraints(
            std::vector<ClockConstraint>(constraints.begin() + 1, constraints.end()));
        return TCTLExpressionRef(node.get());
    };
    int cutsDiffer = 0;
    for (int round = 0; round < 30; ++round) {
        system = base::Ref<System>(new System(6));
        for (const char* name : {"P", "Q"}) {
            std::vector<TCTLExpressionRef> invariants{nullptr};
            for (int l = 1; l < 3; ++l) {
                invariants.push_back(pick(2) == 0 ? TCTLExpressionRef()
                                                  : conjunction({upper(1 + pick(3), 3 + pick(6))}));
            }
            std::vector<EdgeSpec> edges;
            for (int k = 0; k < 4; ++k) {
                std::vector<ClockConstraint> guard{differenceOf()};
                if (pick(2) == 0) guard.push_back(lower(1 + pick(3), pick(5)));
                std::vector<int32_t> resets;
                for (int32_t clock = 1; clock <= 3; ++clock) {
                    if (pick(3) == 0) resets.push_back(clock);
                }
                edges.push_back({pick(3), pick(3), conjunction(guard), resets});
            }
            addProcess(*system, name, invariants, edges);
        }
        system->prepareProcesses();
        for (int order : {0, 1}) {
            const std::set<Discrete> split = searchAll(order, NORMALISATION_FILTER);
            const size_t splitStates = recorder.discrete.size();
            registryFactory = makeFullCutNormalisation;
            const std::set<Discrete> full = searchAll(order, FULL_CUT_NORMALISATION);
            registryFactory = nullptr;
            EXPECT_EQ(split, full) << "round " << round << " order " << order;
            cutsDiffer += splitStates != recorder.discrete.size();
        }
        search.reset();
        system.reset();
    }
    // The rounds reach zones the stage hands on whole.
    EXPECT_GT(cutsDiffer, 5) << cutsDiffer;
}

// x (1), y (2), z (3): l0 (x <= 3) resets y into l1 (y <= 3, z <= 4), which
// resets z into l2, so that in l2 x - y and y - z lie in [0, 3] but x - z
// stays within 4. l3 needs x - y > 2 and y - z > 2 together, that is
// x - z > 4: never. The extrapolation in l2 drops x - z <= 4 (beyond x's
// constant 3), so only the cuts along the two differences keep l3 out, in
// either search order and with every zone cut as well.
TEST_F(RandomDifferenceSearch, CutsKeepOutWhatNoValuationReaches)
{
    registerClocks(3);
    system = base::Ref<System>(new System(4));
    addProcess(*system, "P",
               {formula({upper(1, 3)}), formula({upper(2, 3), upper(3, 4)}), nullptr, nullptr},
               {{0, 1, nullptr, {2}},
                {1, 2, nullptr, {3}},
                {2, 3, formula({difference(2, 1, -2, true), difference(3, 2, -2, true)}), {}}});
    system->prepareProcesses();
    for (int order : {0, 1}) {
        EXPECT_EQ(searchAll(order, NORMALISATION_FILTER), (std::set<Discrete>{{0}, {1}, {2}}))
            << "order " << order;
        registryFactory = makeFullCutNormalisation;
        EXPECT_EQ(searchAll(order, FULL_CUT_NORMALISATION), (std::set<Discrete>{{0}, {1}, {2}}))
            << "order " << order;
        registryFactory = nullptr;
    }
}

// Fischer's protocol with three processes: every extrapolation finds the
// same discrete states, each process reaches its critical location, and
// never two at once (the extrapolations add no location that the exact
// semantics does not reach).
class FischerSearch : public Search {
protected:
    void SetUp() override
    {
        Search::SetUp();
        system = fischer(3);
    }
};

TEST_F(FischerSearch, ExtrapolationsAgreeAndKeepMutualExclusion)
{
    std::set<Discrete> first;
    for (const char* name :
         {NORMALISATION_FILTER, LOCAL_NORMALISATION_FILTER, LU_LOCAL_NORMALISATION_FILTER}) {
        for (int order : {0, 1}) {
            const std::set<Discrete> found = searchAll(order, name);
            std::set<int32_t> critical;
            for (const Discrete& d : found) {
                int inside = 0;
                for (int p = 0; p < 3; ++p) {
                    if (d[p] == 3) {
                        ++inside;
                        critical.insert(p);
                    }
                }
                EXPECT_LE(inside, 1) << name << " order " << order;
            }
            EXPECT_EQ(critical.size(), 3u) << name << " order " << order;
            if (first.empty()) first = found;
            EXPECT_EQ(found, first) << name << " order " << order;
        }
    }
}

// A progress stage that counts the states it passes on.
int progressCount = 0;
class CountingProgress : public pipeline::AbstractFilter<SymbolicState, SymbolicState> {
public:
    bool receive(SymbolicState* state) override
    {
        ++progressCount;
        return sink->receive(state);
    }
};

pipeline::Connectable* makeProgress() { return new CountingProgress(); }

TEST_F(DiscreteSearch, TheProgressStageSeesEveryExploredStateUnlessSilent)
{
    const size_t reachable = reference().size();
    struct Case {
        const char* name;
        bool silent;
        bool sorting;
        size_t expected;
    };
    const Case cases[] = {
        {"silent: in the collection, not in the chain", true, false, 0},
        {"not silent: the entry stage", false, false, reachable},
        {"not silent, sorting: behind the observer", false, true, reachable},
    };
    for (const Case& c : cases) {
        progressCount = 0;
        recorder.discrete.clear();
        base::Ref<FilterConfiguration> configuration(createFilterConfiguration());
        configuration->setFactory(PROGRESS_FILTER, makeProgress);
        if (c.sorting) configuration->setFactory(SORTING_FILTER, makeRandomSorting);
        listOrder = 1;
        std::unique_ptr<ReachabilityFilter> filter(createReachabilityFilter(*configuration));
        publish(*filter, c.silent);
        SymbolicState* initial = system->getInitialState();
        filter->receive(initial);
        initial->release();
        EXPECT_EQ(static_cast<size_t>(progressCount), c.expected) << c.name;
        EXPECT_EQ(recorder.discrete.size(), reachable) << c.name;
    }
}

TEST_F(DiscreteSearch, WithATraceStoreEveryNewSuccessorIsRecorded)
{
    const size_t reachable = reference().size();
    for (bool withStore : {false, true}) {
        base::Ref<MemoryTraceStore> traces(new MemoryTraceStore());
        recorder.discrete.clear();
        recorder.traceIndices.clear();
        base::Ref<FilterConfiguration> configuration(createFilterConfiguration());
        listOrder = 0;
        std::unique_ptr<ReachabilityFilter> filter(createReachabilityFilter(*configuration));
        publish(*filter, true, makeList, withStore ? traces.get() : nullptr);
        SymbolicState* initial = system->getInitialState();
        filter->receive(initial);
        initial->release();
        ASSERT_EQ(recorder.discrete.size(), reachable);
        // The initial state enters through the delay stage, behind the
        // trace-store stage; every successor the list accepted has an entry.
        EXPECT_EQ(recorder.traceIndices.front(), -1);
        EXPECT_EQ(traces->size(), withStore ? reachable - 1 : 0u);
        std::set<int32_t> indices(recorder.traceIndices.begin() + 1, recorder.traceIndices.end());
        EXPECT_EQ(indices.size(), withStore ? reachable - 1 : 1u);
        EXPECT_EQ(*indices.begin(), withStore ? 0 : -1);
    }
}

}  // namespace

}  // namespace reachability_test
