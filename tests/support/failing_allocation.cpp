#include "support/failing_allocation.h"

#include <cstdlib>
#include <new>

#include "base/pages.h"

namespace {

// Allocations left before the one that fails; 0 when none is to fail.
std::size_t countdown = 0;
bool failed = false;

bool failsNow()
{
    if (countdown == 0 || --countdown != 0) return false;
    failed = true;
    return true;
}

void* allocate(std::size_t bytes)
{
    if (failsNow()) throw std::bad_alloc();
    if (void* block = std::malloc(bytes == 0 ? 1 : bytes)) return block;
    throw std::bad_alloc();
}

}  // namespace

namespace testsupport {

FailingAllocation::FailingAllocation(std::size_t n)
{
    countdown = n;
    failed = false;
    base::zeroedAllocationFails = &failsNow;
}

FailingAllocation::~FailingAllocation()
{
    countdown = 0;
    base::zeroedAllocationFails = nullptr;
}

bool FailingAllocation::reached() const { return failed; }

}  // namespace testsupport

// Every form the test programs use goes through malloc and free, so that
// the sanitizers see matching pairs.
void* operator new(std::size_t bytes) { return allocate(bytes); }
void* operator new[](std::size_t bytes) { return allocate(bytes); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
