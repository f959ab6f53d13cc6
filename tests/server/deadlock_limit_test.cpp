// The bound on the zones the deadlock predicate cuts one state into, through
// the server's commands. n processes each wait for a window 1 <= x - y <= 3
// of their own clock x against a shared clock y: where every difference may
// lie anywhere in [0,10], the deadlocked part is the product of n choices
// (below the window or above it), 2^n zones. Up to 1024 zones the answer is
// complete and right; beyond, the command answers the limit at once (the
// 14 processes of the report took 87 s before) and the session goes on.
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../../bench/models/generators.h"
#include "server/check_answer.h"
#include "server/options.h"
#include "server/simulation.h"
#include "server/upload.h"
#include "server_commands.h"

namespace {

using benchmodels::Template;
using server_test::run;

const std::string limitAnswer =
    "error\nDeadlock test splits a state into more than 1024 zones\n.\n";

// Processes P0 .. Pn-1, each with a clock x and one edge guarded by the
// window on x - y; clock 1 is y, clock k + 2 the x of Pk.
std::string windowModel(int n)
{
    Template p("P", "", "clock x;");
    p.location("A").location("B");
    p.edge("A", "B", "x - y >= 1 && x - y <= 3");
    std::string instances, system;
    for (int k = 0; k < n; ++k) {
        instances += "P" + std::to_string(k) + " = P(); ";
        system += (k == 0 ? "" : ", ") + std::string("P") + std::to_string(k);
    }
    return benchmodels::document("clock y;", {p}, instances, "system " + system + ";");
}

// Every process in A, every clock between 0 and 10.
std::string boxState(int n)
{
    std::string text;
    for (int k = 0; k < n; ++k) text += "0\n";
    text += ".\n";
    for (int c = 1; c <= n + 1; ++c) text += std::to_string(c) + "\n0\n20\n.\n";
    return text + ".\n.\n";
}

// The lines of an answer, read in order.
class Lines {
public:
    explicit Lines(const std::string& text) : in(text) {}
    std::string next()
    {
        std::string line;
        EXPECT_TRUE(std::getline(in, line)) << "the answer ends early";
        return line;
    }

private:
    std::istringstream in;
};

constexpr long unwritten = LONG_MIN;

// A state of the full form: bounds[i][j] is the wire form of x_i - x_j, or
// unwritten for no bound.
struct WrittenState {
    std::vector<std::vector<long>> bounds;
};

WrittenState readWritten(Lines& lines, int processes, int clocks)
{
    WrittenState state;
    for (int p = 0; p < processes; ++p) lines.next();
    EXPECT_EQ(lines.next(), ".");
    state.bounds.assign(clocks, std::vector<long>(clocks, unwritten));
    for (std::string line = lines.next(); line != "." && !line.empty(); line = lines.next()) {
        int i = std::stoi(line), j = std::stoi(lines.next());
        state.bounds.at(i).at(j) = std::stol(lines.next());
        EXPECT_EQ(lines.next(), ".");
    }
    EXPECT_EQ(lines.next(), ".");  // the model has no variables
    return state;
}

struct Transitions {
    int enabled = 0;  // "0" records
    std::vector<WrittenState> deadlocked;
};

Transitions readTransitions(const std::string& answer, int processes)
{
    const int clocks = processes + 2;
    Transitions records;
    Lines lines(answer);
    EXPECT_EQ(lines.next(), "ok");
    for (std::string kind = lines.next(); kind != "." && !kind.empty(); kind = lines.next()) {
        if (kind == "0") {
            ++records.enabled;
            readWritten(lines, processes, clocks);
            const int edges = std::stoi(lines.next());
            for (int e = 0; e <= edges; ++e) lines.next();
            readWritten(lines, processes, clocks);
            continue;
        }
        EXPECT_EQ(kind, "1");
        records.deadlocked.push_back(readWritten(lines, processes, clocks));
    }
    return records;
}

// Whether the wire bound says "less than c" or tighter.
bool below(long wire, long c)
{
    return wire != unwritten && (wire >> 1 < c || (wire >> 1 == c && (wire & 1) != 0));
}

class DeadlockPieceLimit : public ::testing::Test {
protected:
    void SetUp() override { server::serverOptions() = ServerOptions(); }
    void TearDown() override
    {
        run(server::setOptions, "zoneFormat 1\n.\n");
        server::serverOptions() = ServerOptions();
    }
};

// 10 processes give 1024 zones: all are written, each inside the box and on
// one side of every window, no two on the same sides, so that together they
// are the deadlocked part. 11 and 14 processes are refused; the whole state
// text is read, and the next command is served: a state inside every
// window (x - y = 2) has a transition per process and no deadlock.
TEST_F(DeadlockPieceLimit, TransitionsOfABoxOfClocks)
{
    for (int n : {10, 11, 14}) {
        SCOPED_TRACE("processes " + std::to_string(n));
        server_test::uploadModel(windowModel(n));
        ASSERT_EQ(run(server::setOptions, "zoneFormat 0\n.\n").output, "ok\n.\n");
        server_test::Answer answer = run(server::getTransitions, boxState(n) + "version\n");
        EXPECT_EQ(answer.unread, "version\n");
        if (n > 10) {
            EXPECT_EQ(answer.output, limitAnswer);
            std::string inside;
            for (int k = 0; k < n; ++k) inside += "0\n";
            inside += ".\n";
            for (int c = 2; c <= n + 1; ++c) {
                inside += std::to_string(c) + "\n1\n4\n.\n1\n" + std::to_string(c) + "\n-4\n.\n";
            }
            inside += ".\n.\n";
            Transitions served = readTransitions(run(server::getTransitions, inside).output, n);
            EXPECT_EQ(served.enabled, n);
            EXPECT_TRUE(served.deadlocked.empty());
            continue;
        }
        Transitions records = readTransitions(answer.output, n);
        EXPECT_EQ(records.enabled, n);
        std::set<unsigned> sides;
        for (const WrittenState& piece : records.deadlocked) {
            unsigned side = 0;
            for (int k = 0; k < n; ++k) {
                const int x = k + 2, y = 1;
                const bool under = below(piece.bounds[x][y], 1);  // x - y < 1
                const bool over = below(piece.bounds[y][x], -3);  // x - y > 3
                ASSERT_TRUE(under != over) << "process " << k;
                side |= (over ? 1u : 0u) << k;
                ASSERT_TRUE(below(piece.bounds[x][0], 11)) << "x at most 10";
            }
            EXPECT_TRUE(sides.insert(side).second) << "two zones on the same sides";
        }
        EXPECT_EQ(sides.size(), 1024u);
    }
}

// A search meets the limit too. C is committed, so nothing there waits:
// of x in [0,3000] the edge to D takes exactly the odd points 1, 3, ..,
// 2m + 1 (one transition per select value), and the deadlocked part is the
// m + 2 intervals between them. C is the first state with a deadlock.
std::string oddPointsModel(int m)
{
    Template p("P");
    p.location("A", "x <= 3000").location("C", "", "committed").location("D");
    p.edge("A", "C", "");
    p.edge("C", "D", "x == 2 * k + 1", "", "", "k : int[0," + std::to_string(m) + "]");
    return benchmodels::document("clock x;", {p}, "", "system P;");
}

// 1024 intervals are checked (with a trace, replayed through the predicate
// again), 1025 are refused by every check that meets them, and the next
// check is served.
TEST_F(DeadlockPieceLimit, ChecksThatMeetTheDeadlockedState)
{
    for (int m : {1022, 1023}) {
        SCOPED_TRACE("odd points " + std::to_string(m + 1));
        server_test::setOptionBlock("trace 1\n.\n");
        server_test::uploadModel(oddPointsModel(m));
        const std::string found = server_test::checkAnswer("E<> deadlock");
        if (m + 2 > 1024) {
            EXPECT_EQ(found, limitAnswer);
            EXPECT_EQ(server_test::checkAnswer("A[] not deadlock"), limitAnswer);
            // The liveness search (of A<>, E[] and -->) meets the same dead
            // ends: C is left only at the odd points.
            EXPECT_EQ(server_test::checkAnswer("A<> P.D"), limitAnswer);
        } else {
            EXPECT_EQ(found.substr(0, 9), "ok\nT\n1 0\n") << "a trace of one step";
        }
        EXPECT_EQ(server_test::checkAnswer("E<> P.D").substr(0, 5), "ok\nT\n");
    }
}

}  // namespace

