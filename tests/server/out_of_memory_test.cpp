// The command loop in a child process whose address space is limited to a
// little more than it uses: a search that exhausts memory is answered, what
// it stored is released at once, and every later command is served.
#include "server/commands.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>

#include "../base/address_limit.h"
#include "../support/descriptor_buffer.h"
#include "server/current_model.h"
#include "server/options.h"
#include "server/upload.h"
#include "server_commands.h"

namespace {

using testsupport::addressSanitizer;
using testsupport::addressSpaceInUse;

// Room the child gets beyond what it already uses: enough for a build and
// for the small searches below, soon exhausted by the large one.
constexpr std::size_t headroomBytes = 24u << 20;

struct LimitedRun {
    bool exited;  // false: ended by a signal
    int status;   // exit status, or the signal
    std::string output;
};

// Bytes the heap hands out now (small blocks and mapped ones).
std::size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The first `probed` commands of the input one by one, then a line
// "heap back" or "heap kept" (whether the heap in use after them is within a
// megabyte of what it was before them) and "cached" or "released" for the
// model checker; then the command loop on the rest.
int runProbed(int probed)
{
    const std::size_t before = heapInUse();
    for (int c = 0; c < probed; ++c) {
        std::string line;
        std::getline(std::cin, line);
        const server::Command* command = server::lookupCommand(line.c_str(), line.size());
        if (command == nullptr || command->handler == nullptr) return 98;
        server::runHandler(command->handler);
    }
    if (probed > 0) {
        std::cout << (heapInUse() < before + (1u << 20) ? "heap back\n" : "heap kept\n")
                  << (server::hasModelChecker() ? "cached\n" : "released\n");
    }
    return server::serve();
}

// Runs the input in a child process limited to its current address space and
// the headroom (probing the first commands); a child that runs longer than
// two minutes is ended by an alarm.
LimitedRun runLimited(const std::string& input, int probed,
                      std::size_t headroom = headroomBytes)
{
    int channel[2];
    if (pipe(channel) != 0) return {false, 0, "no pipe"};
    pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        std::istringstream in(input);
        DescriptorBuffer out(channel[1]);
        std::cin.rdbuf(in.rdbuf());
        std::cout.rdbuf(&out);
        const rlim_t limit = addressSpaceInUse() + headroom;
        const rlimit bounds{limit, limit};
        if (setrlimit(RLIMIT_AS, &bounds) != 0) _exit(99);
        alarm(120);
        const int status = runProbed(probed);
        std::cout.flush();
        _exit(status);
    }
    close(channel[1]);
    LimitedRun run{false, 0, ""};
    char buffer[4096];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
        run.output.append(buffer, n);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.exited = WIFEXITED(status);
    run.status = run.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    return run;
}

// Eight processes, each counting its own int[0,1000] on a self-loop: 1001^8
// states, far beyond the limit; an array of 256 integers makes every stored
// state large, so that the limit is met soon.
std::string countingModel()
{
    std::string instances, system;
    for (int p = 0; p < 8; ++p) {
        const std::string name = "P" + std::to_string(p);
        instances += name + " = P(); ";
        system += (p == 0 ? "" : ", ") + name;
    }
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<nta><declaration>clock x; int pad[256];</declaration><template><name>P</name>"
           "<declaration>int[0,1000] n;</declaration>"
           "<location id=\"a\"><name>A</name></location><init ref=\"a\"/>"
           "<transition><source ref=\"a\"/><target ref=\"a\"/>"
           "<label kind=\"guard\">n &lt; 1000</label>"
           "<label kind=\"assignment\">n++</label></transition></template>"
           "<instantiation>" +
           instances + "</instantiation><system>system " + system + ";</system></nta>\n.\n";
}

const std::string outOfMemory = "error\n"
                                "Out of memory. See \n"
                                "https://kelvor.example/memory-exhaustion\n"
                                "for more information.\n"
                                ".\n";

