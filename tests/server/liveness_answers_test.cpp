// Answers of the possibly-always, eventually and leads-to checks, end to end
// through the server's commands, on small models whose maximal runs are
// worked out by hand. A run is maximal when it is infinite or ends in a state
// from which neither time nor any transition can go on; such dead ends count.
// Where a check has a counterexample or a witness, the trace the server
// writes is read back and held to the run it must show. The leads-to checks
// of two benchmark networks end with their verdicts.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "../../bench/models/generators.h"
#include "server/check_answer.h"
#include "server/current_model.h"
#include "server/options.h"
#include "server/upload.h"
#include "server_commands.h"
#include "written_trace.h"

namespace liveness_answers_test {

namespace {

using benchmodels::Template;
using server_test::readTrace;
using server_test::run;
using server_test::TraceState;
using server_test::WrittenTrace;

// A maximal run may loop in A (x >= 1, x := 0), but y <= 3 ends the loops,
// and then B must be entered (y >= 3); in B time passes for ever. The cycle
// test follows loops of several steps here.
std::string loopUntilLeft()
{
    Template p("P");
    p.location("A", "y <= 3").location("B");
    p.edge("A", "A", "x >= 1", "", "x = 0");
    p.edge("A", "B", "y >= 3");
    return benchmodels::document("clock x, y;", {p}, "", "system P;");
}

// A must be left for B at x = 1. A formula with a disjunction over x splits
// the states of A into two pieces that only touch: x <= 1 and x = 1.
std::string touchingPieces()
{
    Template p("P");
    p.location("A", "x <= 1").location("B");
    p.edge("A", "B", "x >= 1");
    return benchmodels::document("clock x;", {p}, "", "system P;");
}

// A must be left for B at x = 6. Split by x < 2, A's first piece cannot
// take the edge, but time leads it, inside A, to the edge.
std::string leftAfterADelay()
{
    Template p("P");
    p.location("A", "x <= 6").location("B");
    p.edge("A", "B", "x == 6");
    return benchmodels::document("clock x;", {p}, "", "system P;");
}

// The edge to L1 tests no clock, but L1's invariant lets it be taken only
// while x <= 1; waiting longer in L0 ends in a time-lock at x = 2.
std::string blockedByTargetInvariant()
{
    Template p("P");
    p.location("L0", "x <= 2").location("L1", "x <= 1");
    p.edge("L0", "L1", "");
    return benchmodels::document("clock x;", {p}, "", "system P;");
}

// The same time-lock, where the partner's target invariant blocks the
// synchronisation.
std::string blockedByPartner()
{
    Template p("P");
    p.location("L0", "x <= 2").location("L1");
    p.edge("L0", "L1", "", "c!");
    Template q("Q");
    q.location("M0").location("M1", "x <= 1");
    q.edge("M0", "M1", "", "c?");
    return benchmodels::document("clock x; chan c;", {p, q}, "", "system P, Q;");
}

// From A (where time passes for ever) into the urgent U or the committed C,
// neither of which has a way out: time stops there, and the run ends.
std::string timeStops()
{
    Template p("P");
    p.location("A").location("U", "", "urgent").location("C", "", "committed");
    p.edge("A", "U", "x >= 1");
    p.edge("A", "C", "x >= 2");
    return benchmodels::document("clock x;", {p}, "", "system P;");
}

// Three philosophers who take the left fork, then the right one, eat for 3
// to 5 time units and put both down; all three holding their left forks is a
// deadlock in which time passes for ever.
std::string philosophers()
{
    Template p("Phil", "const int i", "clock x;");
    p.location("Think").location("Hungry").location("HasLeft").location("Eat", "x <= 5");
    p.edge("Think", "Hungry", "");
    p.edge("Hungry", "HasLeft", "!fork[i]", "", "fork[i] = true");
    p.edge("HasLeft", "Eat", "!fork[(i + 1) % N]", "", "fork[(i + 1) % N] = true, x = 0");
    p.edge("Eat", "Think", "x >= 3", "", "fork[i] = false, fork[(i + 1) % N] = false");
    return benchmodels::document("const int N = 3; bool fork[N];", {p},
                                 benchmodels::instances("P", "Phil", 3, 0),
                                 "system " + benchmodels::instanceList("P", 3) + ";");
}

class LivenessAnswers : public ::testing::Test {
protected:
    void SetUp() override { server::serverOptions() = ServerOptions(); }
    void TearDown() override
    {
        options(0);
        server::serverOptions() = ServerOptions();
    }
    void options(int trace)
    {
        std::string lines = "trace " + std::to_string(trace) + "\n.\n";
        server_test::setOptionBlock(lines);
    }
    void upload(const std::string& xml) { server_test::uploadModel(xml); }
    // The whole answer of a check.
    std::string check(const std::string& property) { return server_test::checkAnswer(property); }
};

struct Expected {
    const char* property;
    char letter;
    // With a trace option: the trace's number of steps (-1: no trace), of
    // steps in its loop, and the location number of process 0 in its last
    // state (-1: not looked at); -2 for the steps or the loop: any number.
    int steps, loop, lastLocation;
};

struct ModelCase {
    const char* name;
    std::string (*model)();
    std::vector<Expected> checks;
};

// Location numbers count from 0 in the order the template declares them.
const ModelCase modelCases[] = {
    {"loops until it must leave",
     loopUntilLeft,
     {
         {"E[] P.A", 'F', -1, 0, -1},
         {"A<> P.B", 'T', -1, 0, -1},
         {"P.A --> P.B", 'T', -1, 0, -1},
         // Time passes for ever in B, after A was left at some point.
         {"E[] P.A || P.B", 'T', -2, 0, 1},
         // y grows without bound in B.
         {"A<> y > 3", 'T', -1, 0, -1},
     }},
    {"pieces of one state are no cycle",
     touchingPieces,
     {
         {"E[] P.A", 'F', -1, 0, -1},
         {"E[] P.A && (x <= 1 || x >= 1)", 'F', -1, 0, -1},
         {"A<> !(P.A && (x <= 1 || x >= 1))", 'T', -1, 0, -1},
         {"P.A --> !(P.A && (x <= 1 || x >= 1))", 'T', -1, 0, -1},
         {"P.A --> P.B", 'T', -1, 0, -1},
         // B is entered at x = 1 and then time passes for ever.
         {"E[] x <= 1 || x >= 1", 'T', 1, 0, 1},
     }},
    {"a delay inside the formula leads to the way out",
     leftAfterADelay,
     {
         {"E[] P.A || x < 2 || x > 8", 'F', -1, 0, -1},
         {"E[] x < 2 || P.A", 'F', -1, 0, -1},
         {"A<> P.B && x <= 8", 'T', -1, 0, -1},
         {"P.A --> P.B && x <= 8", 'T', -1, 0, -1},
         // B at x = 6 and then for ever past 8.
         {"E[] P.A || x > 5", 'T', 1, 0, 1},
     }},
    {"a target invariant blocks the way out",
     blockedByTargetInvariant,
     {
         // The time-lock in the initial location: a trace of no step.
         {"E[] P.L0", 'T', 0, 0, 0},
         {"A<> P.L1", 'F', 0, 0, 0},
         {"P.L0 --> P.L1", 'F', 0, 0, 0},
         {"E<> deadlock", 'T', 0, 0, 0},
         {"A[] not deadlock", 'F', 0, 0, 0},
         // Waiting beyond x = 1 is what makes the dead end.
         {"E[] P.L0 && x <= 1", 'F', -1, 0, -1},
     }},
    {"a partner's invariant blocks the way out",
     blockedByPartner,
     {
         {"E[] P.L0", 'T', 0, 0, 0},
         {"E[] Q.M0", 'T', 0, 0, 0},
         {"A<> P.L1", 'F', 0, 0, 0},
         {"A<> Q.M1", 'F', 0, 0, 0},
         {"A[] not deadlock", 'F', 0, 0, 0},
     }},
    {"time stops without a way out",
     timeStops,
     {
         {"E[] P.A || P.U", 'T', -2, 0, -1},
         {"A<> P.U || P.C", 'F', 0, 0, 0},
         // The run that ends in U.
         {"P.U --> P.C", 'F', 1, 0, 1},
         {"P.C --> P.U", 'F', 1, 0, 2},
         {"A[] not deadlock", 'F', -2, 0, -1},
     }},
    {"three philosophers",
     philosophers,
     {
         // P1 may wait for ever, or all three hold their left forks.
         {"P1.Hungry --> P1.Eat", 'F', -2, -2, -1},
         {"P1.HasLeft --> P1.Eat", 'F', -2, -2, -1},
         {"P1.Eat --> P1.Think", 'T', -1, 0, -1},
         {"A<> P1.Eat", 'F', -2, -2, -1},
         {"E[] not P1.Eat", 'T', -2, -2, -1},
         {"A[] not deadlock", 'F', -2, 0, 2},
     }},
};

void expectTrace(const WrittenTrace& trace, const Expected& e, const std::string& where)
{
    if (e.steps == -1) {
        EXPECT_EQ(trace.steps, -1) << where << ": a trace where none is due";
        return;
    }
    ASSERT_GE(trace.steps, 0) << where << ": no trace, or one that cannot be read";
    if (e.steps >= 0) {
        EXPECT_EQ(trace.steps, e.steps) << where;
    }
    if (e.loop >= 0) {
        EXPECT_EQ(trace.loop, e.loop) << where;
    }
    EXPECT_LE(trace.loop, trace.steps) << where;
    if (e.lastLocation >= 0) {
        EXPECT_EQ(trace.states.back().locations.at(0), e.lastLocation) << where;
    }
}

TEST_F(LivenessAnswers, SmallModelsUnderEachTraceOption)
{
    for (const ModelCase& c : modelCases) {
        for (int trace : {0, 1, 2}) {
            options(trace);
            upload(c.model());
            for (const Expected& e : c.checks) {
                std::string where =
                    std::string(c.name) + ", " + e.property + ", trace " + std::to_string(trace);
                std::string answer = check(e.property);
                ASSERT_EQ(answer.substr(0, 3), "ok\n") << where << "\n" << answer;
                EXPECT_EQ(answer.substr(3, 2), std::string(1, e.letter) + "\n") << where << "\n"
                                                                                << answer;
                WrittenTrace written = readTrace(answer);
                if (trace == 0) {
                    EXPECT_EQ(written.steps, -1) << where;
                } else {
                    expectTrace(written, e, where);
                }
            }
        }
    }
}

// The philosophers' counterexamples: P1 (process 0) does not eat on the
// whole run of A<> and E[], nor after it became hungry on the run of -->;
// a loop returns to the locations it began in.
TEST_F(LivenessAnswers, PhilosophersCounterexamplesAvoidEating)
{
    const int eat = 3;
    for (int trace : {1, 2}) {
        options(trace);
        upload(philosophers());
        for (const char* property :
             {"A<> P1.Eat", "E[] not P1.Eat", "P1.Hungry --> P1.Eat", "P1.HasLeft --> P1.Eat"}) {
            std::string where = std::string(property) + " trace " + std::to_string(trace);
            WrittenTrace written = readTrace(check(property));
            ASSERT_GE(written.steps, 0) << where;
            size_t from = 0;
            if (property[0] == 'P') {
                while (from < written.states.size() && written.states[from].locations.at(0) == 0)
                    ++from;
                ASSERT_LT(from, written.states.size()) << where << ": P1 never hungry";
            }
            for (size_t k = from; k < written.states.size(); ++k)
                EXPECT_NE(written.states[k].locations.at(0), eat) << where << ": P1 eats";
            const TraceState& begin = written.states[written.states.size() - 1 - written.loop];
            EXPECT_EQ(begin.locations, written.states.back().locations) << where;
        }
    }
}

// Leads-to checks on a CSMA/CD network of two stations. A station in Retry
// can be kept there by "busy" signals without end, and one in Wait may wait
// for ever; a collision always ends in Idle within sigma.
TEST_F(LivenessAnswers, CsmaCdLeadsToChecksEnd)
{
    const struct {
        const char* property;
        char letter;
    } checks[] = {
        {"Bus.Collision --> Bus.Idle", 'T'},
        {"S1.Retry --> S1.Start", 'F'},
        {"S1.Wait --> S1.Start", 'F'},
        {"E[] not Bus.Collision", 'T'},
        {"A<> Bus.Active", 'F'},
    };
    for (int trace : {0, 1}) {
        options(trace);
        upload(benchmodels::csmacd(2).xml);
        for (const auto& c : checks) {
            std::string answer = check(c.property);
            EXPECT_EQ(answer.substr(0, 5), std::string("ok\n") + c.letter + "\n")
                << c.property << " trace " << trace << "\n"
                << answer;
            bool finding = (c.letter == 'F') != (c.property[0] == 'E');
            EXPECT_EQ(readTrace(answer).steps >= 0, trace == 1 && finding)
                << c.property << " trace " << trace;
        }
    }
}

}  // namespace

}  // namespace liveness_answers_test
