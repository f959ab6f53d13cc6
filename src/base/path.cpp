/*
 * Scans back from the last slash to return a pointer into the path at its last two or three
 * components.
 */
#include "base/path.h"

#include <cassert>
#include <cstring>

namespace base {

namespace {

// The last '/' strictly before `end`, or null.
const char* slashBefore(const char* path, const char* end)
{
    for (const char* p = end; p > path;) {
        --p;
        if (*p == '/') return p;
    }
    return nullptr;
}

}  // namespace

const char* shortPath(const char* path, const char* name)
{
    assert(path != nullptr && name != nullptr);
    const char* lastSlash = std::strrchr(path, '/');
    if (lastSlash == nullptr) return path;
    const char* slashBeforeC0 = slashBefore(path, lastSlash);
    if (slashBeforeC0 == nullptr) return path;
    const char* c0 = slashBeforeC0 + 1;
    // c0 starts the component before the last, and only a prefix is compared. "a/b/src/x.cpp"
    // gives "b/src/x.cpp" with name "src" and "src/x.cpp" with name "lib".
    if (std::strncmp(c0, name, std::strlen(name)) != 0) return c0;
    const char* slashBeforePrevious = slashBefore(path, slashBeforeC0);
    return slashBeforePrevious == nullptr ? path : slashBeforePrevious + 1;
}

}  // namespace base
