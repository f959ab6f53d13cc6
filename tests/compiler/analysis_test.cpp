// Value intervals, designated cells, reads and writes of model expressions.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "compiler/analysis.h"
#include "compiler_fixture.h"
#include "states/errors.h"

using compiler_test::Model;
using ZEVO::range_t;

namespace {

// The declarations give each variable a known bounded interval, so expected ranges can be worked
// out by hand. For example, i is in [0,5], j in [-3,3], i12 in [1,2], i79 in [7,9] (outside the
// four elements of sa) and two is a single value. cw is indexed by the typedef R, which covers
// 1..3. The clocks x and y and the struct r have no integer interval.
const char* const declarations = "clock x, y;\n"
                                 "int[0,5] i;\n"
                                 "int[-3,3] j;\n"
                                 "int[1,5] i15;\n"
                                 "int[1,2] i12;\n"
                                 "int[7,9] i79;\n"
                                 "int[2,2] two;\n"
                                 "int k;\n"
                                 "bool b;\n"
                                 "int a[3];\n"
                                 "typedef int[1,3] R;\n"
                                 "struct { int[0,9] p; bool q; } r, r2;\n"
                                 "struct { int p; int q; } sa[4];\n"
                                 "const int K = 4;\n"
                                 "const int ca[3] = {4, 9, 2};\n"
                                 "const int cw[R] = {5, 6, 7};\n"
                                 "int f(int p) { return p; }\n"
                                 "process P() { state s0; init s0; }\n"
                                 "system P;\n";

// Prints an interval as "[lower, upper]". The tests compare this text rather than range_t itself,
// so a failure shows both bounds.
std::string text(const range_t& r)
{
    return "[" + std::to_string(r.lower) + ", " + std::to_string(r.upper) + "]";
}

// The run-time value of one operator on two values, as the interpreter
// computes it; false when the instruction fails (division by zero, negative
// shift count).
bool evaluate(int32_t op, int32_t x, int32_t y, int32_t& result)
{
    // u reinterprets values as unsigned, so +, - and * wrap modulo 2^32 instead of overflowing as
    // signed values: INT_MAX + 1 gives INT_MIN.
    auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
    switch (op) {
    case ZEVO::PLUS: result = static_cast<int32_t>(u(x) + u(y)); return true;
    case ZEVO::MINUS: result = static_cast<int32_t>(u(x) - u(y)); return true;
    case ZEVO::MULT: result = static_cast<int32_t>(u(x) * u(y)); return true;
    case ZEVO::DIV:
        if (y == 0) return false;
        // Division by -1 is done as an unsigned negation because INT_MIN / -1 overflows in C++. 0u
        // - u(INT_MIN) casts back to INT_MIN, which is the wrapped result.
        result = y == -1 ? static_cast<int32_t>(0u - u(x)) : x / y;
        return true;
    case ZEVO::MOD:
        if (y == 0) return false;
        // Any value modulo -1 is 0, and INT_MIN % -1 is undefined in C++, so 0 is written
        // directly.
        result = y == -1 ? 0 : x % y;
        return true;
    case ZEVO::BIT_AND: result = x & y; return true;
    case ZEVO::BIT_OR: result = x | y; return true;
    case ZEVO::BIT_XOR: result = x ^ y; return true;
    case ZEVO::BIT_LSHIFT:
        if (y < 0) return false;
        // Shift counts are masked to their low five bits, so a count of 33 shifts by 1. For
        // example, 1 << 33 gives 2, as in the hand-picked "modulo 32" case.
        result = static_cast<int32_t>(u(x) << (u(y) & 31));
        return true;
    case ZEVO::BIT_RSHIFT:
        if (y < 0) return false;
        // A negative value is shifted by complementing it, shifting the complement logically and
        // complementing again, which fills with ones. For example, -8 >> 2 is ~(7 >> 2) = ~1 = -2.
        result = x < 0 ? static_cast<int32_t>(~(~u(x) >> (u(y) & 31)))
                       : static_cast<int32_t>(u(x) >> (u(y) & 31));
        return true;
    // Any non-zero operand counts as true, and the result is 0 or 1.
    case ZEVO::AND: result = x != 0 && y != 0; return true;
    case ZEVO::OR: result = x != 0 || y != 0; return true;
    case ZEVO::MIN: result = std::min(x, y); return true;
    case ZEVO::MAX: result = std::max(x, y); return true;
    case ZEVO::LT: result = x < y; return true;
    case ZEVO::LEQ: result = x <= y; return true;
    case ZEVO::EQ: result = x == y; return true;
    case ZEVO::NEQ: result = x != y; return true;
    case ZEVO::GEQ: result = x >= y; return true;
    case ZEVO::GT: result = x > y; return true;
    // A code not listed here returns false, so the oracle test checks no value for it.
    default: return false;
    }
}

}  // namespace

