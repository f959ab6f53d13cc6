// Verdicts of bit-state hashing (representation 2) end to end through the
// server's commands, against the exact stores (representations 0 and 1), on
// a model whose few states are worked out by hand and so share no bit.
// Under the under-approximation a finding answers as usual and only a
// search that finds nothing answers "M".
#include <gtest/gtest.h>

#include <string>

#include "server/check_answer.h"
#include "server/current_model.h"
#include "server/options.h"
#include "server/upload.h"
#include "server_commands.h"

namespace {

using server_test::run;

// B (initial, x < 1) -> A resets x; A -> B either resets y or not. Every
// round trip takes less than two time units, so y grows without bound while
// x stays below 1 in B. The zones of A and B keep growing in y, and each
// larger zone of a location arrives while a smaller one with the same
// discrete part is waiting or was explored already.
std::string roundTrips()
{
    return "<nta><declaration>clock x, y;</declaration><template><name>P</name>"
           "<location id=\"a\"><name>A</name></location>"
           "<location id=\"b\"><name>B</name><label kind=\"invariant\">x &lt; 1</label>"
           "</location><init ref=\"b\"/>"
           "<transition><source ref=\"a\"/><target ref=\"b\"/>"
           "<label kind=\"assignment\">y = 0</label></transition>"
           "<transition><source ref=\"b\"/><target ref=\"a\"/>"
           "<label kind=\"assignment\">x = 0</label></transition>"
           "<transition><source ref=\"a\"/><target ref=\"b\"/></transition>"
           "</template><system>system P;</system></nta>";
}

struct Case {
    const char* property;
    char exact;  // the verdict of representations 0 and 1
};

const Case cases[] = {
    {"E<> P.B && y > 3", 'T'},    {"E<> P.A && y - x > 2", 'T'}, {"E<> P.A && x > 5 && y > 7", 'T'},
    {"A[] !(P.B && y > 6)", 'F'}, {"E<> P.B && x >= 1", 'F'},    {"A[] P.B imply x < 1", 'T'},
};

class BitStateAnswers : public ::testing::Test {
protected:
    void SetUp() override { server::serverOptions() = ServerOptions(); }
    void TearDown() override
    {
        run(server::setOptions, "order 0\nrepresentation 1\ntrace 0\nreduction 1\n.\n");
        server::serverOptions() = ServerOptions();
    }
};

// The verdict letter of one check, or the whole answer when it has none.
std::string letterOf(const std::string& answer)
{
    if (answer.compare(0, 3, "ok\n") != 0) return answer;
    return answer.substr(3, answer.find('\n', 3) - 3);
}

TEST_F(BitStateAnswers, FindsWhatTheExactStoresFindUnderEveryOrder)
{
    std::string upload = run(server::newXMLSystem2, roundTrips() + "\n.\n").output;
    ASSERT_EQ(upload.substr(0, 7), "ok\n.\n1\n") << upload;
    for (int representation = 0; representation <= 2; ++representation) {
        for (int order = 0; order <= 2; ++order) {
            // Plain; with bit-state hashing also without active-clock
            // reduction and with a trace.
            for (int variant = 0; variant < (representation == 2 ? 3 : 1); ++variant) {
                std::string lines = "order " + std::to_string(order) + "\nrepresentation " +
                                    std::to_string(representation) + "\nreduction " +
                                    (variant == 1 ? "0" : "1") + "\ntrace " +
                                    (variant == 2 ? "1" : "0") + "\n.\n";
                ASSERT_EQ(run(server::setOptions, lines).output, "ok\n.\n") << lines;
                for (const Case& c : cases) {
                    // The under-approximation cannot tell that nothing is
                    // there: an E<> not found or an A[] not violated is "M".
                    bool found = (c.property[0] == 'E') == (c.exact == 'T');
                    std::string want(1, representation == 2 && !found ? 'M' : c.exact);
                    std::string answer =
                        run(server::modelCheck, std::string(c.property) + "\n.\n").output;
                    EXPECT_EQ(letterOf(answer), want) << c.property << "\n" << lines << answer;
                }
            }
        }
    }
}

}  // namespace
