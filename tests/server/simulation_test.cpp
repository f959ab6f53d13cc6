// The client state text both ways: what the server writes reads back into
// the same state, in the minimal and in the full form.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "server/current_model.h"
#include "server/options.h"
#include "server/simulation.h"
#include "server/upload.h"
#include "server_commands.h"

namespace {

using server_test::run;

std::string written(const SymbolicState& state)
{
    std::ostringstream out;
    server::writeState(state, out);
    return out.str();
}

// Reads the text and writes the state again.
std::string roundTrip(System& system, const std::string& text)
{
    std::istringstream in(text);
    SymbolicState* state = server::readState(system, in);
    std::string again = written(*state);
    state->release();
    return again;
}

TEST(StateText, WrittenStatesReadBackUnchanged)
{
    server::serverOptions() = ServerOptions();
    ASSERT_EQ(run(server::newXMLSystem2, server_test::smallModel()).output.substr(0, 7),
              "ok\n.\n1\n");
    const struct {
        const char* why;
        const char* zoneFormat;
        std::string text;
    } cases[] = {
        {"unbounded clock", "1", "0\n.\n0\n1\n0\n.\n.\n0\n0\n0\n.\n"},
        {"strict upper bound 7: x < 3", "1", "0\n.\n0\n1\n0\n.\n1\n0\n7\n.\n.\n2\n-1\n4\n.\n"},
        {"strict lower and weak upper bound", "1",
         "2\n.\n0\n1\n-5\n.\n1\n0\n8\n.\n.\n0\n1\n0\n.\n"},
        {"full form with the diagonal", "0",
         "1\n.\n0\n0\n0\n.\n0\n1\n-2\n.\n1\n0\n6\n.\n1\n1\n0\n.\n.\n0\n0\n0\n.\n"},
        {"a point", "0", "0\n.\n0\n0\n0\n.\n0\n1\n-4\n.\n1\n0\n4\n.\n1\n1\n0\n.\n.\n1\n1\n1\n.\n"},
    };
    for (const auto& c : cases) {
        // A change of the zone format drops the model checker and its system.
        ASSERT_EQ(
            run(server::setOptions, std::string("zoneFormat ") + c.zoneFormat + "\n.\n").output,
            "ok\n.\n");
        EXPECT_EQ(roundTrip(*server::ensureModelChecker().getSystem(), c.text), c.text) << c.why;
    }
    run(server::setOptions, "zoneFormat 1\n.\n");
}

TEST(StateText, TheInitialStateReadsBackInBothForms)
{
    server::serverOptions() = ServerOptions();
    ASSERT_EQ(run(server::newXMLSystem2, server_test::smallModel()).output.substr(0, 7),
              "ok\n.\n1\n");
    for (const char* format : {"0", "1"}) {
        run(server::setOptions, std::string("zoneFormat ") + format + "\n.\n");
        std::string answer = run(server::getInitialState, "").output;
        ASSERT_EQ(answer.substr(0, 3), "ok\n") << format;
        std::string text = answer.substr(3);
        EXPECT_EQ(roundTrip(*server::ensureModelChecker().getSystem(), text), text) << format;
    }
    run(server::setOptions, "zoneFormat 1\n.\n");
}

// Splits the records of a getTransitions answer into the states they write,
// in order: the source and successor of a "0", the source of a "2", the part
// of a "1". The answer must be "ok" and well formed.
std::vector<std::string> recordStates(const std::string& answer)
{
    std::istringstream in(answer);
    std::string line;
    auto readLine = [&] {
        EXPECT_TRUE(std::getline(in, line)) << answer;
        return line;
    };
    // A state: the control state and ".", constraints of four lines and ".",
    // the values and ".".
    auto readState = [&] {
        std::string text;
        while (readLine() != ".") text += line + "\n";
        text += ".\n";
        while (readLine() != ".") {
            text += line + "\n";
            for (int k = 0; k < 3; ++k) text += readLine() + "\n";
        }
        text += ".\n";
        while (readLine() != ".") text += line + "\n";
        return text + ".\n";
    };
    auto skipEdges = [&] {
        int count = std::stoi(readLine());
        for (int e = 0; e <= count; ++e) readLine();
    };
    std::vector<std::string> states;
    EXPECT_EQ(readLine(), "ok") << answer;
    while (in && readLine() != ".") {
        const std::string kind = line;
        if (kind == "3") continue;
        states.push_back(readState());
        if (kind == "1") continue;
        skipEdges();
        if (kind == "0") states.push_back(readState());
    }
    return states;
}

// The states the server writes keep to the invariants of their locations:
// read back and restricted to them, each is written again unchanged. A state
// the client sends beyond an invariant is answered as the same state with
// the invariant's bound sent explicitly.
TEST(StateText, StatesTheServerWritesAreUnchangedByTheirInvariants)
{
    server::serverOptions() = ServerOptions();
    ASSERT_EQ(run(server::newXMLSystem2, server_test::smallModel()).output.substr(0, 7),
              "ok\n.\n1\n");
    // The client's state, and the same state with the invariant of its
    // location (A: x <= 5, C: x <= 1) among its constraints.
    const struct {
        const char* why;
        std::string sent, bounded;
    } cases[] = {
        {"A, x unbounded", "0\n.\n.\n0\n0\n0\n.\n", "0\n.\n1\n0\n10\n.\n.\n0\n0\n0\n.\n"},
        {"A, x >= 3", "0\n.\n0\n1\n-6\n.\n.\n0\n0\n0\n.\n",
         "0\n.\n0\n1\n-6\n.\n1\n0\n10\n.\n.\n0\n0\n0\n.\n"},
        {"A, 2 < x <= 7", "0\n.\n0\n1\n-3\n.\n1\n0\n14\n.\n.\n1\n0\n0\n.\n",
         "0\n.\n0\n1\n-3\n.\n1\n0\n10\n.\n.\n1\n0\n0\n.\n"},
        {"C, x < 4", "2\n.\n1\n0\n7\n.\n.\n0\n0\n0\n.\n", "2\n.\n1\n0\n2\n.\n.\n0\n0\n0\n.\n"},
        {"B, no invariant", "1\n.\n.\n0\n0\n0\n.\n", "1\n.\n.\n0\n0\n0\n.\n"},
    };
    for (const char* format : {"0", "1"}) {
        run(server::setOptions, std::string("zoneFormat ") + format + "\n.\n");
        std::vector<std::string> texts;
        const std::string initial = run(server::getInitialState, "").output;
        ASSERT_EQ(initial.substr(0, 3), "ok\n");
        texts.push_back(initial.substr(3));
        for (const auto& c : cases) {
            const std::string answer = run(server::getTransitions, c.sent).output;
            EXPECT_EQ(answer, run(server::getTransitions, c.bounded).output) << c.why << format;
            for (const std::string& state : recordStates(answer)) texts.push_back(state);
        }
        System& system = *server::ensureModelChecker().getSystem();
        ASSERT_GT(texts.size(), 2 * std::size(cases));
        for (const std::string& text : texts) {
            std::istringstream in(text);
            SymbolicState* state = server::readState(system, in);
            EXPECT_TRUE(state->checkInvariants()) << text;
            EXPECT_EQ(written(*state), text) << format;
            state->release();
        }
    }
    run(server::setOptions, "zoneFormat 1\n.\n");
}

}  // namespace
