// The builder interface's defaults and its printf-style reports.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "modellib/readers/builder.h"
#include "modellib/readers/parser_entry.h"

using namespace ZEVO;

namespace {
// Provides only what AbstractBuilder leaves pure.
class MinimalBuilder : public AbstractBuilder {
public:
    // Records each report in order so the tests can read them back; addPosition keeps nothing.
    std::vector<std::string> errors, warnings;
    void addPosition(uint32_t, int, int, std::string) override {}
    void handleError(std::string message) override { errors.push_back(message); }
    void handleWarning(std::string message) override { warnings.push_back(message); }
};

// Runs one call and returns the NotSupportedException message, or a marker string if nothing was
// thrown; other exception types propagate out.
std::string notSupported(const std::function<void(MinimalBuilder&)>& call)
{
    MinimalBuilder builder;
    try {
        call(builder);
    } catch (const NotSupportedException& e) {
        return e.what();
    }
    return "(no exception)";
}

struct DefaultCase {
    const char* expected;
    std::function<void(MinimalBuilder&)> call;
};
}

TEST(AbstractBuilder, UnsupportedOperationsNameThemselves)
{
    // Each default operation throws a NotSupportedException; most messages read "<operation> is
    // not supported", and the last group's messages are only the operation's name.
    const DefaultCase cases[] = {
        {"typeInt is not supported", [](MinimalBuilder& b) { b.typeInt(PREFIX_NONE); }},
        {"typeDuplicate is not supported", [](MinimalBuilder& b) { b.typeDuplicate(); }},
        {"declInitialieserList is not supported",
         [](MinimalBuilder& b) { b.declInitialieserList(2); }},
        {"exprBinary is not supported", [](MinimalBuilder& b) { b.exprBinary(0); }},
        {"instantiationEnd is not supported",
         [](MinimalBuilder& b) { b.instantiationEnd("p", 0, "P", 0); }},
        {"process is not supported", [](MinimalBuilder& b) { b.process("p"); }},
        {"procEdgeBegin is not supported",
         [](MinimalBuilder& b) { b.procEdgeBegin("a", "b", true); }},
        {"returnStatement is not supported", [](MinimalBuilder& b) { b.returnStatement(true); }},
        {"exprExistsEnd is not supported", [](MinimalBuilder& b) { b.exprExistsEnd("i"); }},
        // The block operations name the template operations.
        {"procBegin is not supported", [](MinimalBuilder& b) { b.blockBegin(); }},
        {"procEnd is not supported", [](MinimalBuilder& b) { b.blockEnd(); }},
        // The last group carries bare names.
        {"property", [](MinimalBuilder& b) { b.property(60); }},
        {"beforeUpdate", [](MinimalBuilder& b) { b.beforeUpdate(); }},
        {"afterUpdate", [](MinimalBuilder& b) { b.afterUpdate(); }},
        {"incProcPriority", [](MinimalBuilder& b) { b.incProcPriority(); }},
        {"incChanPriority", [](MinimalBuilder& b) { b.incChanPriority(); }},
        {"chanPriority", [](MinimalBuilder& b) { b.chanPriority(); }},
        {"procPriority", [](MinimalBuilder& b) { b.procPriority("p"); }},
        {"defaultChanPriority", [](MinimalBuilder& b) { b.defaultChanPriority(); }},
    };
    // Compares a const char* with a std::string, so the texts are compared and not the pointers.
    for (const DefaultCase& c : cases) EXPECT_EQ(c.expected, notSupported(c.call));
}

TEST(AbstractBuilder, QueriesAnswerFalseAndDoneDoesNothing)
{
    MinimalBuilder builder;
    // The default isType answers false even for the built-in name int.
    EXPECT_FALSE(builder.isType("int"));
    EXPECT_FALSE(builder.isType("T"));
    EXPECT_FALSE(builder.isLocation("a"));
    // done leaves the recorded errors untouched.
    builder.done();
    EXPECT_TRUE(builder.errors.empty());
}

TEST(AbstractBuilder, PositionStartsUnplacedAndFollowsSetPosition)
{
    MinimalBuilder builder;
    // A new builder starts at 0 to -1, the same span that marks unplaced nodes elsewhere.
    EXPECT_EQ(0, builder.position.start);
    EXPECT_EQ(-1, builder.position.end);
    builder.setPosition(7, 12);
    EXPECT_EQ(7, builder.position.start);
    EXPECT_EQ(12, builder.position.end);
    // The end is kept signed, so the largest uint32_t value reads back as -1.
    builder.setPosition(0, static_cast<uint32_t>(-1));
    EXPECT_EQ(-1, builder.position.end);
}

TEST(ParserBuilder, ReportsAreFormattedAndCutAt255Characters)
{
    MinimalBuilder builder;
    builder.reportError("%d and %s", 42, "text");
    // A 300-character argument comes back cut to 255 characters.
    builder.reportError("%s", std::string(300, 'x').c_str());
    // The formatted text is not formatted again, so a %d inside an argument stays as it is.
    builder.reportError("%s", "keeps %d unchanged");
    // Warnings go to handleWarning and never reach the error list.
    builder.reportWarning("w%c", '!');
    ASSERT_EQ(3u, builder.errors.size());
    EXPECT_EQ("42 and text", builder.errors[0]);
    EXPECT_EQ(std::string(255, 'x'), builder.errors[1]);
    EXPECT_EQ("keeps %d unchanged", builder.errors[2]);
    ASSERT_EQ(1u, builder.warnings.size());
    EXPECT_EQ("w!", builder.warnings[0]);
}

TEST(NotSupportedException, CopiesItsMessage)
{
    std::string text = "exprId is not supported";
    NotSupportedException e(text.c_str());
    // Changing the source string afterwards leaves what() unchanged, so the exception holds its
    // own copy of the text.
    text[0] = 'X';
    EXPECT_STREQ("exprId is not supported", e.what());
}

TEST(AbstractBuilder, AParseMeetsTheFirstUnsupportedOperationAsAnError)
{
    // The parse ends there; the message becomes an error instead of leaving
    // the entry point.
    MinimalBuilder builder;
    // The exception thrown by typeInt ends the parse, which returns -1 and passes the message to
    // handleError.
    EXPECT_EQ(-1, parseFragment("int x;", &builder, true, 1, "/nta/declaration"));
    ASSERT_EQ(1u, builder.errors.size());
    EXPECT_EQ("typeInt is not supported", builder.errors[0]);
    // The reported span is three characters long, the length of "int".
    EXPECT_EQ(builder.position.end - 3, builder.position.start);  // the span of "int"
}
