// The framing shared by every command of the line protocol.
//
// The client and the server exchange lines over standard input and output.
// A text that spans lines travels as a block: its lines followed by a line
// holding only ".". On output every "." of the text is doubled, wherever it
// stands, so the single "." after the text is unambiguous; on input nothing
// undoes doubled dots. Answers begin with "ok" or "error"; a failed command
// is answered with "error", its message and ".".
#pragma once

#include <cstddef>
#include <exception>
#include <iosfwd>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace server {

/// Longest message an error answer carries; longer texts are cut.
constexpr int maxErrorMessage = 255;

/// A violation of the protocol or a request that cannot be served.
class ProtocolError : public std::exception {
public:
    /// printf-style format and arguments; the message is cut at 255 characters.
    explicit ProtocolError(const char* format, ...) __attribute__((format(printf, 2, 3)));

    /// Marks the constructor that takes its message as it is, NUL bytes and
    /// all (a client's line echoed back), rather than as a format.
    struct Verbatim {};
    static constexpr Verbatim verbatim{};
    /// The message is `text`, cut at 255 characters.
    ProtocolError(Verbatim, std::string_view text);

    /// The message up to its first NUL byte.
    const char* what() const noexcept override { return message; }
    /// The whole message, including any NUL bytes of a verbatim text.
    std::string_view text() const noexcept { return {message, length}; }

private:
    char message[maxErrorMessage + 1];
    std::size_t length;
};

/// An error in a received property, carrying at most 255 characters of its message.
class InputError : public std::exception {
public:
    explicit InputError(const char* text);
    const char* what() const noexcept override { return message; }

private:
    char message[maxErrorMessage + 1];
};

/// Refuses a text the client sent that holds a NUL byte, which would end it
/// early where it is read as a C string: ProtocolError "NUL character in
/// WHAT at line L column C" for the first one (both from 1, the column
/// counting bytes).
void refuseNul(std::string_view text, const char* what);

/// Copies one block from `in` to `destination`: everything before the end
/// mark plus the line end that precedes the dot line. Carriage returns are
/// dropped. The first line is always content, even when it is ".". Returns
/// false when the input ends or fails before the end mark. A destination
/// that fails while the block is read (a string that cannot grow) gets no
/// more text; the block is still read to its end mark, then std::bad_alloc.
bool readBlock(std::ostream& destination, std::istream& in);
bool readBlock(std::ostream& destination);  // from standard input

/// Writes `text` with every "." doubled, then "." and a line end.
void writeBlock(const std::string& text, std::ostream& out);
void writeBlock(const std::string& text);  // to standard output

/// What `write` writes to the stream it is given, as one text: a failure
/// while it is made (running out of memory) throws, with nothing written.
template <typename Write>
std::string wholeAnswer(Write write)
{
    std::ostringstream answer;
    answer.exceptions(std::ios::badbit);
    write(static_cast<std::ostream&>(answer));
    return answer.str();
}

/// Writes to `out` what `write` writes, made whole before any of it is
/// written (wholeAnswer), so that "Out of memory" never follows part of an
/// answer.
template <typename Write>
void writeWhole(std::ostream& out, Write write)
{
    const std::string whole = wholeAnswer(write);
    out << whole;
}

/// Answers "ok" and `text` as a block on standard output, made whole first.
void answerWithBlock(const std::string& text);

/// Writes each string followed by one blank, then "." and a line end.
void writeList(const std::vector<std::string>& items, std::ostream& out);

}  // namespace server
