// The shared services of the compiler: constants, substitution, the clock
// part of a guard, the difference split, static allocation, the clock
// assignment test and the scalar-set records.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "compiler/compiler.h"
#include "compiler_fixture.h"
#include "states/errors.h"

namespace services_test {

using compiler_test::Model;
using ZEVO::expression_t;
using ZEVO::position_t;
using ZEVO::type_t;

namespace {

// x and y take clock numbers 1 and 2 after the reference clock, and d takes channel number 2. The
// values test expects {1, 2} from these.
const char* const declarations = "clock x, y;\n"
                                 "int[0,5] i;\n"
                                 "int[0,3] k;\n"
                                 "int[-2,0] n;\n"
                                 "int a[3];\n"
                                 "chan c, d;\n"
                                 "process P() { state s0; init s0; }\n"
                                 "system P;\n";

// Builds int[lower,upper] with constant bounds. The optional position becomes the span of an
// error, as the inverted range in the failure test shows.
type_t intRange(int32_t lower, int32_t upper, position_t at = position_t())
{
    return type_t::createRange(type_t::createPrimitive(ZEVO::INT),
                               expression_t::createConstant(lower),
                               expression_t::createConstant(upper), at);
}

}  // namespace

// Asking for the same value twice returns the same object, even from another compiler. A different
// value gives a different object.
TEST(Constants, EqualValuesShareOneObjectAcrossCompilers)
{
    Model first(declarations);
    Model second(declarations);
    ExpressionRef seven = first.compiler->makeConstant(7);
    EXPECT_EQ(seven, first.compiler->makeConstant(7));
    EXPECT_EQ(seven, second.compiler->makeConstant(7));
    EXPECT_NE(seven, first.compiler->makeConstant(8));
    // A constant needs no state, so evaluating it on null works.
    EXPECT_EQ(seven->evaluate(nullptr), 7);
}

TEST(Constants, CompileOnlyModeMakesCodeForEveryConstant)
{
    Model model(declarations);
    // The compile-only flag is global, so it is restored before the checks; a failing check then
    // cannot leave it set for later tests.
    bool was = Compiler::compileOnly();
    Compiler::setCompileOnly(true);
    Program& program = *model.compiler->getProgram();
    // Remembers where the program ends, so the newly emitted code can be listed from there.
    int32_t from = program.size();
    ExpressionRef one = model.compiler->makeConstant(7);
    ExpressionRef two = model.compiler->makeConstant(7);
    Compiler::setCompileOnly(was);
    EXPECT_NE(one, two);
    auto* first = dynamic_cast<ProgramExpression*>(one.get());
    auto* second = dynamic_cast<ProgramExpression*>(two.get());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->getStart(), from);
    // In compile-only mode each request emits its own push and halt, so two requests for 7 give
    // two objects.
    EXPECT_EQ(compiler_test::listing(program, from), "push 7; halt; push 7; halt");
    EXPECT_EQ(second->evaluate(nullptr), 7);
}

TEST(Flags, SetWhenTheEnvironmentHoldsTheVariable)
{
    // debugVM is true exactly when the environment holds KELVOR_DEBUG_VM.
    EXPECT_EQ(Compiler::debugVM(), std::getenv("KELVOR_DEBUG_VM") != nullptr);
}

TEST(Substitution, ReplacesTheSymbolAtAnyDepthAndChangesNothingElse)
{
    Model model(declarations);
    // e[0] is the first i, and e[1][0][1] is the i inside a[i], nested under the multiplication.
    expression_t e = model.parse("i + a[i] * 2");
    ZEVO::symbol_t i = e[0].getSymbol();
    // Returns a new expression with every occurrence of the symbol turned into a constant. The
    // original is left as it was, and positions carry over.
    expression_t replaced = substituteConstant(e, i, 2);
    EXPECT_EQ(replaced.toString(), "2 + a[2] * 2");
    EXPECT_EQ(e.toString(), "i + a[i] * 2");
    EXPECT_EQ(replaced[0].getKind(), ZEVO::CONSTANT);
    EXPECT_EQ(replaced[1][0][1].getPosition().start, e[1][0][1].getPosition().start);
    EXPECT_EQ(replaced[1][0][1].getPosition().end, e[1][0][1].getPosition().end);

    expression_t other = model.parse("k + 1");
    expression_t same = substituteConstant(other, i, 2);
    EXPECT_TRUE(same.equal(other));
    // An empty expression comes back empty.
    EXPECT_TRUE(substituteConstant(expression_t(), i, 2).empty());
}

