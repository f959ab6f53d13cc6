// The deadlock predicate inside E<> and A[] formulas, combined with clock
// constraints and locations in every position, end to end through the
// server's commands. A valuation is deadlocked when no transition can be
// taken from it, now or after waiting; the predicate holds in a part of a
// state's zone, so a formula with it must narrow the zone to that part (or
// to the rest of it, for its negation) wherever it stands in the formula.
// The verdicts and the shortest traces are worked out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../bench/models/generators.h"
#include "server/check_answer.h"
#include "server/current_model.h"
#include "server/options.h"
#include "server/upload.h"
#include "server_commands.h"
#include "written_trace.h"

namespace {

using benchmodels::Template;
using server_test::readTrace;
using server_test::run;
using server_test::WrittenTrace;

// A (x <= 3) may be left for B (x < 2) only while x < 2: A is deadlocked
// for 2 <= x <= 3, B everywhere (x < 2, no edge).
std::string leftOnlyEarly()
{
    Template p("P");
    p.location("A", "x <= 3").location("B", "x < 2");
    p.edge("A", "B", "");
    return benchmodels::document("clock x;", {p}, "", "system P;");
}

// A (x <= 5) is left for B at x >= 3, which every valuation of A reaches by
// waiting: nothing in A is deadlocked, even where x < 1; B has no edge.
std::string leftAfterWaiting()
{
    Template p("P");
    p.location("A", "x <= 5").location("B");
    p.edge("A", "B", "x >= 3");
    return benchmodels::document("clock x;", {p}, "", "system P;");
}

// C is committed: time does not pass there, so its valuations with x < 3
// are deadlocked; D has no edge.
std::string committedWithoutWaiting()
{
    Template p("P");
    p.location("A", "x <= 5").location("C", "", "committed").location("D");
    p.edge("A", "C", "x >= 1");
    p.edge("C", "D", "x >= 3");
    return benchmodels::document("clock x;", {p}, "", "system P;");
}

struct Expected {
    const char* property;
    char letter;
    // The shortest trace: its number of steps (-1: none is due) and the
    // location number of the process in its last state.
    int steps, lastLocation;
};

struct ModelCase {
    const char* name;
    std::string (*model)();
    std::vector<Expected> checks;
};

// Location numbers count from 0 in the order the template declares them.
const ModelCase modelCases[] = {
    {"left only early",
     leftOnlyEarly,
     {
         {"A[] deadlock", 'F', 0, 0},
         {"E<> !deadlock", 'T', 0, 0},
         {"E<> (not deadlock)", 'T', 0, 0},
         {"E<> P.A && !deadlock", 'T', 0, 0},
         {"E<> P.A && deadlock && x < 1", 'F', -1, -1},
         {"E<> P.A && x < 1 && deadlock", 'F', -1, -1},
         {"E<> deadlock && x < 1", 'T', 1, 1},
         {"E<> deadlock", 'T', 0, 0},
         {"E<> x >= 2 && deadlock && P.A", 'T', 0, 0},
         {"E<> P.A && x == 2 && (deadlock imply x > 2)", 'F', -1, -1},
         {"E<> P.A && x == 2 && !(deadlock imply x > 2)", 'T', 0, 0},
         {"E<> P.A && (deadlock || x < 1) && x > 1 && x < 2", 'F', -1, -1},
         {"E<> P.A && (x < 1 || deadlock) && x > 1", 'T', 0, 0},
         {"E<> P.B && !deadlock", 'F', -1, -1},
         {"A[] (deadlock && P.A) imply x >= 2", 'T', -1, -1},
         {"A[] P.A && x < 2 imply not deadlock", 'T', -1, -1},
         {"A[] P.A imply !deadlock", 'F', 0, 0},
         {"A[] not deadlock", 'F', 0, 0},
     }},
    {"left after waiting",
     leftAfterWaiting,
     {
         {"E<> P.A && x < 1 && deadlock", 'F', -1, -1},
         {"E<> P.A && deadlock", 'F', -1, -1},
         {"E<> P.A && x < 1 && !deadlock", 'T', 0, 0},
         {"E<> deadlock", 'T', 1, 1},
         {"A[] x < 1 imply !deadlock", 'T', -1, -1},
         {"A[] !(x < 1 && deadlock)", 'T', -1, -1},
         {"A[] P.A imply !deadlock", 'T', -1, -1},
     }},
    {"committed without waiting",
     committedWithoutWaiting,
     {
         {"E<> P.C && deadlock", 'T', 1, 1},
         {"E<> P.C && x < 2 && deadlock", 'T', 1, 1},
         {"E<> P.C && x > 3 && deadlock", 'F', -1, -1},
         {"E<> P.C && deadlock && x >= 3", 'F', -1, -1},
         {"E<> P.C && !deadlock && x < 3", 'F', -1, -1},
         {"E<> deadlock && P.D", 'T', 2, 2},
         {"A[] P.C && x >= 3 imply !deadlock", 'T', -1, -1},
     }},
};

class DeadlockFormulas : public ::testing::Test {
protected:
    void SetUp() override { server::serverOptions() = ServerOptions(); }
    void TearDown() override
    {
        options(0, 0);
        server::serverOptions() = ServerOptions();
    }
    void options(int trace, int representation)
    {
        std::string lines = "trace " + std::to_string(trace) + "\nrepresentation " +
                            std::to_string(representation) + "\n.\n";
        server_test::setOptionBlock(lines);
    }
    void upload(const std::string& xml) { server_test::uploadModel(xml); }
    std::string check(const std::string& property) { return server_test::checkAnswer(property); }
};

// Each verdict under every trace kind and under the exact and the
// under-approximating representations; the under-approximation cannot tell
// that nothing was found, and answers "M" then.
TEST_F(DeadlockFormulas, VerdictsAndShortestTraces)
{
    for (const ModelCase& c : modelCases) {
        for (int representation : {0, 2}) {
            for (int trace : {0, 1, 2, 3}) {
                options(trace, representation);
                upload(c.model());
                for (const Expected& e : c.checks) {
                    std::string where = std::string(c.name) + ", " + e.property + ", trace " +
                                        std::to_string(trace) + ", representation " +
                                        std::to_string(representation);
                    const bool found = e.steps >= 0;
                    char letter = representation == 2 && !found ? 'M' : e.letter;
                    std::string answer = check(e.property);
                    ASSERT_EQ(answer.substr(0, 3), "ok\n") << where << "\n" << answer;
                    EXPECT_EQ(answer.substr(3, 2), std::string(1, letter) + "\n") << where << "\n"
                                                                                  << answer;
                    WrittenTrace written = readTrace(answer);
                    if (trace == 0 || !found) {
                        EXPECT_EQ(written.steps, -1) << where;
                        continue;
                    }
                    ASSERT_GE(written.steps, 0) << where << "\n" << answer;
                    // The fastest trace may take more steps and end
                    // elsewhere (B at time 0 rather than A at time 2).
                    if (trace == 2) {
                        EXPECT_EQ(written.steps, e.steps) << where;
                        EXPECT_EQ(written.states.back().locations.at(0), e.lastLocation) << where;
                    }
                }
            }
        }
    }
}

}  // namespace
