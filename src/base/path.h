// Shortening of file paths for messages.
#ifndef KELVOR_BASE_PATH_H
#define KELVOR_BASE_PATH_H

namespace base {

// The tail of `path` worth showing: the whole path when it has no '/';
// otherwise the last two components, or the last three when the one before
// the last begins with `name` (and a component precedes it). The result
// points into `path`.
const char* shortPath(const char* path, const char* name);

}  // namespace base

#endif
