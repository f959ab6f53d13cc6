// Uploads that reach the limits of what a model may hold: each gets its
// answer (the model, or an error at the text that crosses a limit) and the
// session goes on with the next command.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "server/current_model.h"
#include "server/options.h"
#include "server/simulation.h"
#include "server/upload.h"
#include "server_commands.h"

namespace {

using server_test::run;

// One process of one location with one edge, after the declarations.
std::string model(const std::string& declarations, const std::string& labels)
{
    return "<nta><declaration>" + declarations +
           "</declaration><template><name>P</name><location id=\"a\"><name>A</name></location>"
           "<init ref=\"a\"/><transition><source ref=\"a\"/><target ref=\"a\"/>" +
           labels + "</transition></template><system>system P;</system></nta>\n.\n";
}

// The upload's answer.
std::string upload(const std::string& text) { return run(server::newXMLSystem2, text).output; }

// The answer of an upload refused with one error at the declarations.
std::string refused(const std::string& position, const std::string& message)
{
    return "ok\nerror\n/nta/declaration.\n" + position + "\n" + message + ".\n.\n0\n";
}

// The model of the server answers again after a refusal.
void expectSessionGoesOn()
{
    std::string answer = upload(model("int v;", "<label kind=\"guard\">v == 0</label>"));
    EXPECT_EQ(answer.substr(0, 7), "ok\n.\n1\n") << answer;
    EXPECT_EQ(server_test::checkAnswer("E<> v == 0"), "ok\nT\n-1 0 \n");
}

}  // namespace

// Functions each calling the one before: every walk over called bodies
// (the read and write sets, the clock-assignment test of the compiler, the
// compiled calls) runs in bounded stack however long the chain, and the
// interpreter runs the calls. The sanitizer build's frames are the larger.
// KELVOR_LONG_CHAINS sets another length (60,000 for the long run).
TEST(ModelLimits, CallChainsOfAnyLength)
{
    server::serverOptions() = ServerOptions();
    int length = 30000;
    if (const char* given = std::getenv("KELVOR_LONG_CHAINS")) {
        length = std::atoi(given);
    }
    // The deepest function resets the clock, so that the clock-assignment
    // test must reach it through every call.
    std::string functions = "int v; clock x;\nint f0() { x = 2; return 1; }\n";
    for (int i = 1; i < length; ++i) {
        functions += "int f" + std::to_string(i) + "() { return f" + std::to_string(i - 1) +
                     "(); }\n";
    }
    const std::string last = "f" + std::to_string(length - 1) + "()";
    std::string answer =
        upload(model(functions, "<label kind=\"assignment\">v = " + last + "</label>"));
    ASSERT_EQ(answer.substr(0, 7), "ok\n.\n1\n") << answer.substr(0, 300);
    EXPECT_EQ(server_test::checkAnswer("E<> v == 1"), "ok\nT\n-1 0 \n");
    expectSessionGoesOn();
}

// The least integer is written as a minus and 2147483648; the number alone,
// or one beyond, is an error at its digits.
TEST(ModelLimits, TheLeastIntegerAndNumbersBeyond)
{
    server::serverOptions() = ServerOptions();
    std::string answer =
        upload(model("int[-2147483648, 2147483647] x = -2147483648;\n"
                     "int[-2147483648, -2147483647] y = -2147483648 + 1;",
                     "<label kind=\"guard\">x == -2147483648 &amp;&amp; y - 1 == x</label>"));
    ASSERT_EQ(answer.substr(0, 7), "ok\n.\n1\n") << answer;
    EXPECT_EQ(run(server::getInitialState, "").output, "ok\n0\n.\n.\n-2147483648\n-2147483647\n.\n");
    EXPECT_EQ(server_test::checkAnswer("E<> x == -2147483648 && y == -2147483647"),
              "ok\nT\n-1 0 \n");
    EXPECT_EQ(server_test::checkAnswer("E<> 2147483648 > 0"),
              "error\nInteger constant too large\n.\n");

    const struct {
        std::string declarations;
        std::string position;
        std::string message;
    } cases[] = {
        {"int x = 2147483648;", "1 9 1 19", "Integer constant too large"},
        {"int x = 99999999999;", "1 9 1 20", "Integer constant too large"},
        {"int x = -(2147483648);", "1 11 1 21", "Integer constant too large"},
        {"int x = 1 - 2147483648;", "1 13 1 23", "Integer constant too large"},
        {"int[-2147483648, 0] x = - -2147483648;", "1 25 1 38", "Overflow in constant expression"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(upload(model(c.declarations, "")), refused(c.position, c.message))
            << c.declarations;
    }
    expectSessionGoesOn();
}

// Record types each of two fields of the one before, declared a few times:
// counted from their types, the declarations are refused at once, before
// the scope entries and variables of millions of fields are made.
TEST(ModelLimits, DoublingRecordsAreRefusedFromTheirTypes)
{
    server::serverOptions() = ServerOptions();
    std::string types = "typedef int[0,1] T0;";
    for (int k = 1; k <= 40; ++k) {
        std::string below = "T" + std::to_string(k - 1);
        types += " typedef struct { " + below + " a; " + below + " b; } T" + std::to_string(k) + ";";
    }
    const auto start = std::chrono::steady_clock::now();
    // T21 holds 2^21 integers; T40 2^40.
    EXPECT_EQ(upload(model(types + "\nT21 v, v1, v2, v3, v4, v5;", "")),
              refused("2 1 2 4", "Cannot handle systems with more than 4194304 variables"));
    EXPECT_EQ(upload(model(types + "\nT40 v, v1, v2, v3, v4, v5;", "")),
              refused("2 1 2 4", "Record too large"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    expectSessionGoesOn();
}
