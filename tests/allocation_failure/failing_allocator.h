// An allocator for test programs that fails one chosen allocation.
//
// Every allocation the program makes while counting is on is numbered 1, 2,
// 3, ... across all the ways the server gets memory: the global operator new
// and new[] (every form), the C allocation functions and page mappings its
// own code calls (linked with --wrap for malloc, calloc, realloc,
// posix_memalign and mmap, so that only the program's own objects are
// redirected, not the C++ or XML libraries). The XML library's allocations
// are among them: the model reader sets it up to allocate through functions
// of its own, which call malloc. The allocation numbered N fails as the
// system's would: operator new throws std::bad_alloc (the nothrow forms
// return null), the C functions return null (posix_memalign ENOMEM) and mmap
// returns MAP_FAILED with ENOMEM. Only that one allocation fails; the ones
// after it succeed, so that a program shows what a single failure leaves
// behind.
//
// The state is process-wide and not thread-safe: the programs that use it
// run one session per process.
#ifndef KELVOR_TESTS_ALLOCATION_FAILURE_FAILING_ALLOCATOR_H
#define KELVOR_TESTS_ALLOCATION_FAILURE_FAILING_ALLOCATOR_H

#include <cstdint>

namespace allocation_failure {

/// Starts numbering allocations from the next one; the one numbered
/// `failAt` fails (0: none fails). Clears the record of a failure.
void arm(std::uint64_t failAt);

/// Stops numbering: allocations made while disarmed never fail and are not
/// counted. Arming again after a disarm goes on with the same numbers.
void disarm();

/// Resumes numbering after a disarm, keeping the count and the failure point.
void resume();

/// Allocations numbered since the last arm.
std::uint64_t counted();

/// Whether the chosen allocation has failed since the last arm.
bool failed();

/// When set, the failing allocation writes its call stack to standard error.
void setPrintStack(bool print);

}  // namespace allocation_failure

#endif
