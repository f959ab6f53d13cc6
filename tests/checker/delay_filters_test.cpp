// Delays restricted to a formula: the convex case, and the split by the
// disjuncts of a formula that is not convex, with chains from one disjunct
// into the next.
#include <string>
#include <vector>

#include "checker/delay_filters.h"
#include "liveness_fixture.h"
#include "zones/dbm.h"

namespace {

using namespace liveness_test;

// Records the bounds of x of every piece and gives the pieces back.
class Pieces : public pipeline::Sink<SuccessorPair> {
public:
    bool receive(SuccessorPair* pair) override
    {
        const ZoneBlock* zone = pair->first->getZone();
        bounds.emplace_back(zone->get(0, 1), zone->get(1, 0));
        pair->first->release();
        return true;
    }
    // (lower raw bound [0][1], upper raw bound [1][0]) of x.
    std::vector<std::pair<raw_t, raw_t>> bounds;
};

class DelayFilters : public CompiledModelTest {
protected:
    void SetUp() override
    {
        CompiledModelTest::SetUp();
        load("clock x;\n"
             "process P() { state A, U; urgent U; init A; }\n"
             "system P;\n");
    }

    // x = 0 in location l (0: A, 1: the urgent U).
    SymbolicState* start(int l)
    {
        SymbolicState* s = initialState();
        s->setLocation(0, system->getProcess(0)->getLocation(l));
        return s;
    }

    std::vector<std::pair<raw_t, raw_t>> restricted(const std::string& phi, int l)
    {
        TCTLExpressionRef f = formula(phi);
        RestrictedDelayFilter filter;
        Pieces pieces;
        filter.connect(&pieces);
        filter.setProperty(EXPRESSION, f.get());
        SuccessorPair pair(start(l), emptyEdgeArray);
        EXPECT_TRUE(filter.receive(&pair));
        return pieces.bounds;
    }
};

constexpr raw_t le(int32_t c) { return 2 * c + 1; }
constexpr raw_t lt(int32_t c) { return 2 * c; }

TEST_F(DelayFilters, RestrictedSplitsAndFollowsTime)
{
    struct Case {
        const char* phi;
        int location;
        std::vector<std::pair<raw_t, raw_t>> pieces;
    };
    const Case cases[] = {
        // x < 3 reaches x >= 3 at its relaxed boundary: the later piece
        // first, then the piece it was entered from.
        {"x < 3 || (x >= 3 && x <= 5)", 0, {{le(-3), le(5)}, {le(0), lt(3)}}},
        // From x = 0 the second disjunct alone yields nothing.
        {"(x >= 3 && x <= 5) || x > 7", 0, {}},
        // A gap between the disjuncts: no chain.
        {"x < 3 || x > 4", 0, {{le(0), lt(3)}}},
        // Urgent: no delay and no chain, each disjunct its undelayed piece.
        {"x < 3 || (x >= 3 && x <= 5)", 1, {{le(0), le(0)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phi);
        EXPECT_EQ(restricted(c.phi, c.location), c.pieces);
    }
}

TEST_F(DelayFilters, ConvexRestrictsDelaysAndRestrictsAgain)
{
    struct Case {
        const char* phi;
        int location;
        bool kept;
        std::pair<raw_t, raw_t> bounds;
    };
    const Case cases[] = {
        {"x <= 4", 0, true, {le(0), le(4)}},
        {"x > 1", 0, false, {}},              // nowhere in the zone x = 0
        {"x <= 4", 1, true, {le(0), le(0)}},  // urgent: no delay
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phi);
        TCTLExpressionRef f = formula(c.phi);
        ConvexDelayFilter filter;
        Pieces pieces;
        filter.connect(&pieces);
        filter.setProperty(EXPRESSION, f.get());
        SuccessorPair pair(start(c.location), emptyEdgeArray);
        size_t pooled = system->pooledStates();
        EXPECT_EQ(filter.receive(&pair), c.kept);
        if (c.kept) {
            ASSERT_EQ(pieces.bounds.size(), 1u);
            EXPECT_EQ(pieces.bounds[0], c.bounds);
        } else {
            EXPECT_TRUE(pieces.bounds.empty());
        }
        EXPECT_EQ(system->pooledStates(), pooled + 1);  // the state is back
    }
}

}  // namespace
