/*
 * Holds the out-of-line part of the stack check: raising std::bad_alloc once a thread's stack has
 * passed its floor.
 */
#include "base/stack_room.h"

#include <new>

namespace base {

void stackRoomExhausted() { throw std::bad_alloc(); }

}  // namespace base
