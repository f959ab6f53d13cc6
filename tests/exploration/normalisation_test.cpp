// Active clocks, splitting along difference constraints, and the global and
// per-location extrapolations, on hand-built networks.
#include <algorithm>
#include <random>
#include <vector>

#include "clock_network.h"
#include "one_constraint_split.h"
#include "exploration/active_clocks.h"
#include "exploration/location_normalisation.h"
#include "exploration/normalisation.h"
#include "exploration/search_keys.h"
#include "states/errors.h"
#include "states/symbolic_state.h"
#include "storage/propertykeys.h"
#include "zones/federation.h"

namespace normalisation_test {

namespace {

using namespace clock_network;

constexpr int32_t none = NormalisationInfo::noClockConstant;

// Keeps a copy of every zone it receives and gives the states back.
class ZoneCollector : public pipeline::Sink<SuccessorPair> {
public:
    explicit ZoneCollector(bool answer = true) : answer(answer) {}
    bool receive(SuccessorPair* pair) override
    {
        const ZoneBlock* zone = pair->first->getZone();
        const raw_t* m = zone->getMatrix();
        zones.emplace_back(m, m + zone->getDimension() * zone->getDimension());
        pair->first->release();
        return answer;
    }
    bool answer;
    std::vector<std::vector<raw_t>> zones;
};

class Normalisation : public ClockNetworkTest {
protected:
    void TearDown() override
    {
        system.reset();
        ClockNetworkTest::TearDown();
    }

    // A state of the system in the given locations whose zone is the
    // initial zone narrowed by the constraints (i, j, raw bound).
    SymbolicState* state(std::initializer_list<int> locations,
                         std::initializer_list<DbmConstraint> constraints)
    {
        SymbolicState* s = system->allocateState();
        uint32_t p = 0;
        for (int l : locations) s->setLocation(p, system->getProcess(p)->getLocation(l)), ++p;
        const uint32_t dim = s->getZone()->getDimension();
        dbmInit(s->getZone()->getMatrix(), dim);
        for (const DbmConstraint& c : constraints) {
            EXPECT_TRUE(dbmConstrain(s->getZone()->getMatrix(), dim, c.i, c.j, c.bound));
        }
        s->setTraceIndex(-1);
        return s;
    }

    static std::vector<raw_t> zoneOf(SymbolicState* s)
    {
        const raw_t* m = s->getZone()->getMatrix();
        const uint32_t dim = s->getZone()->getDimension();
        return std::vector<raw_t>(m, m + dim * dim);
    }

