// Printers: a table of exact outputs per printer, and the file-handle forms
// cross-checked against the stream forms.
#include "base/printing.h"
#include "base/filestreambuffer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>

namespace {

// Escape sequences the printers emit, spelled out so the expected strings can be built from them.
const std::string R = "\033[0;0m";   // reset
const std::string B = "\033[0;34m";  // blue
const std::string RED = "\033[0;31m";
const std::string BOLD = "\033[1;31m";

using StreamPrinter = std::function<void(std::ostream&)>;

// Runs a printer into a string stream and returns everything it wrote.
std::string printed(const StreamPrinter& print)
{
    std::ostringstream out;
    print(out);
    return out.str();
}

std::string readAll(std::FILE* file)
{
    // Rewinds first, since the printer left the position at the end of what it wrote, then reads
    // byte by byte up to EOF.
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    return text;
}

TEST(PrintSize, ATableOfByteCounts)
{
    struct Case {
        uint64_t bytes;
        const char* expected;
        const char* why;
    };
    // The cases show the rule: a figure rounded to one decimal must stay below 1000, else the
    // count is divided by 1024 again; e.g. 1023999 / 1024 = 999.999 would print as 1000.0kB, so
    // the next unit is used and 1023999 / 1048576 = 0.977 prints as 1.0MB.
    const Case cases[] = {
        {0, "0B", "nothing"},
        {999, "999B", "the largest count shown in bytes"},
        {1000, "1.0kB", "0.977kB rounds to 1.0, not 0.10"},
        {1023, "1.0kB", "just below one kilobyte"},
        {1024, "1.0kB", "one kilobyte"},
        {1075, "1.0kB", "1.0498 rounds down"},
        {1076, "1.1kB", "1.0508 rounds up"},
        {1536, "1.5kB", "one and a half"},
        {1022976, "999.0kB", "999 kilobytes stay in kilobytes"},
        {1023999, "1.0MB", "999.999kB would round to 1000.0kB: shown as megabytes"},
        {1048576, "1.0MB", "one megabyte"},
        {16777216, "16.0MB", "one pool"},
        {5368709120ull, "5.0GB", "five gigabytes"},
        {1099511627776ull, "1.0TB", "one terabyte, beyond 32-bit counts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(printed([&](std::ostream& out) { base::printSize(out, c.bytes); }), c.expected);
    }
}

TEST(Printers, ATableOfExactOutputs)
{
    const int32_t threeMinusOne[] = {3, -1};
    const int32_t a[] = {1, 2, 3};
    const int32_t b[] = {1, 5, 3};
    const uint32_t five[] = {5};
    // Bits 0 and 31 of the second word: positions 32 and 63.
    const uint32_t highBits[] = {0, 0x80000001u};
    const uint32_t identity2[] = {0x9};  // bits 0 and 3: [0][0] and [1][1]
    const double doubles[] = {1.5, -2};
    const uint32_t words[] = {0x1f, 0x80000000u};

    // printBits writes bit 0 first, four digits per group, opening groups alternately with reset
    // and blue and ending with a reset; 0x1f gives 1111 and then 1000, the rest zeros.
    const std::string bits1f = R + "1111" + B + "1000" + R + "0000" + B + "0000" + R + "0000" + B +
                               "0000" + R + "0000" + B + "0000" + R;
    // Only bit 31 is set, so only the last group reads 0001.
    const std::string bits80000000 = R + "0000" + B + "0000" + R + "0000" + B + "0000" + R +
                                     "0000" + B + "0000" + R + "0000" + B + "0001" + R;

    struct Case {
        StreamPrinter print;
        std::string expected;
        const char* why;
    };
    const Case cases[] = {
        {[&](std::ostream& o) { base::printArray(o, threeMinusOne, 2); }, "(2)[ 3 -1 ]",
         "decimal: signed"},
        {[&](std::ostream& o) {
             // With std::hex on the stream the negative entry shows as its 32-bit unsigned
             // pattern, while decimal keeps the sign; octal below does the same.
             o << std::hex;
             base::printArray(o, threeMinusOne, 2);
         },
         "(2)[ 3 ffffffff ]", "hexadecimal: unsigned"},
        {[&](std::ostream& o) {
             o << std::oct;
             base::printArray(o, threeMinusOne, 2);
         },
         "(2)[ 3 37777777777 ]", "octal: unsigned"},
        {[&](std::ostream& o) { base::printArray(o, nullptr, 0); }, "(0)[ ]", "empty array"},
        {[&](std::ostream& o) { base::printDoubles(o, doubles, 2); }, "(2)[ 1.5 -2 ]",
         "doubles as the stream writes them"},
        {[&](std::ostream& o) { base::printBitSet(o, five, 1); }, "(1){ 0 2 }", "the word 5"},
        {[&](std::ostream& o) { base::printBitSet(o, highBits, 2); }, "(2){ 32 63 }",
         "bits of the second word count from 32"},
        {[&](std::ostream& o) { base::printBitSet(o, nullptr, 0); }, "(0){ }", "empty set"},
        {[&](std::ostream& o) { base::printArrayDiff(o, a, b, 3); },
         "[ 1" + BOLD + " 2" + R + " 3 ]\n[ 1" + BOLD + " 5" + R + " 3 ]\n",
         "only the differing entry is coloured, on both lines"},
        {[&](std::ostream& o) { base::printArrayDiff(o, a, b, 0); }, "[ ]\n[ ]\n", "no entries"},
        {[&](std::ostream& o) { base::printBitMatrix(o, identity2, 2); }, "1 0 \n0 1 \n",
         "a 2 x 2 identity"},
        {[&](std::ostream& o) { base::printBitMatrix(o, nullptr, 0); }, "", "dimension 0"},
        {[&](std::ostream& o) { base::printBits(o, 0x1f); }, bits1f,
         "bit 0 first; nibbles alternate plain and blue"},
        {[&](std::ostream& o) { base::printBitArray(o, words, 2); }, bits1f + " " + bits80000000,
         "words separated by a space"},
        {[&](std::ostream& o) { base::printBitArray(o, words, 0); }, "", "no words"},
        {[&](std::ostream& o) { base::printBitArrayDiff(o, words, words, 0); }, "", "no words"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Every printer in the table writes to a fresh stream, so no format flag set by one case
        // carries over to the next.
        EXPECT_EQ(printed(c.print), c.expected);
    }
}

// The text of printBits with every bit preceded by `colourOf(bit)` as well:
// an independent spelling-out of the difference printer.
std::string expectedBitDiff(uint32_t a, uint32_t b)
{
    std::string text;
    for (unsigned bit = 0; bit < 32; ++bit) {
        // Bits 0 to 3, 8 to 11 and so on take the reset group colour, bits 4 to 7, 12 to 15 and so
        // on blue, as in printBits.
        const std::string group = bit % 8 < 4 ? R : B;
        if (bit % 4 == 0) text += group;
        // Each bit also gets a prefix of its own: red where a and b differ, else the group colour
        // again.
        text += (((a ^ b) >> bit) & 1u) ? RED : group;
        text += ((a >> bit) & 1u) ? '1' : '0';
    }
    return text + R;
}

TEST(Printers, BitDifferencesAreRed)
{
    const uint32_t a[] = {0x0000000f, 0xffff0000u};
    const uint32_t b[] = {0x0000000e, 0xffff0000u};
    std::string one = printed([&](std::ostream& o) { base::printBitDiff(o, a[0], b[0]); });
    EXPECT_EQ(one, expectedBitDiff(a[0], b[0]));
    // 0xf and 0xe differ only in bit 0, so the text opens with the group's reset, red and '1'.
    EXPECT_EQ(one.substr(0, R.size() + RED.size() + 1), R + RED + "1") << "bit 0 differs";
    // Bit 1 is the same on both sides, so it takes the group reset before its '1'.
    EXPECT_EQ(one.substr(R.size() + RED.size() + 1, R.size() + 1), R + "1") << "bit 1 does not";

    // The array form prints a against b on one line and b against a on the next, words separated
    // by a space, so both lines mark the same bits but show their own digits.
    EXPECT_EQ(printed([&](std::ostream& o) { base::printBitArrayDiff(o, a, b, 2); }),
              expectedBitDiff(a[0], b[0]) + " " + expectedBitDiff(a[1], b[1]) + "\n" +
                  expectedBitDiff(b[0], a[0]) + " " + expectedBitDiff(b[1], a[1]) + "\n");
}

TEST(Printers, FileFormsWriteWhatTheStreamFormsWrite)
{
    const int32_t a[] = {4, -7, 9};
    const int32_t b[] = {4, 7, 9};
    const uint32_t words[] = {0x12345678u, 0x9abcdef0u};
    const uint32_t matrix[] = {0x1ff};  // a 3 x 3 matrix of ones
    const double doubles[] = {0.25, 3};

    struct Case {
        std::function<void(std::FILE*)> toFile;
        StreamPrinter toStream;
        const char* name;
    };
    const Case cases[] = {
        {[&](std::FILE* f) { base::printBits(f, words[0]); },
         [&](std::ostream& o) { base::printBits(o, words[0]); }, "printBits"},
        {[&](std::FILE* f) { base::printBitArray(f, words, 2); },
         [&](std::ostream& o) { base::printBitArray(o, words, 2); }, "printBitArray"},
        {[&](std::FILE* f) { base::printBitDiff(f, words[0], words[1]); },
         [&](std::ostream& o) { base::printBitDiff(o, words[0], words[1]); }, "printBitDiff"},
        {[&](std::FILE* f) { base::printBitArrayDiff(f, words, words + 1, 1); },
         [&](std::ostream& o) { base::printBitArrayDiff(o, words, words + 1, 1); },
         "printBitArrayDiff"},
        {[&](std::FILE* f) { base::printBitMatrix(f, matrix, 3); },
         [&](std::ostream& o) { base::printBitMatrix(o, matrix, 3); }, "printBitMatrix"},
        {[&](std::FILE* f) { base::printArray(f, a, 3); },
         [&](std::ostream& o) { base::printArray(o, a, 3); }, "printArray"},
        {[&](std::FILE* f) { base::printDoubles(f, doubles, 2); },
         [&](std::ostream& o) { base::printDoubles(o, doubles, 2); }, "printDoubles"},
        {[&](std::FILE* f) { base::printBitSet(f, words, 2); },
         [&](std::ostream& o) { base::printBitSet(o, words, 2); }, "printBitSet"},
        {[&](std::FILE* f) { base::printArrayDiff(f, a, b, 3); },
         [&](std::ostream& o) { base::printArrayDiff(o, a, b, 3); }, "printArrayDiff"},
        {[&](std::FILE* f) { base::printSize(f, 123456789); },
         [&](std::ostream& o) { base::printSize(o, 123456789); }, "printSize"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // tmpfile gives a real FILE open for reading and writing, so what the file form wrote can
        // be read back and compared byte for byte.
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        c.toFile(file);
        EXPECT_EQ(readAll(file), printed(c.toStream));
        // Closing the temporary file also removes it.
        std::fclose(file);
    }
}

TEST(FileStreamBuffer, WritesStraightThroughInOrderWithTheCLibrary)
{
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
        io::FileStreamBuffer buffer(file);
        std::ostream out(&buffer);
        out << "a" << 12;
        // Text from the stream and from fputs must land in call order, a12 then |c| then z and the
        // newline, which holds only if the buffer passes each write straight to the FILE.
        std::fputs("|c|", file);
        out << 'z' << std::endl;
        EXPECT_TRUE(out.good());
    }
    // Read after the stream and buffer are gone; nothing more may be written by them.
    EXPECT_EQ(readAll(file), "a12|c|z\n");
    std::fclose(file);
}

}  // namespace
