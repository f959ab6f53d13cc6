// The verification server: one client talks to it over standard input and
// output. It takes no command-line arguments.
#include "server/commands.h"

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <iostream>

int main()
{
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
