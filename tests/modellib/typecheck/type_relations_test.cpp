// The relations between two types over the declared types of the fixture
// model, the classes of single types, the left-value tests and the
// splitting of location invariants.
#include "typecheck_fixture.h"

#include <map>

using namespace typecheck_test;

namespace {

// Types of the fixture by a short name: the declared type of the global of
// that name, and a few made by hand.
std::map<std::string, type_t> fixtureTypes(CheckedModel& model)
{
    std::map<std::string, type_t> types;
    for (const char* name :
         {"x",  "i",  "j",  "r",  "b",  "k", "a",  "a4b", "a3",  "i2",   "cl",
          "s1", "s2", "s3", "t1", "t2", "u", "ch", "uch", "bch", "bch2", "ubch"}) {
        types[name] = model.global(name).getType();
    }
    types["constS"] = type_t::createPrefix(CONSTANT, types["s1"]);
    types["plainInt"] = type_t::createPrimitive(INT);
    types["plainInt2"] = type_t::createPrimitive(INT);
    return types;
}

struct RelationCase {
    const char* a;
    const char* b;
    bool equivalent;  // areEquivalentTypes(a, b)
    bool assignable;  // isAssignableFrom(a, b): a place of type a takes b
    bool inlineIf;    // areInlineIfCompatible(a, b)
    bool identical;   // areIdenticalTypes(a, b)
};

const RelationCase relationCases[] = {
    // Integers and booleans: equivalent whatever their ranges; identical
    // only with equal ranges.
    {"i", "b", true, true, true, false},
    {"i", "j", true, true, true, true},
    {"i", "r", true, true, true, false},
    {"k", "i", true, true, true, false},
    {"plainInt", "plainInt2", true, true, true, false},
    {"b", "b", true, true, true, true},
    // Clocks take integers, not the other way round, and not each other.
    {"x", "x", false, false, true, true},
    {"x", "i", false, true, false, false},
    {"i", "x", false, false, false, false},
    // Records: by name for equivalence, field by field for assignment.
    {"s1", "s2", true, true, true, true},
    {"s1", "s3", false, true, false, false},
    {"s3", "s1", false, true, false, false},
    {"s1", "constS", false, true, false, false},
    {"s1", "i", false, false, false, false},
    // Arrays: equal bounds and equivalent elements.
    {"a", "a4b", true, true, true, true},
    {"a", "a3", false, false, false, false},
    {"cl", "i2", false, false, false, false},
    {"i2", "cl", false, false, false, false},
    {"a", "i", false, false, false, false},
    // Scalar sets: one declaration, or one type name.
    {"t1", "t2", true, true, true, true},
    {"t1", "u", false, false, false, false},
    {"u", "u", true, true, true, true},
    // Channels are only compatible as the branches of an inline if.
    {"ch", "ch", false, false, true, false},
    {"uch", "ch", false, false, false, false},
    {"bch", "bch2", false, false, true, false},
    {"ubch", "uch", false, false, false, false},
    {"ubch", "bch", false, false, false, false},
};

TEST(TypeRelations, PairsOfDeclaredTypes)
{
    CheckedModel model;
    std::map<std::string, type_t> types = fixtureTypes(model);
    const TypeChecker& checker = *model.checker;
    for (const RelationCase& c : relationCases) {
        SCOPED_TRACE(std::string(c.a) + " with " + c.b);
        const type_t& a = types.at(c.a);
        const type_t& b = types.at(c.b);
        EXPECT_EQ(checker.areEquivalentTypes(a, b), c.equivalent);
        EXPECT_EQ(checker.isAssignableFrom(a, b), c.assignable);
        EXPECT_EQ(checker.areInlineIfCompatible(a, b), c.inlineIf);
        EXPECT_EQ(checker.areIdenticalTypes(a, b), c.identical);
    }
    EXPECT_TRUE(model.system.getErrors().empty());
}

// Equivalence, inline-if compatibility and identity are symmetric, and
// identity implies the weaker relations.
TEST(TypeRelations, SymmetryOverAllPairs)
{
    CheckedModel model;
    std::map<std::string, type_t> types = fixtureTypes(model);
    const TypeChecker& checker = *model.checker;
    for (const auto& first : types) {
        for (const auto& second : types) {
            SCOPED_TRACE(first.first + " with " + second.first);
            const type_t& a = first.second;
            const type_t& b = second.second;
            EXPECT_EQ(checker.areEquivalentTypes(a, b), checker.areEquivalentTypes(b, a));
            EXPECT_EQ(checker.areInlineIfCompatible(a, b), checker.areInlineIfCompatible(b, a));
            EXPECT_EQ(checker.areIdenticalTypes(a, b), checker.areIdenticalTypes(b, a));
            // Identical types stand for each other, except that clocks are
            // never equivalent, so arrays of clocks are neither assignable
            // nor branches of one inline if.
            if (checker.areIdenticalTypes(a, b) && !a.stripArray().is(CLOCK)) {
                EXPECT_TRUE(checker.areInlineIfCompatible(a, b));
                EXPECT_TRUE(checker.isAssignableFrom(a, b));
            }
        }
    }
}

TEST(TypeRelations, ClassesOfSingleTypes)
{
    CheckedModel model;
    std::map<std::string, type_t> types = fixtureTypes(model);
    type_t voidType = type_t::createPrimitive(VOID_TYPE);
    // A record with a constant field is neither constant nor mutable.
    type_t mixed =
        type_t::createRecord({type_t::createPrimitive(INT),
                              type_t::createPrefix(CONSTANT, type_t::createPrimitive(INT))},
                             {"f", "h"});
    type_t constArray = type_t::createPrefix(CONSTANT, types["a"]);
    type_t emptyRecord = type_t::createRecord({}, {});
    struct Case {
        const char* name;
        type_t type;
        bool constant, mutableType, value, returnable;
    } cases[] = {
        {"int", types["i"], false, true, true, true},
        {"const int", types["k"], true, false, true, false},
        {"bool", types["b"], false, true, true, true},
        {"clock", types["x"], false, true, true, false},
        {"named record of integers", types["s1"], false, true, true, true},
        {"const named record", types["constS"], true, false, true, false},
        {"record with a const field", mixed, false, false, true, false},
        {"record without fields", emptyRecord, true, true, true, true},
        {"array", types["a"], false, true, true, false},
        {"const array", constArray, true, false, true, false},
        {"scalar", types["t1"], false, true, true, true},
        {"channel", types["ch"], false, true, false, false},
        {"void", voidType, false, true, false, false},
        {"null handle", type_t(), false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isConstantType(c.type), c.constant);
        EXPECT_EQ(isMutableType(c.type), c.mutableType);
        EXPECT_EQ(isValueType(c.type), c.value);
        EXPECT_EQ(isReturnableType(c.type), c.returnable);
    }

    EXPECT_EQ(channelKindRank(types["ubch"]), 0);
    EXPECT_EQ(channelKindRank(types["uch"]), 0);
    EXPECT_EQ(channelKindRank(types["bch"]), 1);
    EXPECT_EQ(channelKindRank(types["ch"]), 2);
}

TEST(TypeRelations, ScalarTypesLookThroughReferencesAndConstants)
{
    CheckedModel model;
    std::map<std::string, type_t> types = fixtureTypes(model);
    type_t t1 = types["t1"];
    type_t refT = type_t::createPrefix(REF, type_t::createPrefix(CONSTANT, t1));
    EXPECT_TRUE(scalarTypesMatch(refT, types["t2"]));
    EXPECT_TRUE(scalarTypesMatch(types["t2"], refT));
    EXPECT_FALSE(scalarTypesMatch(refT, types["u"]));
    // Unnamed scalar nodes match; ranges need equal bounds and bases.
    type_t s1 = type_t::createPrimitive(SCALAR);
    type_t s2 = type_t::createPrimitive(SCALAR);
    EXPECT_TRUE(scalarTypesMatch(s1, s2));
    type_t r03 =
        type_t::createRange(s1, expression_t::createConstant(0), expression_t::createConstant(3));
    type_t r03b =
        type_t::createRange(s2, expression_t::createConstant(0), expression_t::createConstant(3));
    type_t r04 =
        type_t::createRange(s2, expression_t::createConstant(0), expression_t::createConstant(4));
    type_t i03 = type_t::createRange(type_t::createPrimitive(INT), expression_t::createConstant(0),
                                     expression_t::createConstant(3));
    EXPECT_TRUE(scalarTypesMatch(r03, r03b));
    EXPECT_FALSE(scalarTypesMatch(r03, r04));
    EXPECT_FALSE(scalarTypesMatch(r03, i03));
    EXPECT_FALSE(scalarTypesMatch(type_t::createLabel(r03, "A"), type_t::createLabel(r03b, "B")));
}

// Left values and fixed references over parsed expressions of the fixture.
TEST(TypeRelations, LeftValuesAndFixedReferences)
{
    CheckedModel model;
    struct Case {
        const char* text;
        bool leftValue;
        bool fixed;
    } cases[] = {
        {"i", true, true},           {"a[i]", true, false},       {"a[2]", true, true},
        {"a[k]", true, true},        {"a[k + i]", true, false},   {"s1.f", true, true},
        {"++i", true, true},         {"--a[i]", true, false},     {"(i = 1)", true, true},
        {"(i += 1)", true, true},    {"i++", false, false},       {"i--", false, false},
        {"k", false, false},         {"3", false, false},         {"i + 1", false, false},
        {"b ? i : j", true, false},  {"b ? i : r", false, false}, {"b ? r : r", true, false},
        {"refInt(i)", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        expression_t expr = model.parse(c.text);
        ASSERT_TRUE(model.checker->typeCheckExpression(expr));
        EXPECT_EQ(model.checker->isLeftValue(expr), c.leftValue);
        EXPECT_EQ(model.checker->isFixedReference(expr), c.fixed);
    }

    // The comma answers for its right operand.
    expression_t comma = expression_t::createBinary(COMMA, model.parse("j"), model.parse("i"));
    EXPECT_TRUE(model.checker->isLeftValue(comma));
    EXPECT_TRUE(model.checker->isFixedReference(comma));
    comma = expression_t::createBinary(COMMA, model.parse("i"), model.parse("i + 1"));
    EXPECT_FALSE(model.checker->isLeftValue(comma));

    // A record with a constant field is no place, nor is any of its fields.
    type_t mixed =
        type_t::createRecord({type_t::createPrimitive(INT),
                              type_t::createPrefix(CONSTANT, type_t::createPrimitive(INT))},
                             {"f", "h"});
    symbol_t sc = model.system.getGlobals().frame.addSymbol("sc", mixed);
    expression_t whole = expression_t::createIdentifier(sc);
    EXPECT_FALSE(model.checker->isLeftValue(whole));
    EXPECT_FALSE(model.checker->isLeftValue(
        expression_t::createDot(whole, 0, position_t(), mixed.getSub(0))));
}

TEST(TypeRelations, SideEffectsAreWritesOfPersistentVariables)
{
    CheckedModel model;
    struct Case {
        const char* text;
        bool free;
    } cases[] = {
        {"i + j", true},      {"i = 1", false},
        {"a[i]++", false},    {"--x", false},
        {"refInt(i)", false}, {"constRef(i)", true},
        {"g(i)", true},       {"forall (q : int[0,3]) a[q] > 0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        expression_t expr = model.parse(c.text);
        EXPECT_EQ(model.checker->isFreeOfSideEffects(expr), c.free);
    }
}

// A location invariant splits into its ordinary part and its rate equations.
TEST(TypeRelations, InvariantSplit)
{
    CheckedModel model;
    struct Case {
        const char* text;
        const char* invariant;
        const char* rates;
    } cases[] = {
        {"x < 3", "x < 3", ""},
        {"x < 3 && c' == 2", "x < 3", "c=2"},
        {"2 == c'", "", "c=2"},
        {"c' == i + 1 && x < 3 && y <= 4", "x < 3 && y <= 4", "c=i + 1"},
        {"b && c' == 1 && c' == 2", "b", "c=1 c=2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        expression_t expr = model.parse(c.text);
        ASSERT_TRUE(model.checker->typeCheckExpression(expr));
        ASSERT_TRUE(isRateInvariantExpression(expr));
        InvariantSplit split;
        split.add(expr);
        EXPECT_EQ(split.invariant.toString(), c.invariant);
        std::string rates;
        for (const auto& rate : split.rates) {
            rates +=
                (rates.empty() ? "" : " ") + rate.first.toString() + "=" + rate.second.toString();
        }
        EXPECT_EQ(rates, c.rates);
    }
}

// The predicates on the class of an expression's type, over typed nodes.
TEST(TypeRelations, ExpressionClassesNest)
{
    CheckedModel model;
    struct Case {
        const char* text;
        bool integral, isInt, invariant, guard, constraint, rateInvariant;
    } cases[] = {
        {"i", true, true, true, true, true, true},
        {"b", true, false, true, true, true, true},
        {"x < 5", false, false, true, true, true, true},
        {"5 < x", false, false, false, true, true, false},
        {"x != 5", false, false, false, false, true, false},
        {"c' == 1", false, false, false, false, false, true},
        {"x", false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        expression_t expr = model.parse(c.text);
        ASSERT_TRUE(model.checker->typeCheckExpression(expr));
        EXPECT_EQ(isIntegralExpression(expr), c.integral);
        EXPECT_EQ(isIntExpression(expr), c.isInt);
        EXPECT_EQ(isInvariantExpression(expr), c.invariant);
        EXPECT_EQ(isGuardExpression(expr), c.guard);
        EXPECT_EQ(isConstraintExpression(expr), c.constraint);
        EXPECT_EQ(isRateInvariantExpression(expr), c.rateInvariant);
    }
}

}  // namespace
