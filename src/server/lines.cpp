#include "server/lines.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <istream>

#include "server/protocol.h"

namespace server {

LineRead readShortLine(std::istream& in, std::string& line)
{
    line.clear();
    bool tooLong = false;
    std::istream::int_type c = in.get();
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
    // Character by character, keeping only what the line has been so far:
    // skipping needs no memory, so that it also follows a failed allocation.
    // The end mark is a line of ".", a carriage return after it dropped.
    enum { Start, Dot, DotReturn, Other } line = Start;
    for (std::istream::int_type c = in.get(); c != std::istream::traits_type::eof();
         c = in.get()) {
        if (c == '\n') {
            if (line == Dot || line == DotReturn) return;
            line = Start;
        } else if (line == Start && c == '.') {
            line = Dot;
        } else if (line == Dot && c == '\r') {
            line = DotReturn;
        } else {
            line = Other;
        }
    }
}

int parseInteger(const char* text)
{
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE || value < INT_MIN || value > INT_MAX) {
        throw ProtocolError("Bad integer value");
    }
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
