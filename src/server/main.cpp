// The verification server: one client talks to it over standard input and
// output. It takes no command-line arguments.
#include "server/commands.h"

#include <cstdlib>
#include <ctime>
#include <iostream>

int main()
{
    // The random search orders draw from the 48-bit generator.
    srand48(std::time(nullptr));
    std::cout << "ok\n.\n";
    std::cout.flush();
    return server::serve();
}
