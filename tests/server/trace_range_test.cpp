// Traces whose exact zones pass the clock range: a clock that is never reset
// grows by the largest constant at every step. Every written state must be a
// zone of constants within the range that holds the run's valuation.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "server_commands.h"
#include "zones/dbm.h"

namespace trace_range_test {

namespace {

constexpr int64_t range = dbmMaxBoundConstant;

// One process T in a line of `steps` + 1 locations L0 .. Ln, each with the
// invariant x <= range; each edge waits for x >= range and resets x. The
// clock y is never reset: after k steps y - x = k * range.
std::string lineModel(int steps)
{
    const std::string c = std::to_string(range);
    std::string body;
    for (int k = 0; k <= steps; ++k) {
        body += "<location id=\"l" + std::to_string(k) + "\"><name>L" + std::to_string(k) +
                "</name><label kind=\"invariant\">x &lt;= " + c + "</label></location>";
    }
    body += "<init ref=\"l0\"/>";
    for (int k = 0; k < steps; ++k) {
        body += "<transition><source ref=\"l" + std::to_string(k) + "\"/><target ref=\"l" +
                std::to_string(k + 1) + "\"/><label kind=\"guard\">x &gt;= " + c +
                "</label><label kind=\"assignment\">x = 0</label></transition>";
    }
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>clock x, y;</declaration>"
           "<template><name>T</name>" +
           body +
           "</template><instantiation>P = T();</instantiation><system>system P;</system></nta>";
}

// A written constraint x_i - x_j bounded by a raw bound.
struct Constraint {
    int i;
    int j;
    raw_t bound;
};

// The states of a written trace: each its clock constraints.
std::vector<std::vector<Constraint>> writtenZones(const std::string& answer)
{
    std::vector<std::string> lines;
    std::istringstream in(answer);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::vector<std::vector<Constraint>> zones;
    if (lines.size() < 3 || lines[0] != "ok") return zones;
    int steps = 0;
    std::istringstream(lines[2]) >> steps;
    size_t at = 3;
    for (int k = 0; k <= steps && at < lines.size(); ++k) {
        while (lines[at] != ".") ++at;  // locations
        ++at;
        std::vector<Constraint> zone;
        while (lines[at] != ".") {
            // The protocol writes a raw bound with its strictness bit flipped.
            zone.push_back({std::stoi(lines[at]), std::stoi(lines[at + 1]),
                            static_cast<raw_t>(std::stol(lines[at + 2]) ^ 1)});
            at += 4;
        }
        ++at;
        while (lines[at] != ".") ++at;  // variables
        ++at;
        zones.push_back(zone);
        if (k < steps) {
            while (lines[at] != ".") ++at;  // the transition
            ++at;
        }
    }
    return zones;
}

}  // namespace

TEST(TraceRange, StatesPastTheRangeHoldTheRun)
{
    for (const int steps : {4, 8}) {
        server_test::uploadModel(lineModel(steps));
        for (const char* trace : {"1", "3"}) {
            server_test::setOptionBlock(std::string("trace ") + trace + "\n.\n");
            std::string answer = server_test::checkAnswer("E<> P.L" + std::to_string(steps));
            ASSERT_EQ(answer.substr(0, 5), "ok\nT\n") << answer;
            std::vector<std::vector<Constraint>> zones = writtenZones(answer);
            ASSERT_EQ(zones.size(), static_cast<size_t>(steps + 1)) << answer;
            for (int k = 0; k <= steps; ++k) {
                // The run enters Lk with x = 0 and y = k * range.
                const int64_t valuation[3] = {0, 0, k * range};
                for (const Constraint& c : zones[k]) {
                    SCOPED_TRACE(std::string("trace ") + trace + ", state " + std::to_string(k) +
                                 ": x" + std::to_string(c.i) + " - x" + std::to_string(c.j) +
                                 " raw " + std::to_string(c.bound));
                    const int64_t constant = dbmRawConstant(c.bound);
                    EXPECT_LE(constant, range);
                    EXPECT_GE(constant, -range);
                    const int64_t difference = valuation[c.i] - valuation[c.j];
                    EXPECT_TRUE(dbmRawIsStrict(c.bound) ? difference < constant
                                                        : difference <= constant);
                }
            }
        }
    }
    server_test::setOptionBlock("trace 0\n.\n");
}

}  // namespace trace_range_test
