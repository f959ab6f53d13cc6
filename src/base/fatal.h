// The stop on a fault the process cannot go on from (a corrupt internal
// structure): one message on standard error, then exit.
//
// The message reads, in one line: bold red, the product name and version,
// " fatal error: ", the caller's text, the colour reset and a line end. It is
// written with one unformatted write, so that it arrives whole even when other
// output interleaves; nothing is released before the exit.
#ifndef KELVOR_BASE_FATAL_H
#define KELVOR_BASE_FATAL_H

#include <cstddef>

namespace base {

// Longest caller's text the message carries; a longer one is cut.
constexpr std::size_t kMaxFatalText = 400;

// Writes the fatal-error message for `text` (a NUL-terminated string) to
// standard error and ends the process with `status`.
[[noreturn]] void fatalError(const char* text, int status);

// The bytes fatalError writes for `text`, without the exit; returns their
// number (at most `capacity`, which the full message needs at least
// kMaxFatalText + 64 of).
std::size_t formatFatalError(const char* text, char* buffer, std::size_t capacity);

}  // namespace base

#endif
