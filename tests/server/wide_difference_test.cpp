// Difference constraints whose bound is a variable of wide range, end to end
// through the server's commands. Every value the bound may take is a cut of
// the zones, and the checks must still end at once on small models: a clock
// that is freed where it cannot matter is not cut, and a zone visits only the
// cuts that run through it.
#include <gtest/gtest.h>

#include <string>

#include "../../bench/models/generators.h"
#include "server/check_answer.h"
#include "server/current_model.h"
#include "server/options.h"
#include "server/upload.h"
#include "server_commands.h"
#include "support/sanitizer.h"

namespace {

using benchmodels::Template;
using server_test::run;

// The range of the bounds: the cuts of the Release build's range made each
// check run for minutes before; under the address sanitizer, where building
// the lists of cuts is slow, a smaller one.
constexpr int range = testsupport::addressSanitizer ? 1000 : 10000;
std::string boundDeclaration(int low, int high, int initial)
{
    return "int[" + std::to_string(low) + "," + std::to_string(high) +
           "] d = " + std::to_string(initial) + ";";
}

// y is reset on the way to B and compared only there, so it is freed in A,
// where x - y then ranges down without bound over tens of thousands of cuts.
std::string freedInTheSource(const std::string& declaration)
{
    Template p("P");
    p.location("A", "x <= 2").location("B", "y <= 3").location("C").location("D");
    p.edge("A", "B", "x >= 1", "", "y = 0, d = 5");
    p.edge("B", "C", "x - y <= d");
    p.edge("B", "D", "x - y > d + 1");
    return benchmodels::document("clock x, y; " + declaration, {p}, "", "system P;");
}

// Both clocks active everywhere, the bound of a range near the largest one
// whose cuts are all recorded.
std::string activeEverywhere()
{
    Template p("P");
    p.location("A", "x <= 4").location("B").location("C");
    p.edge("A", "A", "y >= 1", "", "y = 0");
    p.edge("A", "B", "x - y >= d && x >= 3");
    p.edge("A", "C", "x - y > d + 3");
    return benchmodels::document("clock x, y; " + boundDeclaration(0, range, 2), {p}, "",
                                 "system P;");
}

class WideDifferences : public ::testing::Test {
protected:
    void SetUp() override { server::serverOptions() = ServerOptions(); }
    void TearDown() override
    {
        options(0, 0);
        server::serverOptions() = ServerOptions();
    }
    void options(int trace, int order)
    {
        std::string lines =
            "trace " + std::to_string(trace) + "\norder " + std::to_string(order) + "\n.\n";
        server_test::setOptionBlock(lines);
    }
    void upload(const std::string& xml) { server_test::uploadModel(xml); }
    // The verdict letter of a check.
    std::string verdict(const std::string& property)
    {
        std::string answer = server_test::checkAnswer(property);
        if (answer.substr(0, 3) != "ok\n") return answer;
        return answer.substr(3, 1);
    }
};

TEST_F(WideDifferences, ChecksEndWithTheExactVerdicts)
{
    struct Case {
        std::string model;
        const char* property;
        const char* letter;
    };
    // B is entered with x in [1, 2] and y = 0, so x - y <= 5 always holds
    // there and x - y > 6 never does.
    const std::string freed = freedInTheSource(boundDeclaration(-range, range, 3));
    const std::string active = activeEverywhere();
    const Case cases[] = {
        {freed, "E<> P.C", "T"},
        {freed, "A[] not deadlock", "F"},
        {freed, "A<> P.C || P.D", "T"},
        {freed, "P.B --> P.C", "T"},
        {freed, "E<> P.D", "F"},
        // x - y takes every value in [0, 4] in A.
        {active, "E<> P.B", "T"},
        {active, "E<> P.C", "F"},
        // A is left by x = 4, where B is always open.
        {active, "E[] P.A", "F"},
        {active, "E[] P.A || P.B", "T"},
        {active, "A[] not deadlock", "F"},
    };
    // Each search order once, with a trace and without.
    for (int trace : {0, 1}) {
        options(trace, 1 - trace);
        for (const Case& c : cases) {
            upload(c.model);
            EXPECT_EQ(verdict(c.property), c.letter) << c.property << " trace " << trace << "\n"
                                                     << c.model;
        }
    }
}

}  // namespace
