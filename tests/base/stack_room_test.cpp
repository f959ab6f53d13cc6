// The floor of a thread's stack: a thread without one always has room; with
// one, room ends where the stack pointer goes below it, and the check of a
// walk raises std::bad_alloc there.
#include "base/stack_room.h"

#include <gtest/gtest.h>

#include <new>

namespace {

TEST(StackRoom, RoomEndsAtTheFloor)
{
    const std::uintptr_t here = base::stackPointer();
    struct Case {
        const char* why;
        std::uintptr_t floor;
        bool room;
    };
    const Case cases[] = {
        {"no floor recorded", 0, true},
        {"floor far below", here - (std::uintptr_t(1) << 20), true},
        {"floor above the stack pointer", here + (std::uintptr_t(1) << 20), false},
        {"floor at the top of the address space", ~std::uintptr_t(0), false},
    };
    for (const Case& c : cases) {
        base::stackFloor = c.floor;
        const bool room = base::hasStackRoom();
        bool thrown = false;
        try {
            base::ensureStackRoom();
        } catch (const std::bad_alloc&) {
            thrown = true;
        }
        base::clearStackFloor();
        EXPECT_EQ(c.room, room) << c.why;
        EXPECT_EQ(!c.room, thrown) << c.why;
    }
}

TEST(StackRoom, FloorLiesTheReserveAboveTheStacksLowEnd)
{
    alignas(16) static char stack[4096];
    base::recordStackFloor(stack, 1024);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(stack) + 1024, base::stackFloor);
    base::clearStackFloor();
    EXPECT_EQ(0u, base::stackFloor);
}

}  // namespace
