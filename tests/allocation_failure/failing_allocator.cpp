/*
 * Numbers every allocation the program makes while counting is on and fails only the one whose
 * number equals the failure point. The --wrap'ed C functions and every form of global operator new
 * run through the same failsNow, so they share one numbering, and the ones that succeed get their
 * memory from the real C functions. A failing call returns what the system would return on
 * exhaustion. The process-wide state is reset by arm, paused by disarm and continued by resume, so
 * a caller can allocate for its own output without moving the count.
 */
#include "failing_allocator.h"

#include <execinfo.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>

// The real C functions behind the --wrap'ed names.
extern "C" {
// Under the linker's --wrap option these names reach the unwrapped C library functions, so calling
// them here is neither counted nor failed.
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* block, std::size_t size);
void* __real_mmap(void* address, std::size_t length, int protection, int flags, int fd,
                  off_t offset);
int __real_posix_memalign(void** block, std::size_t alignment, std::size_t size);
// Present when a sanitizer runtime is linked: a symbolised stack.
void __sanitizer_print_stack_trace() __attribute__((weak));
}

namespace allocation_failure {

namespace {

// count keeps rising past failPoint, so no later allocation matches it again; with failPoint 0
// none matches. hasFailed stays set until the next arm.
std::uint64_t count = 0;
std::uint64_t failPoint = 0;
bool counting = false;
bool hasFailed = false;
bool printStack = false;

void writeStack()
{
    static const char header[] = "--- the failing allocation\n";
    // Writes straight to descriptor 2 rather than through a stream; sizeof header - 1 leaves out
    // the terminating NUL.
    if (::write(2, header, sizeof header - 1) < 0) return;
    if (__sanitizer_print_stack_trace != nullptr) {
        __sanitizer_print_stack_trace();
    } else {
        void* frames[64];
        // backtrace returns how many of the 64 frames it filled, and only those are printed.
        backtrace_symbols_fd(frames, backtrace(frames, 64), 2);
    }
}

// Numbers one allocation; true when it is the one that fails.
bool failsNow()
{
    if (!counting) return false;
    if (++count != failPoint) return false;
    hasFailed = true;
    if (printStack) {
        // Counting pauses while the stack prints, so allocations made for the printing are not
        // numbered and counted() matches a run without the stack.
        counting = false;
        writeStack();
        counting = true;
    }
    return true;
}

void* allocateOrThrow(std::size_t size)
{
    if (failsNow()) throw std::bad_alloc();
    // A zero-byte request becomes one byte, so a real malloc that returns null for size 0 is not
    // taken as exhaustion.
    void* block = __real_malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void* allocateAlignedOrThrow(std::size_t size, std::align_val_t alignment)
{
    if (failsNow()) throw std::bad_alloc();
    void* block = nullptr;
    // posix_memalign needs an alignment that is a multiple of sizeof(void*), so smaller alignments
    // are raised to it.
    const std::size_t align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
    if (__real_posix_memalign(&block, align, size == 0 ? 1 : size) != 0) throw std::bad_alloc();
    return block;
}

}  // namespace

void arm(std::uint64_t failAt)
{
    // Numbering restarts, so the next allocation is number 1.
    count = 0;
    failPoint = failAt;
    hasFailed = false;
    counting = true;
}

// The count and the failure point are kept, so resume goes on from the same number.
void disarm() { counting = false; }

void resume() { counting = true; }

std::uint64_t counted() { return count; }

bool failed() { return hasFailed; }

void setPrintStack(bool print)
{
    printStack = print;
    // The first backtrace loads the unwinder, which allocates: not at the
    // moment of the failure.
    void* frame[1];
    if (print) backtrace(frame, 1);
}

}  // namespace allocation_failure

using allocation_failure::allocateAlignedOrThrow;
using allocation_failure::allocateOrThrow;

extern "C" {

void* __wrap_malloc(std::size_t size)
{
    return allocation_failure::failsNow() ? nullptr : __real_malloc(size);
}

void* __wrap_calloc(std::size_t count, std::size_t size)
{
    return allocation_failure::failsNow() ? nullptr : __real_calloc(count, size);
}

void* __wrap_realloc(void* block, std::size_t size)
{
    return allocation_failure::failsNow() ? nullptr : __real_realloc(block, size);
}

void* __wrap_mmap(void* address, std::size_t length, int protection, int flags, int fd,
                  off_t offset)
{
    if (allocation_failure::failsNow()) {
        // mmap reports failure with MAP_FAILED and errno, not with a null pointer.
        errno = ENOMEM;
        return MAP_FAILED;
    }
    return __real_mmap(address, length, protection, flags, fd, offset);
}

int __wrap_posix_memalign(void** block, std::size_t alignment, std::size_t size)
{
    // posix_memalign reports failure through its return value and leaves *block as it was.
    if (allocation_failure::failsNow()) return ENOMEM;
    return __real_posix_memalign(block, alignment, size);
}

}  // extern "C"

// The replaceable global allocation functions, every form.
void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocateAlignedOrThrow(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocateAlignedOrThrow(size, alignment);
}
// The nothrow forms reuse the throwing path and turn bad_alloc into null, so each request is
// numbered exactly once.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocateOrThrow(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocateOrThrow(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try {
        return allocateAlignedOrThrow(size, alignment);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try {
        return allocateAlignedOrThrow(size, alignment);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Every form of new got its block from the real malloc or posix_memalign, and free releases both
// kinds, so every delete form ends in std::free.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(block);
}