TEST(ClockGuard, KeepsOnlyTheClockConjuncts)
{
    Model model(declarations);
    // Keeps the clock conjuncts in their order and types the result as a constraint. A guard with
    // no clock conjunct gives an empty expression.
    expression_t part = clockGuardPart(model.parse("x < 3 && i == 2 && y > 1"));
    EXPECT_EQ(part.toString(), "x < 3 && y > 1");
    EXPECT_EQ(part.getType().getKind(), ZEVO::CONSTRAINT);
    EXPECT_TRUE(clockGuardPart(model.parse("i == 2")).empty());
    EXPECT_EQ(clockGuardPart(model.parse("i == 2 && x <= 4")).toString(), "x <= 4");
}

TEST(DifferenceSplit, ClocksToTheirSidesIntegersIntoTheBound)
{
    Model model(declarations);
    struct Case {
        const char* comparison;
        const char* positive;
        const char* negative;
        const char* bound;
    };
    // The left side is split with true and the right side with false. Clocks go to the positive or
    // negative side, and integers move into the bound with their sign flipped when on the left.
    // For "5 < x", 5 on the left gives -5 and x on the right goes negative. For "x - i >= y - 3",
    // -i on the left becomes i and -3 stays, giving "i - 3".
    const Case cases[] = {
        {"x - y < i + 2", "x", "y", "i + 2"},  {"5 < x", "", "x", "-5"},
        {"x + 2 <= 5", "x", "", "-2 + 5"},     {"x <= y", "x", "y", ""},
        {"x - i >= y - 3", "x", "y", "i - 3"},
    };
    for (const Case& c : cases) {
        expression_t e = model.parse(c.comparison);
        // One record is filled by both calls, so the two sides combine.
        DifferenceRecord d;
        splitDifference(d, e[0], true);
        splitDifference(d, e[1], false);
        EXPECT_EQ(d.positive.toString(), c.positive) << c.comparison;
        EXPECT_EQ(d.negative.toString(), c.negative) << c.comparison;
        EXPECT_EQ(d.bound.toString(), c.bound) << c.comparison;
    }
}

TEST(Values, OfClocksAndChannelsWithoutAState)
{
    Model model(declarations);
    // The cells reached by x, y and d are collected first, then turned into values without any
    // state.
    CellSet cells;
    model.compiler->collectPossibleIndex(model.parse("x"), cells);
    model.compiler->collectPossibleIndex(model.parse("y"), cells);
    model.compiler->collectPossibleIndex(model.parse("d"), cells);
    std::set<int32_t> values;
    model.compiler->collectValues(cells, values);
    EXPECT_EQ(values, (std::set<int32_t>{1, 2}));
}

class StaticAllocationTest : public ::testing::Test {
protected:
    // Each test gets a fresh compiled model, an empty root scope and a reference to the compiler's
    // variable table, which allocations append to.
    Model model{declarations};
    SymbolRef scope{new Symbol()};
    VariableTable& variables = *model.compiler->getVariables();

    // Lists the names of the variables added from index first onward, in allocation order.
    std::vector<std::string> namesFrom(uint32_t first)
    {
        std::vector<std::string> names;
        for (uint32_t a = first; a < variables.size(); ++a) {
            names.push_back(variables[a].getName());
        }
        return names;
    }
};

TEST_F(StaticAllocationTest, IntegersRecordsAndArrays)
{
    uint32_t first = variables.size();
    // Even the single-valued int[3,3] takes one slot, at the first free index.
    Symbol* single = scope->build("n", intRange(3, 3), nullptr);
    model.compiler->allocateStatic("", single);
    EXPECT_EQ(single->getAddress(), first);
    EXPECT_EQ(single->size, 1u);

    type_t record =
        type_t::createRecord({intRange(0, 1), type_t::createPrimitive(ZEVO::BOOL)}, {"a", "b"});
    Symbol* r = scope->build("r", record, nullptr);
    // The prefix "f." goes before the name, and each record field gets its own slot: f.r.a and
    // f.r.b.
    model.compiler->allocateStatic("f.", r);
    EXPECT_EQ(r->size, 2u);

    // A bool array indexed 1 to 2 records those bounds and names its elements v[1] and v[2].
    type_t array = type_t::createArray(type_t::createPrimitive(ZEVO::BOOL), intRange(1, 2));
    Symbol* v = scope->build("v", array, nullptr);
    model.compiler->allocateStatic("", v);
    EXPECT_EQ(v->lower, 1);
    EXPECT_EQ(v->upper, 2);
    EXPECT_EQ(v->size, 2u);

    // An inverted index range [2,1] gives an empty array with no slots. An inverted integer range,
    // as in the failure test, throws instead.
    Symbol* empty = scope->build(
        "e", type_t::createArray(type_t::createPrimitive(ZEVO::BOOL), intRange(2, 1)), nullptr);
    model.compiler->allocateStatic("", empty);
    EXPECT_EQ(empty->size, 0u);

    EXPECT_EQ(namesFrom(first), (std::vector<std::string>{"n", "f.r.a", "f.r.b", "v[1]", "v[2]"}));
    // first + 2 is f.r.a with range [0,1]: setting 1 is accepted and 2 is refused.
    EXPECT_TRUE(variables[first + 2].setValue(nullptr, 1));
    EXPECT_FALSE(variables[first + 2].setValue(nullptr, 2));
}

