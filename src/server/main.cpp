// The verification server: one client talks to it over standard input and
// output. It takes no command-line arguments; given some, it says on standard
// error where its commands come from and serves as without them, so that a
// user who expected a file argument is not left before a silent greeting.
//
// Commands run on a thread of their own whose stack is mapped whole at
// start-up: the diagrams of the deadlock test are walked one frame per level
// of a path, and a stack that grows on demand cannot grow once the heap has
// taken the address space a limit allows (the process would die by a
// signal). The walks check the room left on that stack and answer "Out of
// memory" where it ends (base/stack_room.h).
#include "server/commands.h"
#include "server/current_model.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <iostream>
#include <new>

#include "base/stack_room.h"
#include "modellib/readers/xml_cursor.h"

namespace {

// A start-up without the memory it needs (a static table, the greeting, the
// command thread's stack) ends with one line on standard error and status 1,
// written without asking for memory.
[[noreturn]] void notEnoughMemoryToStart()
{
    static const char line[] = "kelvor-server: not enough memory to start\n";
    ssize_t written = write(STDERR_FILENO, line, sizeof line - 1);
    (void)written;
    _exit(1);
}

// Until the greeting, every end by std::terminate is a failed allocation: a
// static initialiser that throws std::bad_alloc, or one whose exception
// finds no memory to be thrown in. Installed before any other static object
// of the program is built.
struct StartupTermination {
    std::terminate_handler previous = std::set_terminate(notEnoughMemoryToStart);
};
__attribute__((init_priority(101))) StartupTermination startupTermination;

// The command thread's stack. A walk over a diagram takes about 220 bytes
// per level in an optimised build (the apply and the reduction walks), and
// the deepest path of a diagram crosses every clock pair once: 32,385
// levels over 254 clocks, about 7 MB. Expressions nest at most 1,000 levels
// (about 0.5 MB for the type checker and compiler walks). Sanitizer and
// unoptimised builds take several times more per frame. Mapping the stack
// costs address space only, so without an address-space limit it is 64 MiB;
// under one it is a sixteenth of the limit (the heap keeps the rest), at
// least 2 MiB: deeper walks then answer "Out of memory".
constexpr std::size_t mostStackBytes = std::size_t(64) << 20;
constexpr std::size_t leastStackBytes = std::size_t(2) << 20;
// Below the floor of the walks' checks: what runs beneath the last check (a
// node allocation with its collection and report, the C library, the throw
// and the destructors run while it unwinds).
constexpr std::size_t stackReserveBytes = std::size_t(128) << 10;

// An inaccessible region below the stack: a frame that went past the floor
// and its reserve (none that the checked walks make) ends the process by a
// signal instead of writing into whatever lies below.
constexpr std::size_t guardBytes = std::size_t(64) << 10;

std::size_t commandStackBytes()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return mostStackBytes;
    return std::clamp(std::size_t(limit.rlim_cur / 16), leastStackBytes, mostStackBytes);
}

struct CommandThread {
    const void* stackLow;
    int status;
};

void* runCommands(void* argument)
{
    auto* thread = static_cast<CommandThread*>(argument);
    base::recordStackFloor(thread->stackLow, stackReserveBytes);
    // The session's state is made now, not by the first command that asks:
    // releasing the model checker after "Out of memory", or at quit, must
    // not need memory.
    try {
        server::serverOptions();
        ZEVO::XMLCursor::prepare();
    } catch (const std::bad_alloc&) {
        notEnoughMemoryToStart();
    }
    std::cout << "ok\n.\n";
    std::cout.flush();
    if (!std::cout) {
        thread->status = server::outputFailedStatus;
        return nullptr;
    }
    std::set_terminate(startupTermination.previous);
    thread->status = server::serve();
    return nullptr;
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
    // The command thread allocates from the process's one heap, as the main
    // thread would: a heap of its own would reserve 64 MiB of address space
    // at its first allocation, and under an address-space limit fail over to
    // one mapping per block.
    mallopt(M_ARENA_MAX, 1);
    const std::size_t stackBytes = commandStackBytes();
    void* mapped = mmap(nullptr, guardBytes + stackBytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapped == MAP_FAILED || mprotect(mapped, guardBytes, PROT_NONE) != 0) {
        notEnoughMemoryToStart();
    }
    char* stack = static_cast<char*>(mapped) + guardBytes;
    CommandThread thread{stack, 0};
    pthread_attr_t attributes;
    pthread_t commands;
    if (pthread_attr_init(&attributes) != 0 ||
        pthread_attr_setstack(&attributes, stack, stackBytes) != 0 ||
        pthread_create(&commands, &attributes, runCommands, &thread) != 0) {
        notEnoughMemoryToStart();
    }
    pthread_attr_destroy(&attributes);
    if (pthread_join(commands, nullptr) != 0) std::abort();
    return thread.status;
}
