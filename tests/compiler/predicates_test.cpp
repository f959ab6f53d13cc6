// State predicates as formula trees: integral tests wrapped whole, clock
// comparisons as constraints, conjunctions merged, disjunctions, negations,
// unrolled quantifiers and the deadlock predicate.
#include "formula_text.h"
#include "system_fixture.h"

namespace predicates_test {

using namespace system_test;
using formula_test::shape;

namespace {

// Clock numbers: t(0) 0, x 1, y 2, c[0] 3, c[1] 4, c[2] 5.
const char* const model = "clock x, y;\nclock c[3];\nint[0,10] v;\n"
                          "process P() { state A; init A; }\nsystem P;\n";

class NoDeadlock : public DeadlockHelper {
public:
    CDDHandle deadlockedPart(SymbolicState*) override { return CDDHandle(); }
};

base::Ref<DeadlockHelper> makeHelper(System*)
{
    return base::Ref<DeadlockHelper>(new NoDeadlock());
}

}  // namespace

TEST(Predicates, Shapes)
{
    DeadlockHelper::setFactory(&makeHelper);
    struct Case {
        const char* predicate;
        const char* shape;
    };
    const Case cases[] = {
        {"1", "adaptor(1)"},
        {"v > 3 && v < 5", "adaptor(0)"},
        {"v > 3 && x < 5", "and(adaptor(0), clock[1-0<5])"},
        {"x < 5 && v <= 3", "and(clock[1-0<5], adaptor(1))"},
        {"x < 5 && y <= 3", "clock[1-0<5, 2-0<=3]"},
        {"x < 5 && y <= 3 && x - y < 1", "clock[1-0<5, 2-0<=3, 1-2<1]"},
        {"x < 5 || y <= 3", "or(clock[1-0<5], clock[2-0<=3])"},
        {"!(x < 5)", "clock[0-1<=-5]"},
        {"!(x < 5 && y <= 3)", "or(clock[0-1<=-5], clock[0-2<-3])"},
        {"x == 2", "clock[1-0<=2, 0-1<=-2]"},
        {"forall (k : int[0,2]) c[k] <= 5", "clock[3-0<=5, 4-0<=5, 5-0<=5]"},
        {"exists (k : int[0,2]) c[k] <= 5", "or(or(clock[3-0<=5], clock[4-0<=5]), clock[5-0<=5])"},
        {"forall (k : int[1,1]) c[k] < k", "clock[4-0<1]"},
    };
    CompiledModel m(model);
    m.compile();
    for (const Case& c : cases) {
        TCTLExpressionRef f = m.compiler->compilePredicate(m.parse(c.predicate));
        EXPECT_EQ(shape(f.get()), c.shape) << c.predicate;
    }
}

// The deadlock keyword belongs to properties, so these are built by hand.
TEST(Predicates, Deadlock)
{
    DeadlockHelper::setFactory(&makeHelper);
    CompiledModel m(model);
    m.compile();
    using ZEVO::expression_t;
    const ZEVO::type_t constraint = ZEVO::type_t::createPrimitive(ZEVO::CONSTRAINT);
    expression_t deadlock = expression_t::createDeadlock();
    expression_t both = expression_t::createBinary(ZEVO::AND, deadlock, m.parse("x > 2"),
                                                   ZEVO::position_t(), constraint);
    expression_t negated =
        expression_t::createUnary(ZEVO::NOT, deadlock, ZEVO::position_t(), constraint);
    EXPECT_EQ(shape(m.compiler->compilePredicate(deadlock).get()), "deadlock");
    EXPECT_EQ(shape(m.compiler->compilePredicate(both).get()), "and(deadlock, clock[0-1<-2])");
    EXPECT_EQ(shape(m.compiler->compilePredicate(negated).get()), "notdeadlock");
}

// An integral predicate is one adaptor whatever its kind; the constant 1 is
// the shared constant object.
TEST(Predicates, ConstantIsShared)
{
    Modes modes(false, true);
    CompiledModel m(model);
    m.compile();
    TCTLExpressionRef f = m.compiler->compilePredicate(ZEVO::expression_t::createConstant(1));
    auto* adaptor = dynamic_cast<TCTLExpressionAdaptor*>(f.get());
    ASSERT_NE(adaptor, nullptr);
    EXPECT_EQ(adaptor->getExpression(), m.compiler->makeConstant(1).get());
}

// Empty quantifier ranges (built here: the type checker refuses them in the
// model text) give true for forall and false for exists.
TEST(Predicates, EmptyQuantifierRanges)
{
    CompiledModel m(model);
    m.compile();
    ZEVO::expression_t body = m.parse("forall (k : int[0,2]) c[k] <= 5");
    ZEVO::symbol_t k = body[0].getSymbol();
    ZEVO::type_t empty = ZEVO::type_t::createRange(ZEVO::type_t::createPrimitive(ZEVO::INT),
                                                   ZEVO::expression_t::createConstant(2),
                                                   ZEVO::expression_t::createConstant(1));
    k.setType(empty);
    EXPECT_EQ(shape(m.compiler->compilePredicate(body).get()), "adaptor(1)");
    ZEVO::expression_t exists = ZEVO::expression_t::createBinary(ZEVO::EXISTS, body[0], body[1]);
    exists.setType(body.getType());
    EXPECT_EQ(shape(m.compiler->compilePredicate(exists).get()), "adaptor(0)");
}

// A conjunction compiles its right operand first: in compile-only mode the
// expression rows show the order.
TEST(Predicates, ConjunctionCompilesItsRightOperandFirst)
{
    Modes modes(true, true);
    CompiledModel m(model);
    m.compile();
    Compiler::expressionRows().str("");
    m.compiler->compilePredicate(m.parse("v > 3 && x < 5"));
    std::string rows = Compiler::expressionRows().str();
    size_t clock = rows.find(":x\n");
    size_t test = rows.find(":v > 3\n");
    ASSERT_NE(clock, std::string::npos) << rows;
    ASSERT_NE(test, std::string::npos) << rows;
    EXPECT_LT(clock, test) << rows;
}

TEST(Predicates, NonIntegralArithmeticIsRefused)
{
    CompiledModel m(model);
    m.compile();
    ZEVO::expression_t sum =
        ZEVO::expression_t::createBinary(ZEVO::PLUS, m.parse("x"), m.parse("y"), ZEVO::position_t(),
                                         ZEVO::type_t::createPrimitive(ZEVO::CLOCK));
    try {
        m.compiler->compilePredicate(sum);
        FAIL() << "no error";
    } catch (const Bug& bug) {
        EXPECT_STREQ(bug.what(), "Operation 0 not supported.");
    }
}

// Unrolling a quantifier over clocks beyond 65536 terms is refused at the
// quantifier instead of exhausting the server.
TEST(Predicates, HugeQuantifierIsRefused)
{
    CompiledModel m(model);
    m.compile();
    try {
        m.compiler->compilePredicate(m.parse("forall (k : int[0,70000]) x < k"));
        FAIL() << "no error";
    } catch (const CompileError& error) {
        EXPECT_STREQ(error.what(), "Quantifier range too large");
    }
    EXPECT_EQ(shape(m.compiler->compilePredicate(m.parse("exists (k : int[0,2]) x < k")).get()),
              "or(or(clock[1-0<0], clock[1-0<1]), clock[1-0<2])");
}

}  // namespace predicates_test
