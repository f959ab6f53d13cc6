#include "base/fatal.h"

#include "base/colours.h"
#include "base/product.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace base {

namespace {

// Appends the NUL-terminated `piece` (at most `limit` characters of it) to the
// buffer as far as it has room.
void append(char* buffer, std::size_t capacity, std::size_t& length, const char* piece,
            std::size_t limit)
{
    std::size_t n = std::strlen(piece);
    if (n > limit) n = limit;
    if (n > capacity - length) n = capacity - length;
    std::memcpy(buffer + length, piece, n);
    length += n;
}

// Room for the fixed parts of the message around the caller's text.
constexpr std::size_t kFixedRoom = 64;

}  // namespace

std::size_t formatFatalError(const char* text, char* buffer, std::size_t capacity)
{
    constexpr std::size_t whole = ~std::size_t(0);
    std::size_t length = 0;
    append(buffer, capacity, length, kColourBoldRed, whole);
    append(buffer, capacity, length, kProductName, whole);
    append(buffer, capacity, length, " ", whole);
    append(buffer, capacity, length, kProductVersion, whole);
    append(buffer, capacity, length, " fatal error: ", whole);
    append(buffer, capacity, length, text, kMaxFatalText);
    append(buffer, capacity, length, kColourReset, whole);
    append(buffer, capacity, length, "\n", whole);
    return length;
}

void fatalError(const char* text, int status)
{
    char message[kMaxFatalText + kFixedRoom];
    std::size_t length = formatFatalError(text, message, sizeof message);
    std::fwrite(message, 1, length, stderr);
    std::exit(status);
}

}  // namespace base