const std::string holds = "ok\nT\n-1 0 \n";

std::string check(const std::string& property) { return "modelCheck\n" + property + "\n.\n"; }

TEST(OutOfMemory, AFailedSearchIsReleasedAndTheServerGoesOn)
{
    if (addressSanitizer) {
        GTEST_SKIP() << "the address sanitizer reserves more address space than any limit";
    }
    const std::string upload = "newXMLSystem2\n" + countingModel();
    const std::string uploaded = server_test::run(server::newXMLSystem2, countingModel()).output;
    ASSERT_EQ(uploaded.substr(0, 3), "ok\n");
    const std::string released = "heap back\nreleased\n";

    const struct {
        const char* why;
        std::string input;
        int probed;
        std::string output;
    } cases[] = {
        {"a check, the same check, options, an upload, the end of input",
         upload + check("A[] true") + check("E<> P0.n == 2 && P1.n == 2 && P2.n == 2") +
             check("A[] true") + "setOptions\norder 1\n.\n" + upload + check("E<> P3.n == 3"),
         2, uploaded + outOfMemory + released + holds + outOfMemory + "ok\n.\n" + uploaded + holds},
        {"quit", upload + check("A[] true") + "quit\nversion\n", 2,
         uploaded + outOfMemory + released},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        LimitedRun run = runLimited(c.input, c.probed);
        EXPECT_TRUE(run.exited) << "signal " << run.status;
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, c.output);
    }
}

// A model whose state vector holds an array of n integers (KELVOR_WIDE_STATE
// sets n; 20,000 here, the two million of the report for the long run), and
// a search of two states. Under every representation each check answers its
// verdict within an address space of what the process holds plus 64 MiB and
// 256 bytes per integer (the build of the model takes about 200 bytes per
// integer): a store that took its entries 4096 at a time asked for 4096
// states at once (320 MB here, 32 GB for two million integers).
std::string wideStateModel(long integers)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<nta><declaration>int a[" +
           std::to_string(integers) +
           "]; clock x;</declaration><template><name>P</name>"
           "<location id=\"a\"><name>A</name></location>"
           "<location id=\"b\"><name>B</name></location><init ref=\"a\"/>"
           "<transition><source ref=\"a\"/><target ref=\"b\"/>"
           "<label kind=\"assignment\">a[1] = 1</label></transition></template>"
           "<system>system P;</system></nta>\n.\n";
}

TEST(OutOfMemory, StatesOfAWideVectorUnderEveryRepresentation)
{
    const char* size = std::getenv("KELVOR_WIDE_STATE");
    // Under the address sanitizer (no address limit) the verdicts alone,
    // with entries of a tenth of the size.
    const long integers =
        size != nullptr ? std::strtol(size, nullptr, 10) : addressSanitizer ? 2000 : 20000;
    server::serverOptions() = ServerOptions();
    ASSERT_EQ(server_test::run(server::newXMLSystem2, wideStateModel(integers)).output.substr(0, 3),
              "ok\n");
    std::string input, expected;
    for (int representation = 0; representation <= 3; ++representation) {
        input += "setOptions\nrepresentation " + std::to_string(representation) + "\n.\n" +
                 check("E<> P.B") + check("A[] a[1] == 0");
        // The convex hull over-approximates: no verdict is conclusive.
        expected += "ok\n.\n" + std::string(representation == 3 ? "ok\nM\n-1 0 \nok\nM\n-1 0 \n"
                                                                 : "ok\nT\n-1 0 \nok\nF\n-1 0 \n");
    }
    if (addressSanitizer) {
        EXPECT_EQ(server_test::run([] { server::serve(); }, input).output, expected);
    } else {
        LimitedRun run = runLimited(input, 0, (64u << 20) + 256 * std::size_t(integers));
        EXPECT_TRUE(run.exited) << "signal " << run.status;
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, expected);
    }
    server::serverOptions() = ServerOptions();
}

}  // namespace
