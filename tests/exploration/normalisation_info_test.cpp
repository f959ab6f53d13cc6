// Collection of clock constants from formulas and from the network.
#include <sstream>
#include <vector>

#include "clock_network.h"
#include "exploration/normalisation_info.h"

namespace {

using namespace clock_network;
using network_test::constant;

// Marks a clock no constraint has bounded; the text form prints it as -1073741823.
constexpr int32_t none = NormalisationInfo::noClockConstant;

// A constraint with left and right clock sets, strictness and constant range lo..hi, and what it
// must yield. In the expected triples the third entry is twice the constant, plus one when
// non-strict: x - y <= 3 gives 7, y - x < 0 gives 0.
struct RuleCase {
    const char* name;
    std::set<int32_t> left;
    std::set<int32_t> right;
    bool strict;
    int32_t lo;
    int32_t hi;
    std::vector<int32_t> lowers;  // expected maxLowerBounds (clocks 0, x = 1, y = 2)
    std::vector<int32_t> uppers;
    std::vector<DifferenceConstraint> triples;
    bool omitted = false;  // the constraint recorded no triples of its own
};

// Registers x and y, so every bound vector has three entries with the reference clock at index 0.
class NormalisationInfoTest : public ClockNetworkTest {
protected:
    void SetUp() override
    {
        ClockNetworkTest::SetUp();
        registerClocks(2);
    }
};

TEST_F(NormalisationInfoTest, RulesOfEveryConstraintForm)
{
    // Full-range and oversized constants are clamped to this value in both vectors.
    const int32_t big = NormalisationInfo::neverRelaxConstant;
    const RuleCase cases[] = {
        {"x - y <= 3: x gets 3 both sides, the constraint as written",
         {1},
         {2},
         false,
         3,
         3,
         {0, 3, none},
         {0, 3, none},
         {{1, 2, 7}}},
        {"x - y < -2: only the negation y - x <= 2, y gets 2",
         {1},
         {2},
         true,
         -2,
         -2,
         {0, none, 2},
         {0, none, 2},
         {{2, 1, 5}}},
        {"x - y <= 0: both clocks 0, both directions",
         {1},
         {2},
         false,
         0,
         0,
         {0, 0, 0},
         {0, 0, 0},
         {{1, 2, 1}, {2, 1, 0}}},
        {"x < 5: upper bound only", {1}, {}, true, 5, 5, {0, none, none}, {0, 5, none}, {}},
        {"x >= 3 (0 - x <= -3): lower bound only",
         {},
         {1},
         false,
         -3,
         -3,
         {0, 3, none},
         {0, none, none},
         {}},
        {"x > -4 (0 - x < 4): a negative lower constant is kept",
         {},
         {1},
         true,
         4,
         4,
         {0, -4, none},
         {0, none, none},
         {}},
        {"reference clock on both sides: nothing",
         {},
         {},
         false,
         7,
         7,
         {0, none, none},
         {0, none, none},
         {}},
        {"x - y <= k, k in 1..3: one triple per value",
         {1},
         {2},
         false,
         1,
         3,
         {0, 3, none},
         {0, 3, none},
         {{1, 2, 3}, {1, 2, 5}, {1, 2, 7}}},
        {"empty range 3..1: bounds raised, no triple",
         {1},
         {2},
         false,
         3,
         1,
         {0, 3, none},
         {0, 3, none},
         {}},
        {"x - y < k, k in -1..1: a range holding 0 records both directions",
         {1},
         {2},
         true,
         -1,
         1,
         {0, 1, 1},
         {0, 1, 1},
         {{1, 2, -2}, {1, 2, 0}, {1, 2, 2}, {2, 1, -1}, {2, 1, 1}, {2, 1, 3}}},
        {"x[i] <= 4 over an array of x and y",
         {1, 2},
         {},
         false,
         4,
         4,
         {0, none, none},
         {0, 4, 4},
         {}},
        {"a full-range bound: constants clamped, no triples",
         {1},
         {2},
         false,
         INT32_MIN,
         INT32_MAX,
         {0, big, big},
         {0, big, big},
         {},
         true},
        {"x - y <= 1073741823: beyond a raw bound's reach, no triple, both clocks kept",
         {1},
         {2},
         false,
         1073741823,
         1073741823,
         {0, big, big},
         {0, big, big},
         {},
         true},
        {"x - y <= k, k in 1..2000000: too many triples, both clocks kept up to 2000000",
         {1},
         {2},
         false,
         1,
         2000000,
         {0, 2000000, 2000000},
         {0, 2000000, 2000000},
         {},
         true},
        {"x - y < k, k in -2000000..-5: the same on the negated side",
         {1},
         {2},
         true,
         -2000000,
         -5,
         {0, 2000000, 2000000},
         {0, 2000000, 2000000},
         {},
         true},
    };
    for (const RuleCase& c : cases) {
        // A fresh info per case, so nothing carries over between cases.
        NormalisationInfo info;
        ClockConstraint constraint(constant(1), constant(2), constant(c.lo), c.strict, c.left,
                                   c.right, c.lo, c.hi);
        ClockExpr node(constraint);
        // The cast gives the node the formula-visitor side of the info; the network walk below
        // passes the info to the system's accept instead.
        node.accept(static_cast<TCTLVisitor&>(info));
        EXPECT_EQ(info.maxLowerBounds, c.lowers) << c.name;
        EXPECT_EQ(info.maxUpperBounds, c.uppers) << c.name;
        EXPECT_EQ(std::vector<DifferenceConstraint>(info.differenceConstraints.begin(),
                                                    info.differenceConstraints.end()),
                  c.triples)
            << c.name;
        EXPECT_EQ(info.omittedDifferences, c.omitted) << c.name;
        // hasDifferences is true when triples were recorded or some were left out and marked.
        EXPECT_EQ(info.hasDifferences(), c.omitted || !c.triples.empty()) << c.name;
    }
}

TEST_F(NormalisationInfoTest, RecordedTriplesStayBelowTheirCap)
{
    // Two constraints, each within the cap of one constraint: the first is
    // recorded, the second would take all triples beyond the cap and is only
    // marked. The mark survives a merge and counts for equality.
    NormalisationInfo info;
    // Each constraint spans half + 1 constants, all positive, so only x - y triples: the first
    // fills half + 1 slots, and the second would bring the total to 2 * half + 2, past the cap.
    const int32_t half = int32_t(NormalisationInfo::maxTriples / 2);
    for (int32_t k = 0; k < 2; ++k) {
        const int32_t lo = 1 + k * half;
        ClockConstraint constraint(constant(1), constant(2), constant(lo), false, {1}, {2}, lo,
                                   lo + half);
        ClockExpr node(constraint);
        node.accept(static_cast<TCTLVisitor&>(info));
        EXPECT_EQ(info.omittedDifferences, k == 1) << k;
    }
    EXPECT_EQ(info.differenceConstraints.size(), size_t(half) + 1);
    // y gets a lower bound only from the omitted second constraint, which raises both clocks to
    // its top constant 1 + 2 * half; a recorded x - y constraint leaves y unbounded, as in the
    // table above.
    EXPECT_EQ(info.maxLowerBounds[2], 2 * half + 1);
    NormalisationInfo merged;
    EXPECT_NE(merged, info);
    merged.merge(info);
    EXPECT_EQ(merged, info);
}

TEST_F(NormalisationInfoTest, FormulaWalkReachesEveryClockNodeInAnyOrder)
{
    // x <= 5 and x - y <= 3 give x an upper bound of 5 and a lower bound of 3; y >= 8 gives y a
    // lower bound of 8, which the expectations below check.
    TCTLExpressionRef a = formula({upper(1, 5), difference(1, 2, 3, false)});
    TCTLExpressionRef b = formula({lower(2, 8)});
    // A formula with no clock constraint, which must leave an info as it was built.
    TCTLExpressionRef discrete(new TCTLExpressionAdaptor(constant(1)));

    NormalisationInfo one, two, untouched;
    TCTLExpressionRef(new AndExpr(a, TCTLExpressionRef(new OrExpr(b, discrete))))
        ->accept(static_cast<TCTLVisitor&>(one));
    TCTLExpressionRef(new OrExpr(TCTLExpressionRef(new AndExpr(discrete, b)), a))
        ->accept(static_cast<TCTLVisitor&>(two));
    discrete->accept(static_cast<TCTLVisitor&>(untouched));

    // Order and nesting of And and Or do not change the collected info.
    EXPECT_EQ(one, two);
    EXPECT_EQ(one.maxUpperBounds, (std::vector<int32_t>{0, 5, none}));
    EXPECT_EQ(one.maxLowerBounds, (std::vector<int32_t>{0, 3, 8}));
    EXPECT_EQ(untouched, NormalisationInfo());
}

TEST_F(NormalisationInfoTest, NetworkWalkTakesInvariantsAndGuards)
{
    base::Ref<System> system(new System(2));
    // x <= 4 as the invariant of location 0 gives x an upper bound of 4; the guard y >= 6 gives y
    // lower 6, and y - x <= 1 gives y upper 1 and the one triple; the reset of x adds nothing.
    addProcess(*system, "P", {formula({upper(1, 4)}), nullptr},
               {{0, 1, formula({lower(2, 6), difference(2, 1, 1, false)}), {1}}});
    system->prepareProcesses();
    NormalisationInfo info;
    system->accept(info);
    EXPECT_EQ(info.maxUpperBounds, (std::vector<int32_t>{0, 4, 1}));
    EXPECT_EQ(info.maxLowerBounds, (std::vector<int32_t>{0, none, 6}));
    EXPECT_EQ(info.differenceConstraints.size(), 1u);
}

TEST_F(NormalisationInfoTest, MergeKeepsEntryZeroAndTheOwnLength)
{
    NormalisationInfo own;
    own.maxLowerBounds = {0, 2, none};
    own.maxUpperBounds = {0, none, 9};
    own.differenceConstraints = {{1, 2, 7}};

    NormalisationInfo longer;
    longer.maxLowerBounds = {5, 1, 3, 11};
    longer.maxUpperBounds = {5, 4, 1, 11};
    longer.differenceConstraints = {{2, 1, 0}, {1, 2, 7}};

    own.merge(longer);
    // Entry 0 stays 0 though the other holds 5, and the fourth entry of the longer info is
    // dropped; entries 1 and 2 take the larger value: lowers 2 and 3, uppers 4 and 9.
    EXPECT_EQ(own.maxLowerBounds, (std::vector<int32_t>{0, 2, 3}));
    EXPECT_EQ(own.maxUpperBounds, (std::vector<int32_t>{0, 4, 9}));
    // The shared triple {1, 2, 7} is counted once, giving two.
    EXPECT_EQ(own.differenceConstraints.size(), 2u);

    // The sentinels survive a merge: -1073741823 loses to any constant,
    // 1073741823 wins against all.
    NormalisationInfo sentinel;
    // A default info already has one entry per registered clock, so index 2 exists.
    sentinel.maxUpperBounds[2] = NormalisationInfo::neverRelaxConstant;
    NormalisationInfo plain;
    plain.maxUpperBounds[2] = 40;
    plain.merge(sentinel);
    EXPECT_EQ(plain.maxUpperBounds[2], NormalisationInfo::neverRelaxConstant);
    // Neither info touched lower bounds, so x keeps the marker.
    EXPECT_EQ(plain.maxLowerBounds[1], none);
    EXPECT_NE(plain, NormalisationInfo());
}

TEST_F(NormalisationInfoTest, WithoutClocksOneEntryHoldingZero)
{
    // With no clocks registered a new info holds only the reference clock's entry.
    ClockInfo::clear();
    NormalisationInfo info;
    EXPECT_EQ(info.maxLowerBounds, std::vector<int32_t>{0});
    EXPECT_EQ(info.maxUpperBounds, std::vector<int32_t>{0});
    // A constraint on a clock the info does not know changes nothing.
    formula({upper(1, 5), difference(1, 2, 3, false)})->accept(static_cast<TCTLVisitor&>(info));
    EXPECT_EQ(info.maxUpperBounds, std::vector<int32_t>{0});
    EXPECT_EQ(info.maxLowerBounds, std::vector<int32_t>{0});
    EXPECT_TRUE(info.differenceConstraints.empty()) << "a split stage would index beyond the zone";
}

TEST_F(NormalisationInfoTest, TextForm)
{
    NormalisationInfo info;
    // The strict x - y < 3 has a non-negative constant, so it is recorded as written; x gets lower
    // 3 and upper max(5, 3) = 5, y keeps the marker. Every number is followed by a space, the last
    // too.
    formula({upper(1, 5), difference(1, 2, 3, true)})->accept(static_cast<TCTLVisitor&>(info));
    std::ostringstream out;
    out << info;
    EXPECT_EQ(out.str(), "Maximum lower bounds: 0 3 -1073741823 \n"
                         "Maximum upper bounds: 0 5 -1073741823 \n"
                         "Difference constraints: x1-x2<3 \n");
}

}  // namespace
