// The client state text both ways: what the server writes reads back into
// the same state, in the minimal and in the full form.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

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

}  // namespace
