#include "server/protocol.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>

namespace server {

ProtocolError::ProtocolError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int written = std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    length = written < 0 ? 0 : std::min<std::size_t>(written, maxErrorMessage);
    message[length] = '\0';
}

ProtocolError::ProtocolError(Verbatim, std::string_view text)
    : length(std::min<std::size_t>(text.size(), maxErrorMessage))
{
    std::memcpy(message, text.data(), length);
    message[length] = '\0';
}

InputError::InputError(const char* text)
{
    std::strncpy(message, text, maxErrorMessage);
    message[maxErrorMessage] = '\0';
}

void refuseNul(std::string_view text, const char* what)
{
    const std::size_t nul = text.find('\0');
    if (nul == std::string_view::npos) {
        return;
    }
    const std::string_view before = text.substr(0, nul);
    const std::size_t lineStart = before.rfind('\n') + 1;  // 0 on the first line
    const auto line = std::count(before.begin(), before.end(), '\n') + 1;
    throw ProtocolError("NUL character in %s at line %ld column %zu", what, static_cast<long>(line),
                        nul - lineStart + 1);
}

namespace {

/// Next character of the block, carriage returns skipped; EOF at the end.
int nextBlockChar(std::istream& in)
{
    int c;
    do {
        c = in.get();
    } while (c == '\r');
    return c;
}

}  // namespace

bool readBlock(std::ostream& destination, std::istream& in)
{
    // A sliding window of three characters: the block ends where the window
    // reads line end, dot, line end. The window starts on the first three
    // characters, so a leading "." line is content.
    int window[3];
    for (int& c : window) {
        c = nextBlockChar(in);
    }
    for (;;) {
        if (!in.good()) {
            return false;
        }
        if (window[0] == '\n' && window[1] == '.' && window[2] == '\n') {
            destination.put('\n');
            // A string destination that could not grow has dropped the rest
            // of the text (the stream keeps the failure to itself): the
            // block is read to its end all the same, so that the next
            // command is read in step, and the failure is memory's.
            if (destination.bad()) throw std::bad_alloc();
            return true;
        }
        destination.put(static_cast<char>(window[0]));
        window[0] = window[1];
        window[1] = window[2];
        window[2] = nextBlockChar(in);
    }
}

bool readBlock(std::ostream& destination) { return readBlock(destination, std::cin); }

void writeBlock(const std::string& text, std::ostream& out)
{
    for (char c : text) {
        if (c == '.') {
            out.put('.');
        }
        out.put(c);
    }
    out << ".\n";
}

void writeBlock(const std::string& text) { writeBlock(text, std::cout); }

void answerWithBlock(const std::string& text)
{
    writeWhole(std::cout, [&](std::ostream& answer) {
        answer << "ok\n";
        writeBlock(text, answer);
    });
}

void writeList(const std::vector<std::string>& items, std::ostream& out)
{
    for (const std::string& item : items) {
        out << item << ' ';
    }
    out << ".\n";
}

}  // namespace server
