// Deadlocked parts of zones computed through the successor pipeline.
#include <vector>

#include "exploration/deadlockhelper.h"
#include "exploration_fixture.h"

namespace {

using namespace exploration_test;

// Fixture with one clock x over the reference clock: the CDD library is set up and the deadlock
// helper installed before each test, and taken down in the reverse order after it.
class Deadlock : public ExplorationTest {
protected:
    void SetUp() override
    {
        ExplorationTest::SetUp();
        addClocks({"x"});
        ASSERT_EQ(0, cddInit(96, 1000, 100));
        // The 2 matches the two clocks registered just above, t(0) and x.
        cddAddClockLevels(2);
        installDeadlockHelper();
    }

    void TearDown() override
    {
        // The helper factory is cleared before the base teardown, and the CDD library is shut down
        // last.
        DeadlockHelper::setFactory(nullptr);
        ExplorationTest::TearDown();
        cddShutdown();
    }

    // The (lower, upper) bounds of x of the pieces of a restricted state.
    static std::vector<std::pair<raw_t, raw_t>> pieces(StateList& states)
    {
        std::vector<std::pair<raw_t, raw_t>> seen;
        for (SymbolicState* s : states) {
            const raw_t* m = s->getZone()->getMatrix();
            seen.emplace_back(m[1], m[2]);
            s->release();
        }
        states.clear();
        return seen;
    }
};

using Pieces = std::vector<std::pair<raw_t, raw_t>>;

TEST_F(Deadlock, DeadlockedPartsOfSmallNetworks)
{
    // P0: A (no edges), B committed --(x >= 3)--> A, C --(x >= 3)--> A,
    // D --(x >= 3)--> E with invariant x <= 1 on E.
    builder.process("P0", {{"A"}, {"B", true}, {"C"}, {"D"}, {"E"}});
    // clockExpr(0, 1, -3) reads 0 - x <= -3, the guard x >= 3 on each of the three edges.
    builder.edge(0, 1, 0, "b", 0, nullptr, clockExpr(0, 1, -3));
    builder.edge(0, 2, 0, "c", 0, nullptr, clockExpr(0, 1, -3));
    builder.edge(0, 3, 4, "d", 0, nullptr, clockExpr(0, 1, -3));
    system = builder.build();
    // The invariant x <= 1 is set on E after build(), so the D edge's guard x >= 3 leaves no
    // successor that satisfies it.
    system->getProcess(0)->getLocation(4)->setInvariant(clockExpr(1, 0, 1), "x <= 1");

    struct Case {
        const char* name;
        int location;
        bool deadlocked;
        Pieces dead;   // pieces of the deadlocked part
        Pieces alive;  // pieces of the rest
    };
    const Case cases[] = {
        {"no outgoing edges: the whole zone", 0, true, {{dbmRawLe(0), dbmRawLe(5)}}, {}},
        {"committed: no waiting, x < 3 is stuck",
         1,
         true,
         {{dbmRawLe(0), dbmRawLt(3)}},
         {{dbmRawLe(-3), dbmRawLe(5)}}},
        {"normal: the edge is reached by waiting", 2, false, {}, {{dbmRawLe(0), dbmRawLe(5)}}},
        {"every successor violates the target invariant",
         3,
         true,
         {{dbmRawLe(0), dbmRawLe(5)}},
         {}},
    };
    for (const Case& c : cases) {
        TCTLExpressionRef dead(new CDDDeadlockExpr(system.get()));
        TCTLExpressionRef alive = dead->negate();
        // The zone x <= 5 is the bound of x - 0 at matrix entry 2.
        SymbolicState* s = state({c.location}, {DbmConstraint{1, 0, dbmRawLe(5)}});
        EXPECT_EQ(dead->evaluate(s), c.deadlocked) << c.name;
        EXPECT_EQ(alive->evaluate(s), !c.deadlocked) << c.name;
        // Evaluating the formula leaves the state's zone as it was.
        EXPECT_EQ(s->getZone()->getMatrix()[2], dbmRawLe(5)) << c.name;  // unchanged

        // Each restrict works on its own clone, and pieces() releases the pieces, so only s is
        // left to release at the end.
        StateList list{s->clone()};
        dead->restrict(list);
        EXPECT_EQ(pieces(list), c.dead) << c.name;
        list.push_back(s->clone());
        alive->restrict(list);
        EXPECT_EQ(pieces(list), c.alive) << c.name;
        s->release();
    }
}

}  // namespace