    base::Ref<System> system;
};

DbmConstraint atMost(uint32_t clock, int32_t c) { return {clock, 0, dbmRawLe(c)}; }
DbmConstraint atLeast(uint32_t clock, int32_t c) { return {0, clock, dbmRawLe(-c)}; }

// ---- active clocks -------------------------------------------------------------

TEST_F(Normalisation, ActiveClocksFollowGuardsBackwardsUntilAReset)
{
    // x1: l0's invariant, reset on the way into l1. x2: guard of l2 -> l3,
    // two edges after l0. x3: the property's. x4: used nowhere.
    registerClocks(4);
    system = base::Ref<System>(new System(4));
    addProcess(*system, "P", {formula({upper(1, 5)}), nullptr, nullptr, nullptr},
               {{0, 1, nullptr, {1}}, {1, 2, nullptr, {}}, {2, 3, formula({lower(2, 3)}), {}}});
    system->prepareProcesses();

    NormalisationInfo property;
    formula({upper(3, 7)})->accept(static_cast<TCTLVisitor&>(property));
    ActiveClockReductionFilter* filter = createActiveClockReductionFilter();
    std::unique_ptr<ActiveClockReductionFilter> owner(filter);
    filter->setProperty(SYSTEM, system.get());
    filter->setProperty(EXPRESSION_INFO, &property);
    filter->initialise();

    // The reference clock counts as compared everywhere (its constant is 0).
    const std::vector<std::vector<uint32_t>> expected = {
        {0, 1, 2, 3}, {0, 2, 3}, {0, 2, 3}, {0, 3}};
    for (uint32_t l = 0; l < 4; ++l) {
        EXPECT_EQ(filter->getActiveClocks(l), expected[l]) << "location " << l;
    }

    // In l1 the zone loses x1 and x4 (only x >= 0 is left of them) and
    // keeps x2 and x3; the hidden clock x4 is kept when it exists.
    for (int32_t hidden : {-1, 4}) {
        hiddenClockIndex = hidden;
        ZoneCollector collector;
        filter->connect(&collector);
        SymbolicState* s =
            state({1}, {atMost(1, 1), atMost(2, 2), atMost(3, 3), atMost(4, 4), atLeast(4, 4)});
        SuccessorPair pair(s, ConstEdgeArray());
        EXPECT_TRUE(filter->receive(&pair));
        ASSERT_EQ(collector.zones.size(), 1u);
        const std::vector<raw_t>& z = collector.zones[0];
        EXPECT_EQ(z[1 * 5 + 0], dbmInfinity) << "x1 freed";
        EXPECT_EQ(z[2 * 5 + 0], dbmRawLe(2)) << "x2 kept";
        EXPECT_EQ(z[3 * 5 + 0], dbmRawLe(3)) << "x3 kept";
        EXPECT_EQ(z[4 * 5 + 0], hidden < 0 ? dbmInfinity : dbmRawLe(4)) << "hidden " << hidden;
        EXPECT_EQ(z[0 * 5 + 4], hidden < 0 ? dbmLeZero : dbmRawLe(-4)) << "hidden " << hidden;
    }
}

TEST_F(Normalisation, WithoutClocksNothingIsFreed)
{
    system = base::Ref<System>(new System(1));
    addProcess(*system, "P", {nullptr}, {});
    system->prepareProcesses();
    ActiveClockReductionFilter filter;
    filter.setProperty(SYSTEM, system.get());
    filter.initialise();
    ZoneCollector collector;
    filter.connect(&collector);
    SuccessorPair pair(state({0}, {}), ConstEdgeArray());
    EXPECT_TRUE(filter.receive(&pair));
    EXPECT_EQ(collector.zones.size(), 1u);
}

// ---- splitting and the global extrapolation --------------------------------------

class NormalisationChain : public Normalisation {
protected:
    // One process, one location l0 with a self-loop guarded by the formula;
    // clocks x1 and x2.
    void build(TCTLExpressionRef guard)
    {
        registerClocks(2);
        system = base::Ref<System>(new System(1));
        addProcess(*system, "P", {nullptr}, {{0, 0, guard, {}}});
        system->prepareProcesses();
        filter.reset(createNormalisationFilter());
        filter->setProperty(SYSTEM, system.get());
        filter->connect(&collector);
        filter->initialise();
    }

