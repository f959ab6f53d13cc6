// The verification server: one client talks to it over standard input and
// output. It takes no command-line arguments; given some, it says on standard
// error where its commands come from and serves as without them, so that a
// user who expected a file argument is not left before a silent greeting.
#include "server/commands.h"

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <iostream>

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
    std::cout << "ok\n.\n";
    std::cout.flush();
    if (!std::cout) {
        return server::outputFailedStatus;
    }
    return server::serve();
}
