// A standard output stream onto a C library file handle.
//
// io::FileStreamBuffer keeps no buffer of its own: every character goes
// straight to the handle with fputc, so output made through a std::ostream
// over it interleaves correctly with printf-style output to the same handle.
// Destroying the buffer flushes the handle (the handle itself stays open and
// belongs to the caller).
#ifndef KELVOR_BASE_FILESTREAMBUFFER_H
#define KELVOR_BASE_FILESTREAMBUFFER_H

#include <cassert>
#include <cstdio>
#include <streambuf>

namespace io {

class FileStreamBuffer : public std::basic_streambuf<char> {
public:
    // Expects an open handle.
    explicit FileStreamBuffer(std::FILE* file) : file(file) { assert(file != nullptr); }
    FileStreamBuffer(const FileStreamBuffer&) = delete;
    FileStreamBuffer& operator=(const FileStreamBuffer&) = delete;
    ~FileStreamBuffer() override { std::fflush(file); }

protected:
    // Writes one character; the end-of-file mark is no character and is
    // answered as a success without writing.
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        return std::fputc(traits_type::to_char_type(c), file);
    }

private:
    std::FILE* file;
};

}  // namespace io

#endif