// Every value an operator can produce on values of two intervals lies in the
// interval the analysis gives: checked by enumeration over small intervals
// placed around 0, around the shift widths and at both ends of the word.
TEST(IntervalOracle, EveryOperatorContainsEveryRunTimeValue)
{
    // The bases sit near zero, near the shift widths 31 and 32, and at both ends of the word, so
    // wrapping, sign changes and shift counts taken modulo 32 are all reached.
    const int32_t bases[] = {INT_MIN, INT_MIN + 2, -40, -9, -5, -2, -1, 0,   1,           2,
                             3,       7,           8,   30, 31, 32, 33, 100, INT_MAX - 2, INT_MAX};
    const int32_t widths[] = {0, 1, 3};
    std::vector<range_t> intervals;
    for (int32_t base : bases) {
        for (int32_t width : widths) {
            // Drops intervals whose upper bound would overflow. INT_MAX with width 1 or 3 is
            // dropped, as is INT_MAX - 2 with width 3, so every interval stays well-formed.
            if (int64_t(base) + width <= INT_MAX) {
                intervals.emplace_back(base, base + width);
            }
        }
    }
    // Each code goes unchanged to both binaryRange and evaluate. A code that evaluate rejects
    // yields no run-time value, so nothing is checked for it.
    const int32_t ops[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 20, 21, 22, 23, 24, 25};
    int failures = 0;
    for (int32_t op : ops) {
        for (const range_t& a : intervals) {
            for (const range_t& b : intervals) {
                range_t r = ExpressionAnalyser::binaryRange(a, op, b);
                // The counters are 64-bit so each loop can end when a bound is INT_MAX. A 32-bit
                // counter would overflow instead of passing the bound.
                for (int64_t xv = a.lower; xv <= a.upper; ++xv) {
                    for (int64_t yv = b.lower; yv <= b.upper; ++yv) {
                        int32_t value;
                        if (evaluate(op, int32_t(xv), int32_t(yv), value) && !r.contains(value) &&
                            ++failures <= 10) {
                            ADD_FAILURE() << "op " << op << ": " << xv << " and " << yv << " give "
                                          << value << " outside " << text(r) << " of " << text(a)
                                          << " and " << text(b);
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

// Values of the interval rules on hand-picked operands; the ones marked
// "sound" replace an under-approximation.
TEST(IntervalRules, HandPickedOperands)
{
    // Each case expects the exact interval, not merely one that contains every run-time value.
    struct Case {
        const char* name;
        range_t a;
        int32_t op;
        range_t b;
        range_t expected;
    };
    // As a worked example, the right shift of naturals [8,64] by [1,3] ranges from 8 >> 3 = 1 to
    // 64 >> 1 = 32. The division case treats [0,5] as [1,5], so 10 divided by it gives 10/5 = 2 up
    // to 10/1 = 10.
    const Case cases[] = {
        {"bitwise and of naturals", range_t(0, 4), ZEVO::BIT_AND, range_t(0, 4), range_t(0, 7)},
        {"bitwise and of booleans", range_t(0, 1), ZEVO::BIT_AND, range_t(0, 1), range_t(0, 1)},
        {"sound: and of signed operands (1 & 1 is 1)", range_t(-1, 1), ZEVO::BIT_AND,
         range_t(-1, 1), range_t(-2, 1)},
        {"sound: xor of a signed operand (-1 ^ 1 is -2)", range_t(-1, 1), ZEVO::BIT_XOR,
         range_t(0, 1), range_t(-2, 1)},
        {"xor of two negative operands is natural", range_t(-8, -1), ZEVO::BIT_XOR, range_t(-4, -2),
         range_t(0, 15)},
        {"sound: or of a signed operand (1 | 0 is 1)", range_t(-1, 1), ZEVO::BIT_OR, range_t(0, 1),
         range_t(-1, 1)},
        {"or with a negative operand is negative", range_t(-6, -2), ZEVO::BIT_OR, range_t(0, 3),
         range_t(-7, -1)},
        {"sound: arithmetic shift of a negative value", range_t(-8, -8), ZEVO::BIT_RSHIFT,
         range_t(0, 3), range_t(-8, -1)},
        {"right shift of naturals", range_t(8, 64), ZEVO::BIT_RSHIFT, range_t(1, 3),
         range_t(1, 32)},
        {"sound: left shift of a negative value", range_t(-3, 2), ZEVO::BIT_LSHIFT, range_t(0, 2),
         range_t(-12, 8)},
        {"left shift that may overflow", range_t(1, 1), ZEVO::BIT_LSHIFT, range_t(30, 31),
         range_t(INT_MIN, INT_MAX)},
        {"shift counts are taken modulo 32", range_t(1, 1), ZEVO::BIT_LSHIFT, range_t(33, 33),
         range_t(2, 2)},
        {"division: a zero lower divisor counts as 1", range_t(10, 10), ZEVO::DIV, range_t(0, 5),
         range_t(2, 10)},
        {"sound: division by a range holding -1 and 1", range_t(10, 10), ZEVO::DIV, range_t(-2, 2),
         range_t(-10, 10)},
        {"sound: division by a range holding 1", range_t(-7, 20), ZEVO::DIV, range_t(-5, 4),
         range_t(-20, 20)},
        {"-2147483648 / -1 wraps", range_t(INT_MIN, INT_MIN), ZEVO::DIV, range_t(-1, -1),
         range_t(INT_MIN, INT_MAX)},
        {"remainder by a constant", range_t(0, 100), ZEVO::MOD, range_t(3, 3), range_t(0, 3)},
        {"remainder of constants", range_t(7, 7), ZEVO::MOD, range_t(3, 3), range_t(1, 1)},
        {"remainder of constants by 0 fails at run time", range_t(7, 7), ZEVO::MOD, range_t(0, 0),
         range_t(0, 0)},
        {"-2147483648 % -1 is 0", range_t(INT_MIN, INT_MIN), ZEVO::MOD, range_t(-1, -1),
         range_t(0, 0)},
        {"a single sum wraps", range_t(INT_MAX, INT_MAX), ZEVO::PLUS, range_t(1, 1),
         range_t(INT_MIN, INT_MIN)},
        {"sound: a sum that wraps partly", range_t(0, INT_MAX), ZEVO::PLUS, range_t(1, 1),
         range_t(INT_MIN, INT_MAX)},
        {"sound: a product that wraps partly", range_t(1, 65536), ZEVO::MULT, range_t(65536, 65536),
         range_t(INT_MIN, INT_MAX)},
        {"products of signed operands", range_t(-3, 2), ZEVO::MULT, range_t(-4, 5),
         range_t(-15, 12)},
        {"&& surely true", range_t(1, 3), ZEVO::AND, range_t(-2, -1), range_t(1, 1)},
        {"|| surely false", range_t(0, 0), ZEVO::OR, range_t(0, 0), range_t(0, 0)},
        {"== of one value", range_t(4, 4), ZEVO::EQ, range_t(4, 4), range_t(1, 1)},
        {"!= of disjoint ranges", range_t(0, 3), ZEVO::NEQ, range_t(4, 9), range_t(1, 1)},
        {"minimum", range_t(0, 8), ZEVO::MIN, range_t(3, 5), range_t(0, 5)},
        {"maximum", range_t(0, 8), ZEVO::MAX, range_t(3, 5), range_t(3, 8)},
    };
    // Comparing printed text gives a readable difference, labelled with the case name.
    for (const Case& c : cases) {
        EXPECT_EQ(text(ExpressionAnalyser::binaryRange(c.a, c.op, c.b)), text(c.expected))
            << c.name;
    }
}

// Each test gets a fresh Model compiled from the declarations, so a changed scope or compiled code
// in one test does not carry over to the next.
class AnalysisTest : public ::testing::Test {
protected:
    Model model{declarations};

    // Turns (name, offset) pairs into absolute cell addresses. For example, {"a", 1} becomes the
    // address of a plus 1, so the expected read and write sets can be written by name.
    std::set<int32_t> addresses(const std::vector<std::pair<std::string, int32_t>>& places)
    {
        std::set<int32_t> out;
        for (const auto& [name, offset] : places) {
            out.insert(model.address(name) + offset);
        }
        return out;
    }
};

TEST_F(AnalysisTest, IntervalsOfExpressions)
{
    struct Case {
        const char* expression;
        range_t expected;
    };
    // Worked values: i15 * j is [1,5] * [-3,3], which gives [-15,15], and subtracting 1 gives
    // [-16,14]. ca[i] only reaches the indices 0..2, whose values are 4, 9 and 2, so the result is
    // [2,9]. ++i and i += 2 are expected to stay within i's declared upper bound of 5.
    const Case cases[] = {
        {"3", range_t(3, 3)},
        {"i = 7", range_t(7, 5)},  // the assignment cannot succeed: empty
        {"!b", range_t(0, 1)},
        {"!0", range_t(1, 1)},
        {"!(i < 0)", range_t(1, 1)},
        {"b & r.q", range_t(0, 1)},
        {"i & i", range_t(0, 7)},
        {"j ^ b", range_t(-4, 3)},  // -3 ^ 1 is -4
        {"j >> 1", range_t(-2, 1)},
        {"b ? 1 : 5", range_t(1, 5)},
        {"K > 0 ? 1 : 5", range_t(1, 1)},
        {"K < 0 ? 1 : 5", range_t(5, 5)},
        {"r.p", range_t(0, 9)},
        {"ca[i15]", range_t(2, 9)},
        {"ca[i]", range_t(2, 9)},
        {"cw[two]", range_t(6, 6)},
        {"cw[i15]", range_t(5, 7)},
        {"K", range_t(4, 4)},
        {"forall (q : int[0,2]) a[q] > 0", range_t(0, 1)},
        {"exists (q : int[0,2]) a[q] > 0", range_t(0, 1)},
        {"f(i)", range_t(-32767, 32767)},
        {"i++", range_t(0, 5)},
        {"++i", range_t(1, 5)},
        {"--i", range_t(0, 4)},
        {"-j", range_t(-3, 3)},
        {"-i", range_t(-5, 0)},
        {"i += 2", range_t(2, 5)},
        {"i15 * j - 1", range_t(-16, 14)},
        {"i <? j", range_t(-3, 3)},
    };
    for (const Case& c : cases) {
        // An expression that throws is reported and skipped, so the later cases still run.
        range_t got;
        try {
            got = model.range(c.expression);
        } catch (const std::exception& error) {
            ADD_FAILURE() << c.expression << " throws " << error.what();
            continue;
        }
        EXPECT_EQ(text(got), text(c.expected)) << c.expression;
    }
    // The comma expression is built directly instead of being parsed. The compiler's getRange is
    // expected to give the interval of the right operand j, which is [-3,3].
    ZEVO::expression_t comma =
        ZEVO::expression_t::createBinary(ZEVO::COMMA, model.parse("i"), model.parse("j"));
    EXPECT_EQ(text(model.compiler->getRange(comma)), text(range_t(-3, 3)));
}

TEST_F(AnalysisTest, PlacesWithoutAnIntervalThrowAndTheCompilerReportsThemAtTheExpression)
{
    // A clock, a whole struct and a clock difference have no integer interval. The analyser throws
    // UndefinedRangeException, while the compiler's getRange reports a CompileError whose span
    // matches the expression's position.
    for (const char* expression : {"x", "r", "x - y"}) {
        ZEVO::expression_t e = model.parse(expression);
        EXPECT_THROW(model.compiler->getAnalyser()->getRange(e), UndefinedRangeException)
            << expression;
        try {
            model.compiler->getRange(e);
            ADD_FAILURE() << expression << " gave a range";
        } catch (const CompileError& error) {
            EXPECT_EQ(error.getSpan(), SourceSpan(e.getPosition().start, e.getPosition().end))
                << expression;
        }
    }
    // A default-constructed exception reports its class name as what().
    EXPECT_STREQ(UndefinedRangeException().what(), "UndefinedRangeException");
}

// A quantifier used as a clock bound or assigned to a clock has an interval.
TEST_F(AnalysisTest, QuantifierAssignedToAClockCountsAsPossiblyNonZero)
{
    // The exists quantifier has interval [0,1], so assigning it to a clock may give a non-zero
    // value, while the constant 0 cannot. In the comma expression, assigning i (range [0,5]) to x
    // makes the whole expression count.
    EXPECT_TRUE(model.compiler->assignsNonZero(model.parse("x = exists (q : int[0,2]) a[q] > 0")));
    EXPECT_FALSE(model.compiler->assignsNonZero(model.parse("x = 0")));
    EXPECT_TRUE(model.compiler->assignsNonZero(
        ZEVO::expression_t::createBinary(ZEVO::COMMA, model.parse("k = 1"), model.parse("x = i"))));
}

TEST_F(AnalysisTest, CellsOfArrayElementsFollowTheIndexInterval)
{
    ExpressionAnalyser& analyser = *model.compiler->getAnalyser();
    // The first child of sa is the element's symbol. Each element holds two cells (p, then q), so
    // element n starts at base + 2n, and cells pair a symbol with an absolute address.
    Symbol* element = model.entry("sa")->getFirstChild();
    uint32_t base = static_cast<uint32_t>(model.address("sa"));

    CellSet cells;
    analyser.collectPossibleIndex(model.parse("sa[i12]"), cells);
    // i12 covers the indices 1 and 2, which start at base + 2 and base + 4.
    EXPECT_EQ(cells, (CellSet{{element, base + 2}, {element, base + 4}}));

    cells.clear();
    analyser.collectPossibleIndex(model.parse("sa[i79]"), cells);
    // i79 lies wholly outside the indices 0..3, so no cell is designated.
    EXPECT_TRUE(cells.empty());

    cells.clear();
    analyser.collectPossibleIndex(model.parse("sa[i12].q"), cells);
    Symbol* q = element->findByIndex(1);
    // findByIndex(1) is the field q at offset 1 within each element, giving base + 3 and base + 5.
    EXPECT_EQ(cells, (CellSet{{q, base + 3}, {q, base + 5}}));

    // When both branches designate the same cell, that cell is the unique index. When they
    // designate different variables, the result is the null cell (nullptr, 0).
    Cell unique = analyser.getUniqueIndex(model.parse("b ? i : i"));
    EXPECT_EQ(unique, Cell(model.entry("i"), static_cast<uint32_t>(model.address("i"))));
    EXPECT_EQ(analyser.getUniqueIndex(model.parse("b ? i : j")), Cell(nullptr, 0));
}

TEST_F(AnalysisTest, ReadsAndWrites)
{
    struct Case {
        const char* expression;
        std::vector<std::pair<std::string, int32_t>> reads;
        std::vector<std::pair<std::string, int32_t>> writes;
    };
    // Reads include every cell an index may designate. Writes list only cells that are certainly
    // written: a[i] = 0 writes nothing, and a conditional writes only what both of its branches
    // write.
    const Case cases[] = {
        {"k = j + a[i]", {{"j", 0}, {"i", 0}, {"a", 0}, {"a", 1}, {"a", 2}}, {{"k", 0}}},
        {"a[i] = 0", {{"i", 0}}, {}},
        {"a[1] = i", {{"i", 0}}, {{"a", 1}}},
        {"b ? (k = 1) : (k = 2)", {{"b", 0}}, {{"k", 0}}},
        {"b ? (k = 1) : (j = 2)", {{"b", 0}}, {}},
        {"b && (k = 1)", {{"b", 0}, {"k", 0}}, {}},  // the value of k = 1 is read
        {"r = r2", {{"r2", 0}, {"r2", 1}}, {{"r", 0}, {"r", 1}}},
        {"r.p = 3", {}, {{"r", 0}}},
        {"i++", {{"i", 0}}, {{"i", 0}}},
        {"k += i", {{"i", 0}}, {{"k", 0}}},
        {"forall (q : int[0,2]) a[q] > two", {{"a", 0}, {"a", 1}, {"a", 2}, {"two", 0}}, {}},
        {"f(i)", {}, {}},
    };
    ExpressionAnalyser& analyser = *model.compiler->getAnalyser();
    for (const Case& c : cases) {
        // Labels every failure in this iteration with its expression.
        SCOPED_TRACE(c.expression);
        std::set<int32_t> reads, writes;
        ZEVO::expression_t e = model.parse(c.expression);
        analyser.collectReads(e, reads);
        analyser.collectWrites(e, writes);
        EXPECT_EQ(reads, addresses(c.reads)) << c.expression;
        EXPECT_EQ(writes, addresses(c.writes)) << c.expression;
    }
}

TEST_F(AnalysisTest, KindsWithoutARuleRaiseBug)
{
    // A LIST expression has no rule. collectReads and collectWrites throw Bug, while
    // collectPossibleIndex leaves the set empty.
    ZEVO::expression_t list = ZEVO::expression_t::createNary(
        ZEVO::LIST, {ZEVO::expression_t::createConstant(1), ZEVO::expression_t::createConstant(2)});
    ExpressionAnalyser& analyser = *model.compiler->getAnalyser();
    std::set<int32_t> addresses;
    try {
        analyser.collectReads(list, addresses);
        ADD_FAILURE() << "no Bug";
    } catch (const Bug& bug) {
        EXPECT_STREQ(bug.what(), "Expression not supported (520)");
    }
    EXPECT_THROW(analyser.collectWrites(list, addresses), Bug);
    CellSet cells;
    analyser.collectPossibleIndex(list, cells);
    EXPECT_TRUE(cells.empty());
}

// A reference that is no parameter has no rule; an identifier without an
// entry designates nothing.
TEST_F(AnalysisTest, ReferencesThatAreNoParametersRaiseBug)
{
    ExpressionAnalyser& analyser = *model.compiler->getAnalyser();
    Symbol* scope = analyser.getScope();
    // Builds an inner scope holding a reference entry bound to k's symbol and makes it the
    // analyser's scope, so that k now resolves through the reference. The original scope is
    // restored after the parameter check.
    SymbolRef inner = Symbol::makeInnerScope(scope);
    ZEVO::expression_t k = model.parse("k");
    Symbol* entry =
        inner->addChild("alias", ZEVO::type_t::createPrefix(ZEVO::REF, model.entry("k")->type));
    entry->reference = true;
    entry->setSymbol(k.getSymbol());
    analyser.setScope(inner.get());
    CellSet cells;
    try {
        // While the entry is a reference but not a parameter, the call throws a Bug. The test
        // checks only that the message starts with the method's signature, which is what rfind at
        // position 0 does.
        analyser.collectPossibleIndex(k, cells);
        ADD_FAILURE() << "no Bug";
    } catch (const Bug& bug) {
        EXPECT_EQ(std::string(bug.what())
                      .rfind("Not Implemented: void ExpressionAnalyser::collectPossibleIndex(", 0),
                  0u)
            << bug.what();
    }
    // As a parameter it designates what its argument designates.
    entry->parameter = true;
    // With a[i12] as the initialiser, k designates a[1] and a[2]. Each element of a is one cell,
    // which gives base + 1 and base + 2.
    entry->initialiser = model.parse("a[i12]");
    analyser.collectPossibleIndex(k, cells);
    Symbol* element = model.entry("a")->getFirstChild();
    uint32_t base = static_cast<uint32_t>(model.address("a"));
    EXPECT_EQ(cells, (CellSet{{element, base + 1}, {element, base + 2}}));
    analyser.setScope(scope);

    cells.clear();
    // An identifier built from a default symbol_t has no entry, so it designates nothing.
    analyser.collectPossibleIndex(ZEVO::expression_t::createIdentifier(ZEVO::symbol_t()), cells);
    EXPECT_TRUE(cells.empty());
}

namespace {

// A random integer expression over u, v and w, as model text.
std::string randomExpression(std::mt19937& random, int depth)
{
    // K is declared as -5 in this test's model. The 9 leaves and 20 operators match the modulo
    // counts used when picking from them.
    static const char* const leaves[] = {"u", "v", "w", "0", "1", "2", "-1", "3", "K"};
    static const char* const binaries[] = {
        "+",  "-",  "*", "/",  "%",  "&",  "|",  "^", "<<", ">>",
        "<?", ">?", "<", "<=", "==", "!=", ">=", ">", "&&", "||"};
    std::uniform_int_distribution<int> pick(0, 99);
    int choice = pick(random);
    // Each draw lies in 0..99. Below 25 gives a leaf, 25..34 a unary minus or not, 35..41 a
    // conditional and the rest a binary operator. Depth 0 forces a leaf, so depth bounds the
    // nesting.
    if (depth == 0 || choice < 25) {
        return leaves[pick(random) % 9];
    }
    if (choice < 35) {
        return std::string(pick(random) % 2 ? "-" : "!") + "(" +
               randomExpression(random, depth - 1) + ")";
    }
    if (choice < 42) {
        return "(" + randomExpression(random, depth - 1) + " ? " +
               randomExpression(random, depth - 1) + " : " + randomExpression(random, depth - 1) +
               ")";
    }
    return "(" + randomExpression(random, depth - 1) + " " + binaries[pick(random) % 20] + " " +
           randomExpression(random, depth - 1) + ")";
}

}  // namespace

// Whole expressions: every value the compiled code computes, for every
// value of its variables, lies in the interval of the analysis.
TEST(IntervalOracle, RandomExpressionsContainEveryComputedValue)
{
    // The small ranges give 7 * 5 * 5 = 175 assignments to u, v and w for each expression, all of
    // which are enumerated.
    Model model("int[-3,3] u;\nint[0,4] v;\nint[-2,2] w;\nconst int K = -5;\n"
                "process P() { state s0; init s0; }\nsystem P;\n");
    Program& program = *model.compiler->getProgram();
    VariableTable& variables = *model.compiler->getVariables();
    uint32_t u = static_cast<uint32_t>(model.address("u"));
    uint32_t v = static_cast<uint32_t>(model.address("v"));
    uint32_t w = static_cast<uint32_t>(model.address("w"));
    // The fixed seed makes the generated expressions repeatable from run to run.
    std::mt19937 random(17);
    int checked = 0;
    int failures = 0;
    for (int n = 0; n < 1000 && failures < 5; ++n) {
        std::string source = randomExpression(random, 3);
        ZEVO::expression_t e;
        try {
            e = model.parse(source);
        } catch (const std::runtime_error&) {
            continue;  // not type-correct
        }
        range_t r = model.compiler->getAnalyser()->getRange(e);
        // Each expression is compiled at a new label and ended with HALT, so executing from start
        // runs only this expression. The result is read from stackBuffer at the index that execute
        // returns.
        int32_t start = program.label();
        model.compiler->compileValue(e);
        program.append(0, -1, Program::HALT);
        ++checked;
        for (int32_t uv = -3; uv <= 3; ++uv) {
            for (int32_t vv = 0; vv <= 4; ++vv) {
                for (int32_t wv = -2; wv <= 2; ++wv) {
                    // The variables are overwritten directly before each run, so the compiled code
                    // reads this combination of values.
                    variables[u].setValue(nullptr, uv);
                    variables[v].setValue(nullptr, vv);
                    variables[w].setValue(nullptr, wv);
                    int32_t value;
                    try {
                        value = program.stackBuffer()[program.execute(nullptr, start)];
                    } catch (const CannotEvaluateExpression&) {
                        continue;  // division by zero, negative shift count
                    }
                    if (!r.contains(value) && ++failures <= 5) {
                        ADD_FAILURE()
                            << source << " is " << value << " for u = " << uv << ", v = " << vv
                            << ", w = " << wv << ", outside " << text(r);
                    }
                }
            }
        }
    }
    // At least 300 of the 1000 draws must parse, so that the oracle checks a meaningful number of
    // expressions.
    EXPECT_GT(checked, 300);
}
