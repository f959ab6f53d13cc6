// Clock comparisons normalised into difference constraints: the clocks, the
// relation, the bound (evaluated with every integer variable 0), the clock
// sets and the interval of the bound, worked out by hand.
#include "formula_text.h"
#include "system_fixture.h"

using namespace system_test;
using formula_test::constraintText;
using formula_test::shape;

namespace {

// Clock numbers: t(0) 0 (the reference clock), x 1, y 2, c[0] 3, c[1] 4.
const char* const model = "clock x, y;\nclock c[2];\nint[0,10] v;\nint[0,1] i;\n"
                          "int[-2000000000,2000000000] w;\n"
                          "process P() { state A; init A; }\nsystem P;\n";

}  // namespace

TEST(Constraints, NormalisationTable)
{
    struct Case {
        const char* comparison;
        const char* constraints;  // one ClockExpr: its constraints joined by " & "
    };
    const Case cases[] = {
        {"x < 5", "1-0<5 {1}{}[5,5]"},
        {"x <= 5", "1-0<=5 {1}{}[5,5]"},
        {"5 <= x", "0-1<=-5 {}{1}[-5,-5]"},
        {"x >= 5", "0-1<=-5 {}{1}[-5,-5]"},
        {"x > 5", "0-1<-5 {}{1}[-5,-5]"},
        {"x - y > 3", "2-1<-3 {2}{1}[-3,-3]"},
        {"x - y <= 3", "1-2<=3 {1}{2}[3,3]"},
        {"x + 1 < 5", "1-0<4 {1}{}[4,4]"},
        {"x < y", "1-2<0 {1}{2}[0,0]"},
        {"x < y + 2", "1-2<2 {1}{2}[2,2]"},
        {"3 + x < 1", "1-0<-2 {1}{}[-2,-2]"},
        {"x == 2", "1-0<=2 {1}{}[2,2] & 0-1<=-2 {}{1}[-2,-2]"},
        // The bound is a run-time expression over v (0 here), with v's range.
        {"x <= v", "1-0<=0 {1}{}[0,10]"},
        {"x > v", "0-1<0 {}{1}[-10,0]"},
        {"x < v + 1", "1-0<1 {1}{}[1,11]"},
        // c[i] may be c[0] or c[1]; with i = 0 it is clock 3.
        {"c[i] <= 3", "3-0<=3 {3,4}{}[3,3]"},
        {"c[1] - x < 0", "4-1<0 {4}{1}[0,0]"},
    };
    CompiledModel m(model);
    m.compile();
    for (const Case& c : cases) {
        TCTLExpressionRef f = m.compiler->normaliseConstraint(m.parse(c.comparison));
        auto* clock = dynamic_cast<ClockExpr*>(f.get());
        ASSERT_NE(clock, nullptr) << c.comparison;
        std::string text;
        for (const ClockConstraint& constraint : clock->getConstraints()) {
            text += (text.empty() ? "" : " & ") + constraintText(constraint);
        }
        EXPECT_EQ(text, c.constraints) << c.comparison;
    }
}

TEST(Constraints, InequalityIsADisjunction)
{
    CompiledModel m(model);
    m.compile();
    TCTLExpressionRef f = m.compiler->normaliseConstraint(m.parse("x != 2"));
    EXPECT_EQ(shape(f.get()), "or(clock[1-0<2], clock[0-1<-2])");
    auto* disjunction = dynamic_cast<OrExpr*>(f.get());
    ASSERT_NE(disjunction, nullptr);
    EXPECT_EQ(
        constraintText(dynamic_cast<ClockExpr*>(disjunction->second.get())->getConstraints()[0]),
        "0-1<-2 {}{1}[-2,-2]");
}

// A zone holds bounds up to 268435455 in magnitude (a sum of three raw
// bounds must not wrap). A constant beyond is refused at the comparison with
// its value; a bound over a variable of wider range is checked per state, its
// interval cut to what a zone holds.
TEST(Constraints, BoundsBeyondWhatAZoneHolds)
{
    struct Case {
        const char* comparison;
        const char* constraints;  // empty: refused
        int32_t bound;            // the refused bound
    };
    const Case cases[] = {
        {"x <= 268435455", "1-0<=268435455 {1}{}[268435455,268435455]", 0},
        {"x > -268435455", "0-1<268435455 {}{1}[268435455,268435455]", 0},
        {"x - y >= -268435455", "2-1<=268435455 {2}{1}[268435455,268435455]", 0},
        {"x <= 268435456", "", 268435456},
        {"x < 2147483647", "", 2147483647},
        {"x > -1073741825", "", -1073741825},
        {"x == 1073741823", "", 1073741823},
        {"x >= -2147483647 - 1", "", INT32_MIN},
        {"x + 1000000000 < 5", "", -999999995},
        {"x <= w", "1-0<=0 {1}{}[-268435455,268435455]", 0},
        {"x > w", "0-1<0 {}{1}[-268435455,268435455]", 0},
        {"x - y < w + 1", "1-2<1 {1}{2}[-268435455,268435455]", 0},
    };
    CompiledModel m(model);
    m.compile();
    for (const Case& c : cases) {
        ZEVO::expression_t comparison = m.parse(c.comparison);
        try {
            TCTLExpressionRef f = m.compiler->normaliseConstraint(comparison);
            auto* clock = dynamic_cast<ClockExpr*>(f.get());
            ASSERT_NE(clock, nullptr) << c.comparison;
            EXPECT_EQ(constraintText(clock->getConstraints()[0]), c.constraints) << c.comparison;
        } catch (const CompileError& error) {
            EXPECT_STREQ(c.constraints, "") << c.comparison << ": " << error.what();
            EXPECT_EQ(error.what(), "Clock bound " + std::to_string(c.bound) +
                                        " is out of range: clocks are compared with values "
                                        "from -268435455 to 268435455")
                << c.comparison;
            EXPECT_EQ(error.getSpan(),
                      SourceSpan(comparison.getPosition().start, comparison.getPosition().end))
                << c.comparison;
        }
    }
}

TEST(Constraints, OtherKindsAreRefused)
{
    CompiledModel m(model);
    m.compile();
    ZEVO::expression_t sum =
        ZEVO::expression_t::createBinary(ZEVO::PLUS, m.parse("x"), m.parse("y"));
    try {
        m.compiler->normaliseConstraint(sum);
        FAIL() << "no error";
    } catch (const Bug& bug) {
        EXPECT_STREQ(bug.what(), "Cannot normalise constraint of this kind");
    }
}
