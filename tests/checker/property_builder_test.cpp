// Property texts against the kinds they are recorded with, or the first
// error they leave in the model's list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/object.h"
#include "checker/property_builder.h"
#include "modellib/model/kinds.h"
#include "modellib/readers/builder.h"
#include "modellib/typecheck/parse_and_check.h"
#include "states/errors.h"

namespace property_builder_test {

namespace {

// Two clocks, a channel, an integer and two processes, enough names for every property text below.
const char* const model =
    "int i; clock x, y; chan c;\n"
    "process P() { state A, B; init A; trans A -> B { guard x >= 2; sync c!; assign i = 1; }; }\n"
    "process Q() { state A; init A; trans A -> A { sync c?; }; }\n"
    "system P, Q;\n";

struct Parsed {
    // Each Parsed parses a new model and gives it a new builder, so errors from one case never
    // reach another; parse files its errors in the model's list.
    explicit Parsed(const std::string& text)
    {
        EXPECT_TRUE(ZEVO::parseModelTextBuffer(model, &system, true));
        builder = base::Ref<PropertyBuilder>(new PropertyBuilder(&system));
        result = builder->parse(text.c_str());
    }
    std::string firstError() const
    {
        // The empty string stands for no error, matching the empty error field of the cases.
        return system.getErrors().empty() ? "" : system.getErrors()[0].message;
    }
    ZEVO::TimedAutomataSystem system;
    base::Ref<PropertyBuilder> builder;
    int result = 0;
};

struct Case {
    const char* text;
    std::vector<int32_t> kinds;  // of the records, in order
    const char* error;           // the first error, or "" for none
};

TEST(PropertyBuilder, TextsGiveKindsOrErrors)
{
    const char* const deadlockRefused =
        "Cannot handle deadlock predicate in E[], A<> and --> formula";
    // Deadlock is accepted in E<> and A[], also negated or under and, but refused in E[], A<>, on
    // either side of -->, and nested under or. A side effect in the first property leaves no
    // record, even for a later valid line.
    const std::vector<Case> cases = {
        {"E<> P.B", {1}, ""},
        {"A[] i >= 0", {0}, ""},
        {"E[] x < 3", {2}, ""},
        {"A<> P.B", {3}, ""},
        {"P.A --> P.B", {4}, ""},
        {"E<> deadlock", {1}, ""},
        {"A[] not deadlock", {0}, ""},
        {"E<> P.B and not deadlock", {1}, ""},
        {"E[] deadlock", {}, deadlockRefused},
        {"A<> not deadlock", {}, deadlockRefused},
        {"P.A --> deadlock", {}, deadlockRefused},
        {"deadlock --> P.B", {}, deadlockRefused},
        {"E[] (i == 0 or deadlock)", {}, deadlockRefused},
        {"E<> P.B\nA[] i >= 0", {1, 0}, ""},
        {"E<> i = 1", {}, "Property must be side effect free"},
        {"E<> i = 1\nE<> P.B", {}, "Property must be side effect free"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Parsed parsed(c.text);
        std::vector<int32_t> kinds;
        for (const PropertyBuilder::PropertyRecord& record : parsed.builder->getProperties()) {
            kinds.push_back(record.kind);
            // Record numbers count from 0 in record order.
            EXPECT_EQ(record.number, static_cast<int32_t>(kinds.size()) - 1);
        }
        EXPECT_EQ(kinds, c.kinds);
        EXPECT_EQ(parsed.firstError(), c.error);
    }
}

TEST(PropertyBuilder, UnknownNamesAndSyntaxErrorsRecordNothing)
{
    for (const char* text : {"E<> R.B", "E<> P.", "E<> P.B\nA[] nothing > 0", "A[]"}) {
        SCOPED_TRACE(text);
        Parsed parsed(text);
        EXPECT_FALSE(parsed.system.getErrors().empty());
        // Errors of the first property stop every later record; a later
        // error leaves the earlier records alone.
        if (std::string(text) == "E<> P.B\nA[] nothing > 0") {
            EXPECT_EQ(parsed.builder->getProperties().size(), 1u);
        } else {
            EXPECT_TRUE(parsed.builder->getProperties().empty());
        }
    }
}

TEST(PropertyBuilder, LeadsToKeepsItsSidesInReadingOrder)
{
    // The left side of a leads-to is sub-expression 0 and the right side is sub-expression 1.
    Parsed parsed("P.A --> i > 0");
    ASSERT_EQ(parsed.builder->getProperties().size(), 1u);
    const ZEVO::expression_t& property = parsed.builder->getProperties()[0].expression;
    EXPECT_EQ(property.getKind(), ZEVO::LEADSTO);
    ASSERT_EQ(property.getSize(), 2u);
    EXPECT_EQ(property[0].toString(false), "P.A");
    EXPECT_EQ(property[1].toString(false), "i > 0");
}

TEST(PropertyBuilder, RecordsCarryTheLineOfTheirProperty)
{
    Parsed parsed("E<> P.B\n\nA[] i >= 0");
    ASSERT_EQ(parsed.builder->getProperties().size(), 2u);
    EXPECT_EQ(parsed.builder->getProperties()[0].line, 1);
    EXPECT_EQ(parsed.builder->getProperties()[1].line, 3);
    EXPECT_EQ(parsed.builder->getProperties()[1].expression.getKind(), ZEVO::AG);
}

TEST(PropertyBuilder, ParseEmptiesTheRecordsFirst)
{
    Parsed parsed("E<> P.B");
    ASSERT_EQ(parsed.builder->getProperties().size(), 1u);
    // A second parse returns 0 and replaces the single record with two; kind 0 is the code of A[].
    EXPECT_EQ(parsed.builder->parse("A[] i >= 0\nE<> P.A"), 0);
    ASSERT_EQ(parsed.builder->getProperties().size(), 2u);
    EXPECT_EQ(parsed.builder->getProperties()[0].kind, 0);
    parsed.builder->clear();
    EXPECT_TRUE(parsed.builder->getProperties().empty());
}

TEST(PropertyBuilder, QuantifierCodesAndTheBuildersOtherOperations)
{
    // The codes are AG 0, EF 1, EG 2, AF 3 and LEADSTO 4; the other codes tried give -1.
    EXPECT_EQ(propertyKind(ZEVO::EF), 1);
    EXPECT_EQ(propertyKind(ZEVO::EG), 2);
    EXPECT_EQ(propertyKind(ZEVO::AF), 3);
    EXPECT_EQ(propertyKind(ZEVO::AG), 0);
    EXPECT_EQ(propertyKind(ZEVO::LEADSTO), 4);
    EXPECT_EQ(propertyKind(59), -1);
    EXPECT_EQ(propertyKind(65), -1);

    ZEVO::TimedAutomataSystem system;
    ASSERT_TRUE(ZEVO::parseModelTextBuffer(model, &system, true));
    PropertyBuilder builder(&system);
    EXPECT_TRUE(builder.isPropertyBuilder());
    try {
        // A code without a kind is refused by property with a Bug; procBegin is refused with a
        // NotSupportedException, and neither leaves a record.
        builder.property(65);
        FAIL() << "no Bug";
    } catch (const Bug& bug) {
        EXPECT_STREQ(bug.what(), "Invalid property type");
    }
    try {
        builder.procBegin("P");
        FAIL() << "no NotSupportedException";
    } catch (const ZEVO::NotSupportedException& refused) {
        EXPECT_STREQ(refused.what(), "procBegin is not supported");
    }
    EXPECT_TRUE(builder.getProperties().empty());
}

TEST(PropertyBuilder, DeadlockIsFoundAtAnyDepth)
{
    const ZEVO::expression_t deadlock = ZEVO::expression_t::createDeadlock();
    const ZEVO::expression_t one = ZEVO::expression_t::createConstant(1);
    // An empty expression counts as free of deadlock.
    EXPECT_FALSE(containsDeadlock(ZEVO::expression_t()));
    EXPECT_FALSE(containsDeadlock(one));
    EXPECT_TRUE(containsDeadlock(deadlock));
    ZEVO::expression_t deep = ZEVO::expression_t::createBinary(ZEVO::AND, one, deadlock);
    // Fifty NOTs wrapped around an AND put the deadlock far below the root.
    for (int k = 0; k < 50; ++k) {
        deep = ZEVO::expression_t::createUnary(ZEVO::NOT, deep);
    }
    EXPECT_TRUE(containsDeadlock(deep));
    EXPECT_FALSE(containsDeadlock(ZEVO::expression_t::createBinary(ZEVO::AND, one, one)));
}

}  // namespace

}  // namespace property_builder_test
