// Cutting deadlocked parts into zones: the loop that extracts one path at a
// time ends and is exact, also where subtracting each path's closed zone
// keeps cutting the rest into new slices.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "cdd/cdd.h"
#include "cdd/path_extraction.h"
#include "checker/model_checker.h"
#include "modellib/typecheck/parse_and_check.h"
#include "states/formulas.h"
#include "zones/dbm.h"

namespace {

// Shorthand for infinite bounds in the literal matrices below.
constexpr raw_t I = dbmInfinity;
// The reference clock plus three clocks; every matrix is dim * dim raw entries, stored row by row.
constexpr uint32_t dim = 4;

using Matrix = std::vector<raw_t>;

class PathExtraction : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fatal assertion in SetUp ends the test if the library does not start; TearDown still
        // shuts it down.
        ASSERT_EQ(0, cddInit(96, 40000, 10000));
        cddSetGcHook(nullptr);
        cddSetRehashHook(nullptr);
        // Adds the clock levels of a dim-sized zone, so cddFromZone and cddExtractPath can take
        // dim-sized matrices.
        cddAddClockLevels(dim);
    }
    // Shutting down after each test means every test starts with a new library state.
    void TearDown() override { cddShutdown(); }
};

// The diagram of a matrix, closed first.
CDDHandle zoneDiagram(Matrix m)
{
    // Takes the matrix by value because dbmClose changes it; a matrix that closes empty becomes
    // cddFalse instead of a diagram.
    if (!dbmClose(m.data(), dim)) {
        return CDDHandle(cddFalse);
    }
    return CDDHandle(cddFromZone(m.data(), dim));
}

CDDHandle unionOf(const std::vector<Matrix>& zones)
{
    // Starts from false, so an empty list gives the empty diagram.
    CDDHandle u(cddFalse);
    for (const Matrix& m : zones) {
        u = cddOr(u, zoneDiagram(m));
    }
    return u;
}

// Cuts d into zones, at most `limit` extractions; the zones that are not
// empty, or nothing when the limit was reached.
bool cut(CDDHandle d, std::vector<Matrix>& pieces, int limit)
{
    // Each extraction returns the rest of d after the path and fills zone with it. n counts the
    // extractions: a d that is already false gives true with no pieces, and limit 0 with a
    // non-empty d gives false at once.
    d = cddReduce(d);
    for (int n = 0; d.get() != cddFalse; ++n) {
        if (n == limit) {
            return false;
        }
        Matrix zone(dim * dim);
        d = cddReduce(CDDHandle(cddExtractPath(d, zone.data(), dim)));
        // zone[0] is the (0,0) entry; an extracted path whose zone has a negative value there is
        // dropped rather than kept as a piece.
        if (zone[0] >= 0) {
            pieces.push_back(zone);
        }
    }
    return true;
}

// The pieces are disjoint and together exactly the diagram.
void expectExactCut(const CDDHandle& d, const std::vector<Matrix>& pieces)
{
    // Checks every pair a < b once, so n pieces cost n(n-1)/2 conjunctions, each reduced before it
    // is compared with false.
    for (size_t a = 0; a < pieces.size(); ++a) {
        for (size_t b = a + 1; b < pieces.size(); ++b) {
            CDDHandle both(
                cddReduce(CDDHandle(cddAnd(zoneDiagram(pieces[a]), zoneDiagram(pieces[b])))));
            EXPECT_EQ(both.get(), cddFalse) << "pieces " << a << " and " << b << " overlap";
        }
    }
    EXPECT_TRUE(cddEquivalent(unionOf(pieces), d));
}

// Four zones minus two, over three clocks: subtracting the closed zone of
// each extracted path does not finish in 5000 extractions.
CDDHandle slicingExample()
{
    // Each row lists the 16 raw entries of one zone, row by row.
    const std::vector<Matrix> plus = {
        {1, 1, 1, 1, I, 1, I, I, 6, 6, 1, 6, I, 3, I, 1},
        {1, 1, -3, 1, I, 1, -3, I, I, 5, 1, I, I, 1, -3, 1},
        {1, -3, 1, 1, I, 1, I, I, I, 2, 1, I, I, I, I, 1},
        {1, 1, 1, -5, I, 1, I, I, I, 6, 1, I, I, I, I, 1},
    };
    const std::vector<Matrix> minus = {
        {1, 1, -6, -8, I, 1, I, I, I, I, 1, -1, I, I, I, 1},
        {1, 1, 1, -6, I, 1, I, I, I, 3, 1, I, I, I, I, 1},
    };
    // The four plus zones are united first, then each minus zone is subtracted in turn.
    CDDHandle d = unionOf(plus);
    for (const Matrix& m : minus) {
        d = cddMinus(d, zoneDiagram(m));
    }
    return CDDHandle(cddReduce(d));
}

TEST_F(PathExtraction, EndsWhereClosedZonesBringNewConstants)
{
    CDDHandle d = slicingExample();
    ASSERT_NE(d.get(), cddFalse);
    std::vector<Matrix> pieces;
    // Fatal, so the exactness check never runs on a cut that stopped at the limit.
    ASSERT_TRUE(cut(d, pieces, 5000));
    EXPECT_FALSE(pieces.empty());
    expectExactCut(d, pieces);
}

