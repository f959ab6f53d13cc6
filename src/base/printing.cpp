/*
 * Writes integer arrays, bit strings, bit matrices and byte sizes to streams, marking nibble
 * groups and differences with colour sequences. Every bit printer goes through writeBits, which
 * reads bits from 0 upward. The diff printers call it twice with a and b swapped, so each line
 * colours its own differing bits. Each file-handle overload runs the matching stream printer
 * through printToFile, which builds a temporary io::FileStreamBuffer and ostream.
 */
#include "base/printing.h"

#include "base/filestreambuffer.h"

namespace base {

namespace {

constexpr std::size_t kWordBits = 32;

// Byte units by power of 1024.
const char* const kSizeUnits[] = {"B", "kB", "MB", "GB", "TB"};
// Index of "TB" in kSizeUnits; printSize never steps past it.
constexpr unsigned kLargestUnit = 4;

bool bitAt(const uint32_t* bits, std::size_t position)
{
    return (bits[position / kWordBits] >> (position % kWordBits)) & 1u;
}

// The byte count in tenths of the unit 1024^unit, rounded half up.
uint64_t tenthsOfUnit(uint64_t bytes, unsigned unit)
{
    const uint64_t unitBytes = uint64_t(1) << (10 * unit);
    // Splitting into whole units and remainder keeps both products within 64 bits. Example: 1536
    // bytes at unit 1 give 1*10 + (512*10 + 512)/1024 = 10 + 5 = 15, shown as 1.5.
    return (bytes / unitBytes) * 10 + ((bytes % unitBytes) * 10 + unitBytes / 2) / unitBytes;
}

// The stream's integer insertion, unsigned in hexadecimal and octal mode.
void writeValue(std::ostream& out, int32_t value)
{
    // The uint32_t cast makes hex and octal show the two's-complement bits, ffffffff for -1,
    // rather than a minus sign.
    if (out.flags() & (std::ios_base::hex | std::ios_base::oct))
        out << static_cast<uint32_t>(value);
    else out << value;
}

// The colour of the nibble group of a bit: low nibbles plain, high ones blue.
const char* groupColour(unsigned bit) { return bit % 8 < 4 ? kColourReset : kColourBlue; }

// Writes `word` bit by bit. With `other` given, every bit is preceded by red
// when the two differ there and by its group colour otherwise.
void writeBits(std::ostream& out, uint32_t word, const uint32_t* other)
{
    for (unsigned bit = 0; bit < kWordBits; ++bit) {
        // Every fourth bit opens a nibble group in its colour; with other given, the per-bit
        // colour written next takes over.
        if (bit % 4 == 0) out << groupColour(bit);
        if (other) out << ((((word ^ *other) >> bit) & 1u) ? kColourRed : groupColour(bit));
        out << (((word >> bit) & 1u) ? '1' : '0');
    }
    out << kColourReset;
}

// One line of printArrayDiff: values are printed, others only compared.
void writeDiffLine(std::ostream& out, const int32_t* values, const int32_t* others, std::size_t n)
{
    out << '[';
    for (std::size_t i = 0; i < n; ++i) {
        if (values[i] == others[i]) {
            out << ' ';
            writeValue(out, values[i]);
        } else {
            out << kColourBoldRed << ' ';
            writeValue(out, values[i]);
            out << kColourReset;
        }
    }
    out << " ]\n";
}

// Runs a printer on a stream over the handle; the buffer's end flushes it.
template <typename Print>
void printToFile(std::FILE* file, Print print)
{
    {
        // The inner block ends buffer before the function returns, so its destructor flushes the
        // handle; out is declared after buffer and goes first.
        io::FileStreamBuffer buffer(file);
        std::ostream out(&buffer);
        print(out);
    }
}

}  // namespace

std::ostream& printBits(std::ostream& out, uint32_t word)
{
    writeBits(out, word, nullptr);
    return out;
}

std::ostream& printBitArray(std::ostream& out, const uint32_t* words, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) out << ' ';
        printBits(out, words[i]);
    }
    return out;
}

std::ostream& printBitDiff(std::ostream& out, uint32_t a, uint32_t b)
{
    writeBits(out, a, &b);
    return out;
}

std::ostream& printBitArrayDiff(std::ostream& out, const uint32_t* a, const uint32_t* b,
                                std::size_t n)
{
    // n = 0 returns early, so no two empty lines are written.
    if (n == 0) return out;
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) out << ' ';
        printBitDiff(out, a[i], b[i]);
    }
    out << '\n';
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) out << ' ';
        printBitDiff(out, b[i], a[i]);
    }
    out << '\n';
    return out;
}