// Element names are built whole, whatever the length of the array's name.
TEST_F(StaticAllocationTest, LongNamesOfElementsAreKeptWhole)
{
    std::string name(300, 'q');
    uint32_t first = variables.size();
    // The outer index runs 10 to 11 and the inner one only 0, so element names put the outer index
    // first.
    type_t matrix = type_t::createArray(
        type_t::createArray(type_t::createPrimitive(ZEVO::BOOL), intRange(0, 0)), intRange(10, 11));
    model.compiler->allocateStatic("", scope->build(name, matrix, nullptr));
    EXPECT_EQ(namesFrom(first), (std::vector<std::string>{name + "[10][0]", name + "[11][0]"}));
    // A negative index is written with its sign.
    EXPECT_EQ(elementName("s", -3), "s[-3]");
}

TEST_F(StaticAllocationTest, Failures)
{
    // int[4,3] is refused with a CompileError whose span is taken from the position given to
    // intRange.
    Symbol* inverted = scope->build("n", intRange(4, 3, position_t(10, 20)), nullptr);
    try {
        model.compiler->allocateStatic("", inverted);
        ADD_FAILURE() << "no CompileError";
    } catch (const CompileError& error) {
        EXPECT_STREQ(error.what(), "Upper bound must be larger than lower bound");
        EXPECT_EQ(error.getSpan(), SourceSpan(10, 20));
    }
    // A clock cannot take a static variable slot and raises Bug.
    Symbol* clock = scope->build("c", type_t::createPrimitive(ZEVO::CLOCK), nullptr);
    try {
        model.compiler->allocateStatic("", clock);
        ADD_FAILURE() << "no Bug";
    } catch (const Bug& error) {
        EXPECT_STREQ(error.what(), "Cannot add variable");
    }
}

