// The verification server: one client talks to it over standard input and
// output. It takes no command-line arguments.
#include "server/commands.h"

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <iostream>

#ifdef __GLIBC__
#include <malloc.h>
#endif

int main()
{
#ifdef __GLIBC__
    // Large blocks (the stores' pools and zeroed hash tables) always come as
    // fresh mappings: a zeroed table is then untouched zero pages until used.
    // By default the C library raises this threshold when the first pool is
    // freed (the build at upload frees some), and from then on serves such
    // blocks from the heap, where calloc clears them page by page. The heap
    // keeps its free top as it would after that raise.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
#endif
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