    ZoneCollector collector;
    std::unique_ptr<NormalisationFilter> filter;
};

TEST_F(NormalisationChain, SplitThenExtrapolateKeepsEachSideExact)
{
    // Guard x1 - x2 <= 3 and x2 >= 5: the triple (1, 2, 7), constants 3 and 5.
    build(formula({difference(1, 2, 3, false), lower(2, 5)}));

    // x1 in [20, 30], x2 in [15, 20], x1 - x2 in [0, 10]: on both sides.
    SymbolicState* s = state({0}, {atLeast(1, 20),
                                   atMost(1, 30),
                                   atLeast(2, 15),
                                   atMost(2, 20),
                                   {1, 2, dbmRawLe(10)},
                                   {2, 1, dbmRawLe(0)}});
    const std::vector<raw_t> input = zoneOf(s);
    SuccessorPair pair(s, ConstEdgeArray());
    EXPECT_TRUE(filter->receive(&pair));
    ASSERT_EQ(collector.zones.size(), 2u);
    const std::vector<raw_t>& inside = collector.zones[0];
    const std::vector<raw_t>& outside = collector.zones[1];
    // The part inside x1 - x2 <= 3 first, the complement x2 - x1 < -3 next;
    // the extrapolation did not let either cross the constraint again.
    EXPECT_EQ(inside[1 * 3 + 2], dbmRawLe(3));
    EXPECT_EQ(outside[2 * 3 + 1], dbmRawLt(-3));
    // Both were extrapolated: the lower bounds beyond 3 and 5 are relaxed,
    // the upper bounds gone.
    // (x1 > 3 after the extrapolation, closed through x2 <= x1 to x1 > 5.)
    EXPECT_EQ(inside[0 * 3 + 1], dbmRawLt(-5));
    EXPECT_EQ(inside[0 * 3 + 2], dbmRawLt(-5));
    EXPECT_EQ(inside[1 * 3 + 0], dbmInfinity);
    EXPECT_EQ(outside[0 * 3 + 2], dbmRawLt(-5));

    // Nothing is lost: every point of the input lies in one of the outputs.
    for (int32_t x1 = 38; x1 <= 62; ++x1) {
        for (int32_t x2 = 28; x2 <= 42; ++x2) {
            const std::vector<int32_t> point{0, x1, x2};
            if (!contains(input.data(), 3, point)) continue;
            EXPECT_TRUE(contains(inside.data(), 3, point) || contains(outside.data(), 3, point))
                << x1 / 2.0 << " " << x2 / 2.0;
        }
    }
}

TEST_F(NormalisationChain, ZoneOnOneSidePassesTheSplitUnchanged)
{
    build(formula({difference(1, 2, 3, false)}));
    for (bool answer : {true, false}) {
        collector.answer = answer;
        collector.zones.clear();
        // x1 - x2 = 2 exactly, both clocks large: inside the constraint; the
        // extrapolation would drop x1 - x2 <= 2 and takes back only <= 3.
        SuccessorPair pair(state({0}, {atLeast(1, 52), {1, 2, dbmRawLe(2)}, {2, 1, dbmRawLe(-2)}}),
                           ConstEdgeArray());
        EXPECT_EQ(filter->receive(&pair), answer);
        ASSERT_EQ(collector.zones.size(), 1u);
        EXPECT_EQ(collector.zones[0][1 * 3 + 2], dbmRawLe(3));
    }
}

TEST_F(NormalisationChain, AFreedClockIsNotCut)
{
    // l0 -> l1 resets x2, which only l1's guard x1 - x2 <= c compares, for
    // c = -3 and 3: x2 is freed in l0, kept in l1.
    registerClocks(2);
    system = base::Ref<System>(new System(2));
    addProcess(*system, "P", {nullptr, nullptr},
               {{0, 1, nullptr, {2}},
                {1, 1, formula({difference(1, 2, -3, false)}), {}},
                {1, 1, formula({difference(1, 2, 3, false)}), {}}});
    system->prepareProcesses();
    filter.reset(createNormalisationFilter());
    filter->setProperty(SYSTEM, system.get());
    filter->connect(&collector);
    filter->initialise();

    // x1 in [0, 2], x2 in [0, 10]: in l1 the zone is cut at x1 - x2 = -3
    // (x1 - x2 <= 3 holds throughout); in l0, where x2 is free, it is not.
    for (int l : {0, 1}) {
        collector.zones.clear();
        SuccessorPair pair(state({l}, {atMost(1, 2), atMost(2, 10)}), ConstEdgeArray());
        filter->receive(&pair);
        ASSERT_EQ(collector.zones.size(), l == 0 ? 1u : 2u) << "location " << l;
        if (l == 0) {
            EXPECT_EQ(collector.zones[0][2 * 3 + 0], dbmInfinity) << "x2 freed";
        }
    }
}

TEST_F(NormalisationChain, NoDifferenceConstraintsMeansNoSplitStage)
{
    build(formula({upper(1, 4), lower(2, 2)}));
    // The chain: active clocks -> BasicNormFilter.
    auto* active = dynamic_cast<ActiveClockReductionFilter*>(filter->getEntry());
    ASSERT_NE(active, nullptr);
    auto* basic = dynamic_cast<BasicNormFilter*>(active->getSink());
    ASSERT_NE(basic, nullptr);
    EXPECT_EQ(basic->getMaxBounds(), (std::vector<int32_t>{0, 4, 2}));
    EXPECT_EQ(basic->getSink(), &collector);

    // A connect after initialise does not reach the chain.
    ZoneCollector other;
    filter->connect(&other);
    SuccessorPair pair(state({0}, {atLeast(1, 9)}), ConstEdgeArray());
    filter->receive(&pair);
    EXPECT_EQ(collector.zones.size(), 1u);
    EXPECT_TRUE(other.zones.empty());
}

TEST_F(NormalisationChain, ReceiveBeforeInitialiseIsABug)
{
    registerClocks(1);
    NormalisationFilter unready;
    EXPECT_THROW(unready.initialise(), Bug);
    SuccessorPair pair(nullptr, ConstEdgeArray());
    EXPECT_THROW(unready.receive(&pair), Bug);
}

// The union of a list of zones, for exact comparisons of what lists cover.
FederationRef unionOf(const std::vector<std::vector<raw_t>>& zones, uint32_t dim)
{
    FederationRef all(dim);
    for (const std::vector<raw_t>& z : zones) Federation::addMatrix(all.get(), z.data());
    return all;
}

// Random zones through the splitting stage and BasicNormFilter, against a
// chain of one-constraint cuts (which cuts along every constraint the zone
// lies on both sides of): the outputs cover exactly what the chain's
// outputs cover, in no more zones; a zone that the extrapolation leaves as
// it is (no clock free of constants) comes out whole and unchanged; every
// point of the input (on a grid of half units) lies in some output. Some
// rounds leave clocks without a constant of their own, which the
// extrapolation frees.
TEST_F(Normalisation, SplitAndExtrapolateLoseNoPoint)
{
    registerClocks(3);
    system = base::Ref<System>(new System(0));
    std::mt19937 random(7);
    const uint32_t dim = 4;
    int coarser = 0, withFreeClocks = 0;
    for (int round = 0; round < 400; ++round) {
        // Odd rounds: differences x1 - x3 and x2 - x3 with positive
        // constants and others between x1 and x2, which leave x3 without a
        // constant of its own (unless it gets an upper bound below).
        const bool someFree = round % 2 == 1;
        NormalisationInfo info;
        for (int k = 0; k < 6; ++k) {
            int32_t i = 1 + random() % 3, j = 1 + (i + random() % 2) % 3;
            int32_t c = static_cast<int32_t>(random() % 7) - 3;
            if (someFree && k % 2 == 0) {
                i = 1 + k / 2 % 2, j = 3, c = 1 + c + 3;
            } else if (someFree) {
                i = 1 + random() % 2, j = 3 - i;
            }
            formula({difference(i, j, c, random() % 2 == 0)})
                ->accept(static_cast<TCTLVisitor&>(info));
        }
        for (int32_t clock = 1; clock <= 3; ++clock) {
            if (someFree && random() % 2 == 0) continue;
            formula({upper(clock, static_cast<int32_t>(random() % 6))})
                ->accept(static_cast<TCTLVisitor&>(info));
        }
        ZoneCollector collector, plainCollector;
        BasicNormFilter basic(info, &collector), plainBasic(info, &plainCollector);
        DifferenceSplitFilter split(info, nullptr, &basic);
        std::vector<std::unique_ptr<OneConstraintSplit>> plain;
        pipeline::Sink<SuccessorPair>* plainEntry = &plainBasic;
        for (const DifferenceConstraint& c : info.differenceConstraints) {
            plain.emplace_back(new OneConstraintSplit(c, plainEntry));
            plainEntry = plain.back().get();
        }
        const std::vector<int32_t>& bounds = basic.getMaxBounds();
        const bool anyFree = std::find(bounds.begin(), bounds.end(), none) != bounds.end();
        withFreeClocks += anyFree;

        SymbolicState* s = system->allocateState();
        raw_t* m = s->getZone()->getMatrix();
        dbmInit(m, dim);
        for (int k = 0; k < 4; ++k) {
            const uint32_t i = random() % dim, j = (i + 1 + random() % (dim - 1)) % dim;
            const raw_t bound = static_cast<raw_t>(random() % 24) - (i == 0 ? 20 : 4);
            raw_t saved[16];
            std::copy(m, m + 16, saved);
            if (!dbmConstrain(m, dim, i, j, bound)) std::copy(saved, saved + 16, m);
        }
        const std::vector<raw_t> input(m, m + 16);
        std::vector<raw_t> extrapolated = input;
        const bool changes = dbmExtrapolateMax(extrapolated.data(), dim, bounds.data()) ||
                             extrapolated != input;
        SuccessorPair plainPair(s->clone(), ConstEdgeArray());
        plainEntry->receive(&plainPair);
        SuccessorPair pair(s, ConstEdgeArray());
        split.receive(&pair);

        ASSERT_LE(collector.zones.size(), plainCollector.zones.size()) << "round " << round;
        if (!anyFree && !changes) {
            EXPECT_EQ(collector.zones, std::vector<std::vector<raw_t>>{input}) << "round " << round;
        }
        coarser += collector.zones.size() < plainCollector.zones.size();
        EXPECT_EQ(Federation::relation(unionOf(collector.zones, dim).get(),
                                       unionOf(plainCollector.zones, dim).get()),
                  3u)
            << "round " << round;

        std::vector<int32_t> point(dim, 0);
        for (point[1] = 0; point[1] <= 16; ++point[1]) {
            for (point[2] = 0; point[2] <= 16; ++point[2]) {
                for (point[3] = 0; point[3] <= 16; ++point[3]) {
                    if (!contains(input.data(), dim, point)) continue;
                    bool covered = false;
                    for (const std::vector<raw_t>& z : collector.zones) {
                        covered = covered || contains(z.data(), dim, point);
                    }
                    ASSERT_TRUE(covered) << "round " << round;
                }
            }
        }
    }
    // The rounds reach both kinds of zones the stage hands on whole.
    EXPECT_GT(coarser, 40) << coarser;
    EXPECT_GT(withFreeClocks, 50) << withFreeClocks;
}

// Where the stage cuts and where it hands a zone on whole, over x1, x2, x3.
// A zone is handed on whole when the extrapolation changes none of its
// bounds between clocks that have constants; a clock without one (freed by
// the extrapolation) is always cut along.
TEST_F(Normalisation, SplitCutsOnlyWhereTheExtrapolationWouldCross)
{
    registerClocks(3);
    system = base::Ref<System>(new System(0));
    struct Case {
        const char* name;
        std::vector<ClockConstraint> constants;
        std::vector<DbmConstraint> zone;
        size_t parts;
        bool unchanged;                // the one part is the zone itself
        std::vector<int32_t> outside;  // a valuation (doubled) that no part may hold
    };
    const Case cases[] = {
        {"every bound within the constants: whole and exact",
         {difference(1, 2, 1, false), upper(1, 3), upper(2, 3), upper(3, 3)},
         {atMost(1, 3), atMost(2, 3), atMost(3, 3)},
         1,
         true,
         {}},
        {"x1 beyond its constant: cut, as along every constraint",
         {difference(1, 2, 1, false), upper(1, 3), upper(2, 3), upper(3, 3)},
         {atMost(1, 10), atMost(2, 3), atMost(3, 3)},
         2,
         false,
         {}},
        {"x2 has no constant: the extrapolation frees it, so cut",
         {difference(1, 2, 1, false), upper(1, 3), upper(3, 3)},
         {atMost(1, 3), atMost(2, 3), atMost(3, 3)},
         2,
         false,
         {}},
        {"only x3 without a constant, and unrelated: whole",
         {difference(1, 2, 1, false), upper(1, 3), upper(2, 3)},
         {atMost(1, 3), atMost(2, 3), atMost(3, 3)},
         1,
         false,
         {}},
        // x1 - x2 and x2 - x3 within [0, 3], x1 - x3 within [0, 4]: the
        // extrapolation drops x1 - x3 <= 4 (beyond x1's 3), which would let
        // x1 - x2 > 2 and x2 - x3 > 2 hold together, as no valuation of the
        // zone does (x1 = 5.5, x2 = 2.5, x3 = 0): cut, into the three cells
        // that exist.
        {"a dropped bound between other clocks: cut",
         {difference(1, 2, 2, false), difference(2, 3, 2, false), upper(1, 3), upper(2, 3),
          upper(3, 3)},
         {{1, 2, dbmRawLe(3)},
          {2, 1, dbmLeZero},
          {2, 3, dbmRawLe(3)},
          {3, 2, dbmLeZero},
          {1, 3, dbmRawLe(4)}},
         3,
         false,
         {0, 11, 5, 0}},
    };
    for (const Case& c : cases) {
        NormalisationInfo info;
        for (const ClockConstraint& k : c.constants) {
            formula({k})->accept(static_cast<TCTLVisitor&>(info));
        }
        ZoneCollector collector;
        BasicNormFilter basic(info, &collector);
        DifferenceSplitFilter split(info, nullptr, &basic);
        SymbolicState* s = system->allocateState();
        dbmInit(s->getZone()->getMatrix(), 4);
        for (const DbmConstraint& d : c.zone) {
            ASSERT_TRUE(dbmConstrain(s->getZone()->getMatrix(), 4, d.i, d.j, d.bound)) << c.name;
        }
        const std::vector<raw_t> input = zoneOf(s);
        SuccessorPair pair(s, ConstEdgeArray());
        split.receive(&pair);
        ASSERT_EQ(collector.zones.size(), c.parts) << c.name;
        if (c.unchanged) {
            EXPECT_EQ(collector.zones[0], input) << c.name;
        }
        for (const std::vector<raw_t>& z : collector.zones) {
            EXPECT_TRUE(c.outside.empty() || !contains(z.data(), 4, c.outside)) << c.name;
        }
    }
}

// A zone cut into as many parts as the limit allows is handed on whole in
// its parts; one more and the state is refused before any part is made:
// x1 - x2 in [0, n] against x1 - x2 <= k for k = 0 .. n - 1 gives n + 1
// parts (x2 has no constant of its own, so every one of them is cut). The
// refused state goes back to the pool.
TEST_F(Normalisation, SplitRefusesAStateBeyondItsPartLimit)
{
    registerClocks(2);
    system = base::Ref<System>(new System(0));
    const int32_t limit = static_cast<int32_t>(maxDifferenceSplitParts);
    for (int32_t n : {limit - 1, limit}) {
        NormalisationInfo info;
        formula({upper(1, n + 1)})->accept(static_cast<TCTLVisitor&>(info));
        for (int32_t k = 0; k < n; ++k) info.differenceConstraints.insert({1, 2, dbmRawLe(k)});
        ZoneCollector collector;
        BasicNormFilter basic(info, &collector);
        DifferenceSplitFilter split(info, nullptr, &basic);
        SuccessorPair pair(state({}, {{1, 2, dbmRawLe(n)}, {2, 1, dbmLeZero}}), ConstEdgeArray());
        const size_t pooled = system->pooledStates();
        if (n < limit) {
            EXPECT_TRUE(split.receive(&pair));
            EXPECT_EQ(collector.zones.size(), maxDifferenceSplitParts);
            continue;
        }
        try {
            split.receive(&pair);
            ADD_FAILURE() << "no refusal";
        } catch (const PieceLimitExceeded& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Clock difference split cuts a state into more than 131072 zones");
        }
        EXPECT_TRUE(collector.zones.empty());
        EXPECT_EQ(system->pooledStates(), pooled + 1) << "the refused state is released";
    }
}

// ---- per-location constants ------------------------------------------------------

class LocationConstants : public Normalisation {
protected:
    template <typename Filter>
    void initialise(Filter& filter, const NormalisationInfo* property = nullptr)
    {
        system->prepareProcesses();
        filter.setProperty(SYSTEM, system.get());
        if (property != nullptr)
            filter.setProperty(EXPRESSION_INFO, const_cast<NormalisationInfo*>(property));
        filter.initialise();
    }
};

TEST_F(LocationConstants, ConstantsTravelBackwardsUntilAReset)
{
    struct Case {
        const char* name;
        std::vector<int32_t> resets;  // of the edge l0 -> l1
        int32_t expectedAtL0;         // constant of x1 at l0
    };
    const Case cases[] = {
        {"no reset: l0 needs l1's invariant x1 <= 5", {}, 5},
        {"x1 reset on the edge: l0 keeps only its own (none)", {1}, none},
    };
    for (const Case& c : cases) {
        ClockInfo::clear();
        registerClocks(1);
        system = base::Ref<System>(new System(2));
        addProcess(*system, "P", {nullptr, formula({upper(1, 5)})}, {{0, 1, nullptr, c.resets}});
        LocalNormalisationFilter local;
        initialise(local);
        EXPECT_EQ(local.getBounds(system->getProcess(0)->getLocation(0))[1], c.expectedAtL0)
            << c.name;
        EXPECT_EQ(local.getBounds(system->getProcess(0)->getLocation(1))[1], 5) << c.name;

        LULocalNormalisationFilter lu;
        initialise(lu);
        const auto& records = lu.getBounds(system->getProcess(0)->getLocation(0));
        EXPECT_EQ(records.size(), c.resets.empty() ? 1u : 0u) << c.name;
        if (!records.empty()) {
            EXPECT_EQ(records[0].clock, 1);
            EXPECT_EQ(records[0].lower, none);
            EXPECT_EQ(records[0].upper, 5);
        }
    }
}

TEST_F(LocationConstants, CyclesAreEqualised)
{
    registerClocks(1);
    system = base::Ref<System>(new System(3));
    addProcess(*system, "P", {nullptr, nullptr, formula({lower(1, 9)})},
               {{0, 1, formula({upper(1, 2)}), {}}, {1, 0, nullptr, {}}, {1, 2, nullptr, {}}});
    LocalNormalisationFilter local;
    initialise(local);
    for (int l = 0; l < 2; ++l) {
        EXPECT_EQ(local.getBounds(system->getProcess(0)->getLocation(l))[1], 9) << l;
    }
    LULocalNormalisationFilter lu;
    initialise(lu);
    for (int l = 0; l < 2; ++l) {
        const auto& records = lu.getBounds(system->getProcess(0)->getLocation(l));
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].lower, 9) << l;
        EXPECT_EQ(records[0].upper, 2) << l;
    }
}