TEST(ClockAssignments, AnyEdgeThatMayAssignANonZeroValue)
{
    struct Case {
        const char* name;
        const char* declarations;
        bool expected;
    };
    // The answer is true when any edge, directly or through called functions, may give a clock a
    // value other than 0. For example, id - 2 with id in [0,2] is at most 0, while 2 - id is 2 in
    // the instance with id 0.
    const Case cases[] = {
        {"only zeros",
         "clock x; int[0,3] k;\n"
         "process P() { clock z; state s0, s1; init s0;\n"
         " trans s0 -> s1 { assign z = 0, x = 0; }, s1 -> s0 { assign k = 2; }; }\nsystem P;",
         false},
        {"a variable that may be 3",
         "clock x; int[0,3] k;\n"
         "process P() { clock z; state s0, s1; init s0;\n"
         " trans s0 -> s1 { assign z = 0; }, s1 -> s0 { assign z = k; }; }\nsystem P;",
         true},
        {"a local that may be 1",
         "clock x;\n"
         "process P() { clock z; int[0,1] m; state s0; init s0;\n"
         " trans s0 -> s0 { assign z = m; }; }\nsystem P;",
         true},
        {"a parameter of a process set",
         "process P(int[0,2] id) { clock z; state s0; init s0;\n"
         " trans s0 -> s0 { assign z = id; }; }\nsystem P;",
         true},
        {"a parameter that stays at most 0",
         "process P(int[0,2] id) { clock z; state s0; init s0;\n"
         " trans s0 -> s0 { assign z = id - 2; }; }\nsystem P;",
         false},
        {"a quantifier",
         "int a[2]; process P() { clock z; state s0; init s0;\n"
         " trans s0 -> s0 { assign z = exists (q : int[0,1]) a[q] > 0; }; }\nsystem P;",
         true},
        {"a parameter of a process set that is 2 in its first instance",
         "process P(int[0,2] id) { clock z; state s0; init s0;\n"
         " trans s0 -> s0 { assign z = 2 - id; }; }\nsystem P;",
         true},
        {"a parameter whose argument is 0 but which an edge sets to 1",
         "process P(int[0,1] v) { clock z; state s0; init s0;\n"
         " trans s0 -> s0 { assign z = v, v = 1; }; }\nQ = P(0); system Q;",
         true},
        {"a parameter whose argument is 0 and which stays",
         "process P(int[0,1] v) { clock z; state s0; init s0;\n"
         " trans s0 -> s0 { assign z = v; }; }\nQ = P(0); system Q;",
         false},
        {"a select that may be 3",
         "process P() { clock z; state s0; init s0;\n"
         " trans s0 -> s0 { select i : int[0,3]; assign z = i; }; }\nsystem P;",
         true},
        {"a select that is 0",
         "process P() { clock z; state s0; init s0;\n"
         " trans s0 -> s0 { select i : int[-2,0]; assign z = i; }; }\nsystem P;",
         false},
        {"a called function",
         "clock x; void f() { x = 2; } void g() { f(); }\n"
         "process P() { state s0; init s0; trans s0 -> s0 { assign g(); }; }\nsystem P;",
         true},
        {"a called function giving 0",
         "clock x; void f() { x = 0; }\n"
         "process P() { state s0; init s0; trans s0 -> s0 { assign f(); }; }\nsystem P;",
         false},
        {"a called function through a reference, from its parameter",
         "clock x; void f(clock &c, int[0,0] v) { c = v; }\n"
         "process P() { state s0; init s0; trans s0 -> s0 { assign f(x, 0); }; }\nsystem P;",
         true},
    };
    for (const Case& c : cases) {
        try {
            Model model(c.declarations);
            Symbol* root = model.compiler->getScope();
            EXPECT_EQ(model.compiler->assignsNonZeroToClocks(), c.expected) << c.name;
            // The analysis enters nested scopes, so the compiler's scope must be back at the root
            // afterwards.
            EXPECT_EQ(model.compiler->getScope(), root) << c.name;
        } catch (const std::exception& error) {
            ADD_FAILURE() << c.name << " throws " << error.what();
        }
    }
}

TEST(ScalarSets, RecordsOfTheCurrentElements)
{
    ZEVO::TimedAutomataSystem system;
    // The compiler is built over an empty system, so its scalar records start empty.
    CompilerRef compiler(new Compiler(system));
    ScalarInfo& info = *compiler->getScalarInfo();
    EXPECT_TRUE(info.empty());
    EXPECT_FALSE(compiler->hasScalarSets());
    // addMeta with a plain int type is accepted without a record.
    info.addClock(3);  // no element is current: nothing
    info.addMeta(type_t::createPrimitive(ZEVO::INT));

    type_t set =
        type_t::createRange(type_t::createPrimitive(ZEVO::SCALAR), expression_t::createConstant(0),
                            expression_t::createConstant(1));
    // Registering variable 7 with a scalar set type opens that set's record. pushElement makes
    // element 1 current, so the clock, process and variable added next go to that element; after
    // popElement, clock 5 goes nowhere.
    info.addVariable(set, 7);
    info.pushElement(set, 1);
    info.addClock(2);
    info.addProcess(0);
    info.addVariable(type_t::createPrimitive(ZEVO::INT), 4);
    info.popElement();
    info.addClock(5);
    EXPECT_TRUE(compiler->hasScalarSets());
    ASSERT_EQ(info.getSets().size(), 1u);
    const ScalarInfo::ScalarSet& record = info.getSets()[0];
    EXPECT_EQ(record.variables, (std::vector<int32_t>{7}));
    ASSERT_EQ(record.elements.size(), 1u);
    EXPECT_EQ(record.elements[0].value, 1);
    EXPECT_EQ(record.elements[0].clocks, (std::vector<int32_t>{2}));
    EXPECT_EQ(record.elements[0].processes, (std::vector<int32_t>{0}));
    EXPECT_EQ(record.elements[0].variables, (std::vector<int32_t>{4}));
    // addMeta with a scalar set type raises Bug.
    EXPECT_THROW(info.addMeta(set), Bug);
}

}  // namespace services_test
