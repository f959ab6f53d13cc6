// Reading the short lines of option blocks and client state texts, and
// skipping the rest of a refused request.
//
// Such a line is read into a buffer of 99 characters: at most 98 are kept,
// the line end is consumed, a carriage return before it is dropped. A longer
// line is read to its end and reported as too long, so that nothing of it is
// taken for the next line.
//
// A refused request is skipped line by line up to its end mark, a line
// holding only "." (a carriage return before its end dropped). The scanner
// that does it keeps nothing of the lines but whether the one under way is
// "." so far: it needs no memory, so it can follow a failed allocation,
// which may have stopped a line in its middle.
#pragma once

#include <istream>
#include <string>

namespace server {

/// Most characters a short line keeps.
constexpr std::size_t maxShortLine = 98;

enum class LineRead { ok, tooLong, endOfInput };

/// Reads one line from `in` into `line`. endOfInput when the input ended
/// before any character of the line (a last line without a line end is ok).
LineRead readShortLine(std::istream& in, std::string& line);

/// Where a scan starts: at the start of a line, or inside a line whose
/// characters so far make no end mark.
enum class ScanFrom { lineStart, midLine };

/// Reads `in` character by character, calling `lineEnded(dot)` at every line
/// end, `dot` telling whether the line was an end mark, until a call answers
/// true or the input ends. True when `lineEnded` stopped it, false at the end
/// of input (a last line without a line end is not reported). Allocates
/// nothing itself.
template <typename LineEnded>
bool scanLines(std::istream& in, ScanFrom from, LineEnded lineEnded)
{
    enum { Start, Dot, DotReturn, Other } line = from == ScanFrom::lineStart ? Start : Other;
    for (std::istream::int_type c = in.get(); c != std::istream::traits_type::eof(); c = in.get()) {
        if (c == '\n') {
            if (lineEnded(line == Dot || line == DotReturn)) return true;
            line = Start;
        } else if (line == Start && c == '.') {
            line = Dot;
        } else if (line == Dot && c == '\r') {
            line = DotReturn;
        } else {
            line = Other;
        }
    }
    return false;
}

/// Reads lines up to and including the line "." or to the end of input, so
/// that the rest of a refused request is not taken for command lines.
void skipToEndMark(std::istream& in);

/// Reads a decimal integer with optional leading white space and sign;
/// whatever follows the number is ignored. ProtocolError "Bad integer value"
/// when the text holds no number or one outside 32 bits.
int parseInteger(const char* text);
/// The same, also setting `rest` to the first character after the number.
int parseInteger(const char* text, const char*& rest);

/// True for a text starting with "T" or "1", false for "F" or "0";
/// ProtocolError "Protocol violation: T, F, 0 or 1 expected" otherwise.
bool parseBoolean(const char* text);

}  // namespace server