TEST_F(LocationConstants, AStateUsesTheLargestConstantOfItsLocations)
{
    // Process P is in a location with constant 3 for x1, Q in one with 7;
    // x2 is mentioned nowhere and loses every constraint.
    registerClocks(2);
    system = base::Ref<System>(new System(2));
    addProcess(*system, "P", {formula({upper(1, 3)})}, {});
    addProcess(*system, "Q", {formula({upper(1, 7)})}, {});
    LocalNormalisationFilter local;
    initialise(local);
    LULocalNormalisationFilter lu;
    bool separate = false;
    lu.setProperty(EXTRAPOLATE_LU, &separate);
    initialise(lu);

    for (SuccessorPairFilter* filter :
         {static_cast<SuccessorPairFilter*>(&local), static_cast<SuccessorPairFilter*>(&lu)}) {
        ZoneCollector collector;
        filter->connect(&collector);
        SuccessorPair pair(
            state({0, 0}, {atLeast(1, 8), atMost(1, 9), atLeast(2, 4), atMost(2, 6)}),
            ConstEdgeArray());
        EXPECT_TRUE(filter->receive(&pair));
        ASSERT_EQ(collector.zones.size(), 1u);
        const std::vector<raw_t>& z = collector.zones[0];
        EXPECT_EQ(z[0 * 3 + 1], dbmRawLt(-7)) << "x1 > 7";
        EXPECT_EQ(z[1 * 3 + 0], dbmInfinity);
        EXPECT_EQ(z[0 * 3 + 2], dbmLeZero) << "x2 free";
        EXPECT_EQ(z[2 * 3 + 0], dbmInfinity) << "x2 free";
    }
}