// A zone that bounds every pair of its 65 clocks (x_i - x_j <= 5, and each
// clock in [0,10]) has 4,290 non-redundant constraints: the deadlock test
// refuses it before any diagram is made (such a zone over 150 clocks took a
// minute), and the session goes on. The box of the same clocks has 130
// constraints and passes on to the limit on its zones (2^64).
TEST_F(DeadlockPieceLimit, ZoneWithTooManyConstraints)
{
    const int n = 64;
    std::string pairs;
    for (int k = 0; k < n; ++k) pairs += "0\n";
    pairs += ".\n";
    for (int i = 1; i <= n + 1; ++i) {
        pairs += std::to_string(i) + "\n0\n20\n.\n";
        for (int j = 1; j <= n + 1; ++j)
            if (i != j) pairs += std::to_string(i) + "\n" + std::to_string(j) + "\n10\n.\n";
    }
    pairs += ".\n.\n";
    server_test::uploadModel(windowModel(n));
    ASSERT_EQ(run(server::setOptions, "zoneFormat 0\n.\n").output, "ok\n.\n");
    const struct {
        std::string state;
        std::string answer;
    } cases[] = {
        {pairs,
         "error\nDeadlock test of a zone with more than 4096 non-redundant clock "
         "constraints\n.\n"},
        {boxState(n), limitAnswer},
    };
    for (const auto& c : cases) {
        server_test::Answer answer = run(server::getTransitions, c.state + "version\n");
        EXPECT_EQ(answer.output, c.answer);
        EXPECT_EQ(answer.unread, "version\n");
    }
}
