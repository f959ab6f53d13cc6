// Test support: make one allocation fail, as an exhausted system would.
//
// While a FailingAllocation(n) lives, the n-th allocation from its start
// (1: the next one) fails: operator new (plain and array forms) throws
// std::bad_alloc, and a zeroed block or mapping of base/pages.h (which the
// pools and tables of the stores take) fails alike. Every other allocation
// succeeds. A test runs an operation under n = 1, 2, 3, ... until one run
// meets no failure (reached() false): each run shows the operation at one
// more of its allocations failing. Programs that use it link
// failing_allocation.cpp, which replaces the global operator new and delete.
#ifndef KELVOR_TESTS_SUPPORT_FAILING_ALLOCATION_H
#define KELVOR_TESTS_SUPPORT_FAILING_ALLOCATION_H

#include <cstddef>

namespace testsupport {

class FailingAllocation {
public:
    explicit FailingAllocation(std::size_t n);
    ~FailingAllocation();
    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;

    // The n-th allocation came (and failed).
    bool reached() const;
};

}  // namespace testsupport

#endif
