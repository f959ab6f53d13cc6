// A stream buffer that writes to a file descriptor through a fixed buffer of
// its own, for tests that answer while allocations fail.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <streambuf>

// Output to a file descriptor through a buffer of its own, so that writing an
// answer needs no memory.
class DescriptorBuffer : public std::streambuf {
public:
    explicit DescriptorBuffer(int fd) : fd(fd) { setp(buffer, buffer + sizeof buffer); }

protected:
    int_type overflow(int_type c) override
    {
        if (sync() != 0) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override
    {
        for (char* p = pbase(); p < pptr();) {
            ssize_t written = ::write(fd, p, static_cast<std::size_t>(pptr() - p));
            if (written <= 0) return -1;
            p += written;
        }
        setp(buffer, buffer + sizeof buffer);
        return 0;
    }

private:
    int fd;
    char buffer[4096];
};