TEST_F(LocationConstants, LowerAndUpperFoldWhenLUIsOff)
{
    for (bool separate : {true, false}) {
        ClockInfo::clear();
        registerClocks(2);
        system = base::Ref<System>(new System(2));
        // Lower constant 2 and upper 9 for x1; x1 - x2 <= 3 gives x1 3 and
        // 3 on both sides and adds no splitting.
        addProcess(*system, "P", {formula({lower(1, 2), upper(1, 9)}), nullptr},
                   {{0, 1, formula({difference(1, 2, 3, false)}), {}}});
        LULocalNormalisationFilter lu;
        lu.setProperty(EXTRAPOLATE_LU, &separate);
        initialise(lu);
        const auto& records = lu.getBounds(system->getProcess(0)->getLocation(0));
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].lower, separate ? 3 : 9);
        EXPECT_EQ(records[0].upper, 9);

        ZoneCollector collector;
        lu.connect(&collector);
        SuccessorPair pair(state({0}, {atLeast(1, 1), atMost(1, 20), {1, 2, dbmRawLe(10)}}),
                           ConstEdgeArray());
        lu.receive(&pair);
        EXPECT_EQ(collector.zones.size(), 1u) << "no split";
    }
}

TEST_F(LocationConstants, PropertyConstantsCountEverywhere)
{
    registerClocks(1);
    system = base::Ref<System>(new System(2));
    addProcess(*system, "P", {nullptr, nullptr}, {{0, 1, nullptr, {1}}});
    NormalisationInfo property;
    formula({upper(1, 12)})->accept(static_cast<TCTLVisitor&>(property));
    LocalNormalisationFilter local;
    initialise(local, &property);
    EXPECT_EQ(local.getBounds(system->getProcess(0)->getLocation(0))[1], 12);
    EXPECT_EQ(local.getBounds(system->getProcess(0)->getLocation(1))[1], 12);
}