TEST_F(PathExtraction, RandomUnionsMinusZonesAreCutExactly)
{
    // The fixed seed makes all 30 rounds the same on every run.
    std::mt19937 random(24);
    std::uniform_int_distribution<int> constant(0, 6);
    std::uniform_int_distribution<int> coin(0, 2);
    auto randomZone = [&] {
        // Starts unconstrained apart from the diagonal and the first row; the first-row entries
        // bound 0 - x_j, which keeps each clock non-negative.
        Matrix m(dim * dim, I);
        for (uint32_t i = 0; i < dim; ++i) {
            m[i * dim + i] = dbmLeZero;
            m[i] = dbmLeZero;  // clocks are non-negative
        }
        for (uint32_t i = 0; i < dim; ++i) {
            for (uint32_t j = 0; j < dim; ++j) {
                if (i != j && coin(random) == 0) {
                    // About one entry in three gets a constraint. In row 0 the constant is shifted
                    // to -6..0, so it sets lower bounds; std::min keeps whichever bound is
                    // tighter.
                    int c = constant(random) - (i == 0 ? 6 : 0);
                    m[i * dim + j] = std::min(m[i * dim + j], dbmRaw(c, coin(random) == 0));
                }
            }
        }
        return m;
    };
    // Random zones can close empty; zoneDiagram turns those into false, so some rounds subtract
    // nothing or unite fewer zones.
    for (int round = 0; round < 30; ++round) {
        std::vector<Matrix> plus, minus;
        for (int k = 0; k < 4; ++k) {
            plus.push_back(randomZone());
        }
        for (int k = 0; k < 2; ++k) {
            minus.push_back(randomZone());
        }
        CDDHandle d = unionOf(plus);
        for (const Matrix& m : minus) {
            d = cddMinus(d, zoneDiagram(m));
        }
        d = cddReduce(d);
        std::vector<Matrix> pieces;
        ASSERT_TRUE(cut(d, pieces, 5000)) << "round " << round;
        expectExactCut(d, pieces);
    }
}

// A deadlock helper whose deadlocked part is a fixed diagram.
class FixedPart : public DeadlockHelper {
public:
    explicit FixedPart(CDDHandle part) : part(std::move(part)) {}
    // Ignores the state and returns the same diagram each time.
    CDDHandle deadlockedPart(SymbolicState*) override { return part; }

private:
    CDDHandle part;
};

// Copies dim * dim entries from each state's zone, so the states' zones must have the fixture's
// dimension.
CDDHandle piecesUnion(const StateList& states)
{
    std::vector<Matrix> zones;
    for (const SymbolicState* state : states) {
        const raw_t* m = state->getZone()->getMatrix();
        zones.emplace_back(m, m + dim * dim);
    }
    return unionOf(zones);
}

TEST(DeadlockRestriction, CutsTheSlicingExampleIntoExactPieces)
{
    ZEVO::TimedAutomataSystem model;
    // Three clocks x, y and z, the same count as the slicing example's matrices.
    ASSERT_TRUE(ZEVO::parseModelTextBuffer(
        "clock x, y, z;\nprocess P() { state A; init A; }\nsystem P;\n", &model, true));
    ServerOptions options;
    // Here the checker's build starts the CDD library, in place of a fixture.
    base::Ref<ModelChecker> checker(new ModelChecker(&model, &options));
    ASSERT_TRUE(checker->getSystem());
    // The hooks are cleared, as in the fixture's SetUp, before any diagram is built.
    cddSetGcHook(nullptr);
    cddSetRehashHook(nullptr);
    CDDHandle dead = slicingExample();
    DeadlockHelperRef helper(new FixedPart(dead));
    Matrix everything(dim * dim);
    // The unconstrained zone, used for what the negated predicate should leave: everything minus
    // the deadlocked part.
    dbmInit(everything.data(), dim);

    for (bool negated : {false, true}) {
        SymbolicState* state = checker->getSystem()->getInitialState();
        // The initial zone is reset to unconstrained, so restriction starts from the whole clock
        // space.
        dbmInit(state->getZone()->getMatrix(), dim);
        StateList states{state};
        TCTLExpressionRef predicate(
            negated ? static_cast<TCTLExpression*>(new NotDeadlockExpr(helper))
                    : static_cast<TCTLExpression*>(new CDDDeadlockExpr(helper)));
        // Restriction replaces the list's contents with the pieces that satisfy the predicate.
        predicate->restrict(states);
        ASSERT_FALSE(states.empty()) << negated;
        CDDHandle expected = negated ? CDDHandle(cddMinus(zoneDiagram(everything), dead)) : dead;
        EXPECT_TRUE(cddEquivalent(piecesUnion(states), expected)) << negated;
        // Every resulting state is released once the union has been compared.
        for (SymbolicState* piece : states) {
            piece->release();
        }
    }
}

}  // namespace
