// Reading the short lines of option blocks and client state texts.
//
// Such a line is read into a buffer of 99 characters: at most 98 are kept,
// the line end is consumed, a carriage return before it is dropped. A longer
// line is read to its end and reported as too long, so that nothing of it is
// taken for the next line.
#pragma once

#include <iosfwd>
#include <string>

namespace server {

/// Most characters a short line keeps.
constexpr std::size_t maxShortLine = 98;

enum class LineRead { ok, tooLong, endOfInput };

/// Reads one line from `in` into `line`. endOfInput when the input ended
/// before any character of the line (a last line without a line end is ok).
LineRead readShortLine(std::istream& in, std::string& line);

/// Reads lines up to and including the line "." or to the end of input, so
/// that the rest of a refused request is not taken for command lines.
void skipToEndMark(std::istream& in);

/// Reads a decimal integer with optional leading white space and sign;
/// whatever follows the number is ignored. ProtocolError "Bad integer value"
/// when the text holds no number or one outside 32 bits.
int parseInteger(const char* text);

/// True for a text starting with "T" or "1", false for "F" or "0";
/// ProtocolError "Protocol violation: T, F, 0 or 1 expected" otherwise.
bool parseBoolean(const char* text);

}  // namespace server
