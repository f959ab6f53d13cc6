// Test support for runs under an address-space limit (RLIMIT_AS): whether
// the address sanitizer is built in (its shadow memory does not fit under
// any such limit) and the address space the process uses now.
#ifndef KELVOR_TESTS_BASE_ADDRESS_LIMIT_H
#define KELVOR_TESTS_BASE_ADDRESS_LIMIT_H

#include <unistd.h>

#include <cstddef>
#include <cstdio>

#include "support/sanitizer.h"

namespace testsupport {

inline std::size_t addressSpaceInUse()
{
    unsigned long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace testsupport

#endif
