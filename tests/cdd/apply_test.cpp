// cddApply pointwise: for random unions of small zones, every operation agrees
// with the boolean operation on the operands at each valuation of a grid.
#include "cdd_support.h"

using namespace cddtest;

namespace {

// Each test gets a fresh package: the Package fixture starts it with four clocks, reference
// included, and shuts it down afterwards.
class CddApply : public Package {};

// Pairs a diagram operation with the truth function it must match at every point.
struct Operation {
    const char* name;
    CDDRef (*apply)(CDDRef, CDDRef);
    bool (*expected)(bool, bool);
};

// The "not-and" entry negates its first operand before applying and. The "or" and "and-not"
// entries call cddOr and cddMinus directly, so those entry points are checked as well as cddApply.
const Operation operations[] = {
    {"and", [](CDDRef a, CDDRef b) { return cddApply(a, b, cddOpAnd); },
     [](bool a, bool b) { return a && b; }},
    {"or", cddOr, [](bool a, bool b) { return a || b; }},
    {"xor", [](CDDRef a, CDDRef b) { return cddApply(a, b, cddOpXor); },
     [](bool a, bool b) { return a != b; }},
    {"and-not", cddMinus, [](bool a, bool b) { return a && !b; }},
    {"not-and", [](CDDRef a, CDDRef b) { return cddApply(cddNot(a), b, cddOpAnd); },
     [](bool a, bool b) { return !a && b; }},
};

// Starts from cddFalse and ORs in `zones` non-empty zones. Each zone has constants in -4..4 and
// one to four constraints. The handle keeps each partial union referenced while the next zone is
// added.
CDDHandle randomUnion(std::mt19937& rng, uint32_t d, int zones)
{
    CDDHandle u(cddFalse);
    for (int k = 0; k < zones; ++k) {
        Zone z = randomZone(rng, d, 4, 1 + int(rng() % 4));
        u = cddOr(u, cddFromZone(z.data(), d));
    }
    return u;
}

TEST_F(CddApply, EveryOperationIsPointwise)
{
    // A fixed seed makes every run draw the same zones, so the round named in a failure can be
    // replayed.
    std::mt19937 rng(1);
    for (uint32_t d : {2u, 3u, 4u}) {
        // With doubled values, max 5 gives 11 steps per clock: 11 points for d 2 and 121 for d 3.
        // For d 4, max 4 gives 9 steps per clock, so 9^3 = 729 points.
        auto points = grid(d, d == 4 ? 4 : 5);
        for (int round = 0; round < 25; ++round) {
            // Zone counts cycle, so a gets 1 to 3 zones and b gets 1 to 4.
            CDDHandle a = randomUnion(rng, d, 1 + round % 3),
                      b = randomUnion(rng, d, 1 + round % 4);
            for (const Operation& op : operations) {
                CDDHandle r(op.apply(a, b));
                // Points lie on the half-integer grid, so a valuation can sit exactly on a bound
                // or just inside it, and strict and non-strict bounds give different answers.
                for (const Point& v : points)
                    ASSERT_EQ(op.expected(evaluate(a, v), evaluate(b, v)), evaluate(r, v))
                        << op.name << " d " << d << " round " << round << " at " << show(v);
            }
        }
    }
}

TEST_F(CddApply, ResultsAreCanonical)
{
    std::mt19937 rng(2);
    const uint32_t d = 4;
    for (int round = 0; round < 30; ++round) {
        CDDHandle a = randomUnion(rng, d, 2), b = randomUnion(rng, d, 2);
        // Equal functions over the same levels are equal words.
        EXPECT_EQ(cddAnd(a, b), cddAnd(b, a));
        // The two sides are built along different paths. Only canonical nodes make them the same
        // word.
        EXPECT_EQ(cddOr(a, b), cddNot(cddAnd(cddNot(a), cddNot(b))));
        // XOR with b twice must give back a's own word, not just an equivalent diagram.
        EXPECT_EQ(a.get(), cddXor(cddXor(a, b), b));
        EXPECT_EQ(cddFalse, cddXor(cddOr(a, b), cddOr(b, a)));
        EXPECT_EQ(cddFalse, cddMinus(a, a));
    }
}

// Every node of a result keeps the normal forms: first child uncomplemented,
// strictly increasing bounds ending at infinity, adjacent children different,
// children on deeper levels.
TEST_F(CddApply, ResultsKeepTheNormalForms)
{
    std::mt19937 rng(4);
    for (int round = 0; round < 30; ++round) {
        CDDHandle a = randomUnion(rng, 4, 3), b = randomUnion(rng, 4, 3);
        CDDHandle r(cddXor(a, b));
        // An explicit stack walks every path. A node shared by several parents is checked once per
        // path.
        std::vector<CDDRef> stack{r};
        while (!stack.empty()) {
            CDDRef x = stack.back();
            stack.pop_back();
            if (cdd_detail::isTerminal(x)) continue;
            auto iv = cdd_detail::intervalsOf(x);
            ASSERT_GE(iv.n, 2u);
            // The low bit of a word marks a complemented edge.
            EXPECT_EQ(0u, iv.children[0] & 1);
            EXPECT_EQ(cddInfinity, iv.bounds[iv.n - 1]);
            for (uint32_t k = 0; k < iv.n; ++k) {
                EXPECT_GT(cddLevel(iv.children[k]), cddLevel(x));
                if (k > 0) {
                    EXPECT_LT(iv.bounds[k - 1], iv.bounds[k]);
                    EXPECT_NE(iv.children[k - 1], iv.children[k]);
                }
                stack.push_back(iv.child(k));
            }
        }
    }
}

// Diagrams over clocks and two boolean variables (levels below the clocks'):
// apply and reduce agree with the operands at every valuation and every
// assignment of the variables.
TEST_F(CddApply, MixedBooleanAndClockLevels)
{
    const uint32_t d = 4;
    // The package has six clock levels for four clocks, so p is 6 and q is 7.
    uint32_t p = uint32_t(cddAddBoolLevels(2)), q = p + 1;
    std::mt19937 rng(6);
    auto points = grid(d, 3);
    // Each term is a zone ANDed with one of p, not p, q or not q, so results branch on both kinds
    // of level.
    auto randomMixed = [&]() {
        CDDHandle u(cddFalse);
        for (int k = 0; k < 3; ++k) {
            Zone z = randomZone(rng, d, 3, 3);
            CDDHandle literal(rng() % 2 ? cddVariable(rng() % 2 ? p : q)
                                        : cddNot(cddVariable(rng() % 2 ? p : q)));
            u = cddOr(u, cddAnd(literal, cddFromZone(z.data(), d)));
        }
        return u;
    };
    for (int round = 0; round < 20; ++round) {
        CDDHandle a = randomMixed(), b = randomMixed();
        for (const Operation& op : operations) {
            CDDHandle r(op.apply(a, b));
            // Reduction must keep the meaning, so the reduced diagram is checked at the same
            // points.
            CDDHandle reduced(cddReduce(r));
            for (int assignment = 0; assignment < 4; ++assignment) {
                // Flags are indexed by level, so the vector spans every level, but only p and q
                // are set.
                std::vector<bool> flags(cddLevelCount(), false);
                // Bit 0 sets p and bit 1 sets q, so assignment 2 means p is false and q is true.
                flags[p] = assignment & 1;
                flags[q] = assignment & 2;
                for (const Point& v : points) {
                    // The scale 2 is passed explicitly because flags comes after it in the
                    // parameter list.
                    bool expected = op.expected(evaluate(a, v, 2, flags), evaluate(b, v, 2, flags));
                    ASSERT_EQ(expected, evaluate(r, v, 2, flags))
                        << op.name << " round " << round << " at " << show(v);
                    ASSERT_EQ(expected, evaluate(reduced, v, 2, flags))
                        << op.name << " round " << round;
                }
            }
        }
    }
}

}  // namespace
