// The verification server: one client talks to it over standard input and
// output. It takes no command-line arguments; given some, it says on standard
// error where its commands come from and serves as without them, so that a
// user who expected a file argument is not left before a silent greeting.
#include "server/commands.h"

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <iostream>

namespace {

// The diagrams of the deadlock test are walked recursively, one frame per
// level of a path, and a zone over 254 clocks can bound all 32,385 clock
// differences (a state a client writes): its walks need more than the
// usual 8 MiB of stack. The soft limit is raised (within the hard limit);
// the stack still takes memory only as deep as it is used.
void allowDeepStack()
{
    constexpr rlim_t wanted = rlim_t(64) << 20;
    rlimit limit{};
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur >= wanted)
        return;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    setrlimit(RLIMIT_STACK, &limit);
}

}  // namespace

int main(int argc, char**)
{
    if (argc > 1) {
        std::cerr << "kelvor-server takes no arguments: it reads commands on standard input "
                     "(see \"The line protocol in brief\" in README.md and docs/protocol.md)\n";
    }
    // The random search orders draw from the 48-bit generator.
    srand48(std::time(nullptr));
    // A client that closes its end of the pipe makes writes fail with an
    // error the loop sees, instead of a signal that kills the process.
    std::signal(SIGPIPE, SIG_IGN);
    allowDeepStack();
    std::cout << "ok\n.\n";
    std::cout.flush();
    if (!std::cout) {
        return server::outputFailedStatus;
    }
    return server::serve();
}
