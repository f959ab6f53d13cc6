// Room left on the machine stack, for walks whose depth their input sets.
//
// A thread whose stack was mapped whole when it started (the server's command
// thread) records a floor: the lowest stack address its checked walks may
// reach, the low end of the stack plus a reserve for what runs below the last
// check (a node allocation with its collection, the C library, the throw of
// an exception and the destructors of the unwinding). A recursive walk calls
// ensureStackRoom at each level: below the floor it throws std::bad_alloc,
// answered like any exhausted memory, where the next frames would have run
// into the stack's guard page and ended the process with a signal. A walk
// that must not throw (one run by a destructor) asks hasStackRoom and stops
// instead. A thread that recorded no floor (the main thread of the tests and
// tools, whose stack grows on demand) is never stopped.
#ifndef KELVOR_BASE_STACK_ROOM_H
#define KELVOR_BASE_STACK_ROOM_H

#include <cstddef>
#include <cstdint>

namespace base {

// The calling thread's floor; 0 when it recorded none.
inline thread_local std::uintptr_t stackFloor = 0;

// The calling thread's stack pointer (close enough for the comparison).
inline std::uintptr_t stackPointer()
{
#if defined(__x86_64__)
    std::uintptr_t sp;
    asm("mov %%rsp, %0" : "=r"(sp));
    return sp;
#elif defined(__aarch64__)
    std::uintptr_t sp;
    asm("mov %0, sp" : "=r"(sp));
    return sp;
#else
    return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
#endif
}

// Records the floor of the calling thread, whose stack has its lowest
// address at low: reserve bytes above it.
inline void recordStackFloor(const void* low, std::size_t reserve)
{
    stackFloor = reinterpret_cast<std::uintptr_t>(low) + reserve;
}

// Forgets the calling thread's floor.
inline void clearStackFloor() { stackFloor = 0; }

// Whether the calling thread is above its floor.
inline bool hasStackRoom() { return stackPointer() >= stackFloor; }

// Throws std::bad_alloc.
[[noreturn]] void stackRoomExhausted();

// Throws std::bad_alloc when the calling thread is below its floor.
inline void ensureStackRoom()
{
    if (__builtin_expect(!hasStackRoom(), 0)) stackRoomExhausted();
}

}  // namespace base

#endif