// The property may mark a clock as never relaxed (1073741823 as its upper
// constant, the elapsed-time clock of fastest traces); a clock compared with
// nothing (-1073741823) is freed. Both hold through every extrapolation; the
// LU extrapolation, whose lower-bound constant of that clock stays
// -1073741823, keeps at least the clock's lower bound.
TEST_F(LocationConstants, SentinelsSurviveEveryExtrapolation)
{
    registerClocks(2);
    system = base::Ref<System>(new System(1));
    addProcess(*system, "P", {nullptr}, {});
    system->prepareProcesses();
    NormalisationInfo property;
    property.maxUpperBounds[1] = NormalisationInfo::neverRelaxConstant;

    NormalisationFilter global;
    LocalNormalisationFilter local;
    LULocalNormalisationFilter lu;
    struct Case {
        const char* name;
        pipeline::Filter<SuccessorPair, SuccessorPair>* filter;
        bool keepsUpper;
    };
    const Case cases[] = {{"global", &global, true}, {"local", &local, true}, {"lu", &lu, false}};
    for (const Case& c : cases) {
        ZoneCollector collector;
        c.filter->connect(&collector);
        c.filter->setProperty(SYSTEM, system.get());
        c.filter->setProperty(EXPRESSION_INFO, &property);
        c.filter->initialise();
        SuccessorPair pair(
            state({0}, {atLeast(1, 100), atMost(1, 200), atLeast(2, 3), atMost(2, 5)}),
            ConstEdgeArray());
        c.filter->receive(&pair);
        ASSERT_EQ(collector.zones.size(), 1u) << c.name;
        const std::vector<raw_t>& z = collector.zones[0];
        EXPECT_EQ(z[0 * 3 + 1], dbmRawLe(-100)) << c.name;
        EXPECT_EQ(z[1 * 3 + 0], c.keepsUpper ? dbmRawLe(200) : dbmInfinity) << c.name;
        EXPECT_EQ(z[0 * 3 + 2], dbmLeZero) << c.name << ": x2 free";
        EXPECT_EQ(z[2 * 3 + 0], dbmInfinity) << c.name << ": x2 free";
    }
}