std::ostream& printBitMatrix(std::ostream& out, const uint32_t* bits, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            // writeValue writes the 0 or 1 with the stream's integer formatting.
            writeValue(out, bitAt(bits, i * n + j) ? 1 : 0);
            out << ' ';
        }
        // std::endl also flushes the stream after each row.
        out << std::endl;
    }
    return out;
}

std::ostream& printArray(std::ostream& out, const int32_t* values, std::size_t n)
{
    out << '(' << n << ")[";
    for (std::size_t i = 0; i < n; ++i) {
        out << ' ';
        writeValue(out, values[i]);
    }
    return out << " ]";
}

std::ostream& printDoubles(std::ostream& out, const double* values, std::size_t n)
{
    out << '(' << n << ")[";
    for (std::size_t i = 0; i < n; ++i) out << ' ' << values[i];
    return out << " ]";
}

std::ostream& printBitSet(std::ostream& out, const uint32_t* words, std::size_t n)
{
    out << '(' << n << "){";
    // Positions run over all 32n bits, so the "(n)" prefix shows the word count, not the number of
    // set bits.
    for (std::size_t position = 0; position < n * kWordBits; ++position) {
        if (bitAt(words, position)) out << ' ' << position;
    }
    return out << " }";
}

std::ostream& printArrayDiff(std::ostream& out, const int32_t* a, const int32_t* b, std::size_t n)
{
    writeDiffLine(out, a, b, n);
    writeDiffLine(out, b, a, n);
    return out;
}

std::ostream& printSize(std::ostream& out, uint64_t bytes)
{
    if (bytes <= 999) return out << bytes << kSizeUnits[0];
    unsigned unit = 0;
    uint64_t whole = bytes;
    // Example: 1,048,000 bytes is 1023 after one shift and 0 after two, so unit 2 (MB), whose
    // tenths come to 10, printed as 1.0MB.
    while (whole > 999 && unit < kLargestUnit) {
        whole >>= 10;
        ++unit;
    }
    uint64_t tenths = tenthsOfUnit(bytes, unit);
    // Rounding 999.95 and above up would show 1000.0: show the next unit.
    if (tenths > 9999 && unit < kLargestUnit) tenths = tenthsOfUnit(bytes, ++unit);
    // Example: 1,023,950 bytes at unit 1 give 999 whole and 10000 tenths, so unit 2 is used,
    // giving 10 tenths, shown as 1.0MB.
    return out << tenths / 10 << '.' << tenths % 10 << kSizeUnits[unit];
}

void printBits(std::FILE* file, uint32_t word)
{
    // Each file-handle form wraps its stream printer in printToFile, so the handle is flushed
    // after every call.
    printToFile(file, [&](std::ostream& out) { printBits(out, word); });
}

void printBitArray(std::FILE* file, const uint32_t* words, std::size_t n)
{
    printToFile(file, [&](std::ostream& out) { printBitArray(out, words, n); });
}

void printBitDiff(std::FILE* file, uint32_t a, uint32_t b)
{
    printToFile(file, [&](std::ostream& out) { printBitDiff(out, a, b); });
}

void printBitArrayDiff(std::FILE* file, const uint32_t* a, const uint32_t* b, std::size_t n)
{
    printToFile(file, [&](std::ostream& out) { printBitArrayDiff(out, a, b, n); });
}

void printBitMatrix(std::FILE* file, const uint32_t* bits, std::size_t n)
{
    printToFile(file, [&](std::ostream& out) { printBitMatrix(out, bits, n); });
}

void printArray(std::FILE* file, const int32_t* values, std::size_t n)
{
    printToFile(file, [&](std::ostream& out) { printArray(out, values, n); });
}

void printDoubles(std::FILE* file, const double* values, std::size_t n)
{
    printToFile(file, [&](std::ostream& out) { printDoubles(out, values, n); });
}

void printBitSet(std::FILE* file, const uint32_t* words, std::size_t n)
{
    printToFile(file, [&](std::ostream& out) { printBitSet(out, words, n); });
}

void printArrayDiff(std::FILE* file, const int32_t* a, const int32_t* b, std::size_t n)
{
    printToFile(file, [&](std::ostream& out) { printArrayDiff(out, a, b, n); });
}

void printSize(std::FILE* file, uint64_t bytes)
{
    printToFile(file, [&](std::ostream& out) { printSize(out, bytes); });
}

}  // namespace base
