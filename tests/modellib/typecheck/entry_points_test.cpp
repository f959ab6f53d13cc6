// The parse-and-check entry points: what each answers, and that the checker
// runs only over a system that was read without errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "checked_model.h"

using namespace ZEVO;
using checked_model::Document;
using checked_model::Text;

namespace {

std::string withGuard(const std::string& guard)
{
    return checked_model::document("clock x; int v;",
                                   "<location id=\"a\"><name>l0</name></location><init ref=\"a\"/>"
                                   "<transition><source ref=\"a\"/><target ref=\"a\"/>"
                                   "<label kind=\"guard\">" +
                                       guard + "</label></transition>");
}

// Each printed error begins with the expected text (the readers' syntax
// messages are theirs; only their presence matters here).
void expectBeginnings(const std::vector<std::string>& actual,
                      const std::vector<std::string>& expected, const char* name)
{
    ASSERT_EQ(actual.size(), expected.size()) << name;
    for (size_t i = 0; i < actual.size(); i++) {
        EXPECT_EQ(actual[i].substr(0, expected[i].size()), expected[i]) << name;
    }
}

// A file holding `text`, removed at the end of the test.
struct TemporaryFile {
    std::string name;

    explicit TemporaryFile(const std::string& text)
    {
        char pattern[] = "/tmp/typecheck-entry-XXXXXX";
        int descriptor = mkstemp(pattern);
        name = pattern;
        FILE* file = fdopen(descriptor, "w");
        fputs(text.c_str(), file);
        fclose(file);
    }
    ~TemporaryFile() { std::remove(name.c_str()); }
};

}  // namespace

TEST(EntryPoints, XMLDocuments)
{
    const std::string guardPath = " in /nta/template[1]/transition[1]/label[1]";
    struct Case {
        const char* name;
        std::string document;
        std::vector<std::string> errors;
    };
    const std::vector<Case> cases = {
        {"clean", withGuard("v &gt; 1 &amp;&amp; x &lt; 2"), {}},
        // Reading failed: the checker does not run, so the guard's type
        // error is not added to the syntax error.
        {"syntax error", withGuard("1 - x &gt;"), {"syntax error"}},
        {"type error",
         withGuard("1 - x &gt; 0"),
         {"Type error" + guardPath + " at line 1 column 0 to line 1 column 5"}},
    };
    for (const Case& c : cases) {
        Document buffer(c.document);
        EXPECT_EQ(buffer.result, 0) << c.name;
        expectBeginnings(buffer.errors(), c.errors, c.name);

        TemporaryFile file(c.document);
        TimedAutomataSystem system;
        EXPECT_EQ(parseXMLFile(file.name.c_str(), &system, true), 0) << c.name;
        expectBeginnings(checked_model::printed(system.getErrors()), c.errors, c.name);
    }
}

TEST(EntryPoints, NoReaderForTheDocument)
{
    TimedAutomataSystem system;
    EXPECT_EQ(parseXMLFile("/nonexistent/model.xml", &system, true), -1);
    EXPECT_TRUE(system.getErrors().empty());
}

TEST(EntryPoints, ModelTexts)
{
    const std::string clean = "clock x; process P() { state s { x < 3 }; init s; } system P;";
    const std::string illTyped = "clock x; process P() { state s { x > 3 }; init s; } system P;";
    const std::string unreadable = "clock x; process P() { state s { x < }; init s; } system P;";
    struct Case {
        const char* name;
        const std::string& text;
        bool ok;
        size_t errors;
    };
    for (const Case& c : std::vector<Case>{{"clean", clean, true, 0},
                                           {"ill typed", illTyped, false, 1},
                                           {"unreadable", unreadable, false, 1}}) {
        Text buffer(c.text);
        EXPECT_EQ(buffer.ok, c.ok) << c.name;
        EXPECT_EQ(buffer.system.getErrors().size(), c.errors) << c.name;

        FILE* stream = tmpfile();
        fputs(c.text.c_str(), stream);
        rewind(stream);
        TimedAutomataSystem system;
        EXPECT_EQ(parseModelTextFile(stream, &system, true), c.ok) << c.name;
        fclose(stream);
        EXPECT_EQ(checked_model::printed(system.getErrors()), buffer.errors()) << c.name;
    }
}

TEST(EntryPoints, Expressions)
{
    Text model("clock x; int v; process P() { state s; init s; } system P;");
    ASSERT_TRUE(model.ok);

    expression_t typed = parseExpression("v + 1 < 3 && x < 2", &model.system, true);
    ASSERT_FALSE(typed.empty());
    EXPECT_EQ(typed.getKind(), AND);
    EXPECT_EQ(typed.getType().getKind(), INVARIANT);
    EXPECT_TRUE(model.errors().empty());

    expression_t illTyped = parseExpression("1 - x", &model.system, true);
    ASSERT_FALSE(illTyped.empty());
    EXPECT_EQ(illTyped.getKind(), MINUS);
    EXPECT_EQ(model.errors(),
              (std::vector<std::string>{"Type error at line 1 column 0 to line 1 column 5"}));

    // With errors in the system the expression is read but not checked.
    expression_t unchecked = parseExpression("v - 1", &model.system, true);
    ASSERT_FALSE(unchecked.empty());
    EXPECT_TRUE(unchecked.getType().unknown());

    // A text that is no expression answers without reading an empty stack.
    TimedAutomataSystem empty;
    parseExpression("v +", &empty, true);
    EXPECT_FALSE(empty.getErrors().empty());
}