// The elapsed-time clock of fastest traces (x2 here) is compared with
// nothing and never relaxed upwards in the property's constants; what counts
// of it is its lower bounds, the least time spent. With or without separate
// lower and upper constants its upper bounds are relaxed: kept, they would
// tell every round of a loop where time passes from the one before. The
// result is closed even where the clock tied a relaxed model clock: x1 == x2
// and x1 <= 5 with x1 compared with 4 loses both upper bounds, not only x1's.
TEST_F(LocationConstants, TheElapsedTimeClockKeepsOnlyItsLowerBounds)
{
    registerClocks(2);
    system = base::Ref<System>(new System(1));
    addProcess(*system, "P", {nullptr}, {});
    NormalisationInfo property;
    property.maxLowerBounds[1] = property.maxUpperBounds[1] = 4;
    property.maxUpperBounds[2] = NormalisationInfo::neverRelaxConstant;
    hiddenClockIndex = 2;
    for (bool separate : {true, false}) {
        SCOPED_TRACE(separate ? "LU" : "one constant");
        LULocalNormalisationFilter lu;
        lu.setProperty(EXTRAPOLATE_LU, &separate);
        initialise(lu, &property);
        ZoneCollector collector;
        lu.connect(&collector);
        const DbmConstraint tied[] = {{1, 2, dbmLeZero}, {2, 1, dbmLeZero}};
        SuccessorPair pair(state({0}, {atLeast(1, 2), atMost(1, 5), tied[0], tied[1]}),
                           ConstEdgeArray());
        lu.receive(&pair);
        ASSERT_EQ(collector.zones.size(), 1u);
        std::vector<raw_t> z = collector.zones[0];
        EXPECT_EQ(z[2 * 3 + 0], dbmInfinity) << "no upper bound of the elapsed time";
        EXPECT_EQ(z[0 * 3 + 2], dbmRawLe(-2)) << "its lower bound kept";
        EXPECT_EQ(z[1 * 3 + 2], dbmLeZero) << "x1 <= x2 kept";
        EXPECT_EQ(z[1 * 3 + 0], dbmInfinity) << "x1 above 4 relaxed";
        std::vector<raw_t> closed = z;
        ASSERT_TRUE(dbmClose(closed.data(), 3));
        EXPECT_EQ(z, closed) << "closed";
    }
    hiddenClockIndex = -1;
}

}  // namespace

}  // namespace normalisation_test
