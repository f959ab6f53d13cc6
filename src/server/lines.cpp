/*
 * Reads short protocol lines and parses their fields: integers through strtol with a range check,
 * booleans by their first character; the end-mark skip reuses scanLines.
 */
#include "server/lines.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "server/protocol.h"

namespace server {

LineRead readShortLine(std::istream& in, std::string& line)
{
    line.clear();
    bool tooLong = false;
    std::istream::int_type c = in.get();
    // An end of input here is told apart from an empty line, which returns ok.
    if (c == std::istream::traits_type::eof()) {
        return LineRead::endOfInput;
    }
    for (; c != std::istream::traits_type::eof() && c != '\n'; c = in.get()) {
        if (line.size() < maxShortLine) {
            line += static_cast<char>(c);
        } else {
            tooLong = true;
        }
    }
    if (!tooLong && !line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return tooLong ? LineRead::tooLong : LineRead::ok;
}

void skipToEndMark(std::istream& in)
{
    scanLines(in, ScanFrom::lineStart, [](bool dot) { return dot; });
}

int parseInteger(const char* text)
{
    const char* rest;
    return parseInteger(text, rest);
}

int parseInteger(const char* text, const char*& rest)
{
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    // errno is cleared first so that a stale ERANGE is not taken for overflow; where long is 64
    // bits, 3000000000 parses but fails the INT_MAX check.
    if (end == text || errno == ERANGE || value < INT_MIN || value > INT_MAX) {
        throw ProtocolError("Bad integer value");
    }
    rest = end;
    return static_cast<int>(value);
}

bool parseBoolean(const char* text)
{
    switch (text[0]) {
    case 'T':
    case '1': return true;
    case 'F':
    case '0': return false;
    default: throw ProtocolError("Protocol violation: T, F, 0 or 1 expected");
    }
}

}  // namespace server
