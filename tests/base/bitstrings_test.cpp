// Bit-string generators and checks, and the path shortener.
#include "base/bitstrings.h"
#include "base/path.h"
#include "base/words.h"

#include <gtest/gtest.h>

#include <bitset>
#include <cstdlib>
#include <vector>

namespace {

// Counts set bits over all words with std::bitset; the tests compare this total with the number of
// bits asked for, e.g. {0xff, 0x1} gives 9.
std::size_t setBits(const std::vector<uint32_t>& words)
{
    std::size_t count = 0;
    for (uint32_t word : words) count += std::bitset<32>(word).count();
    return count;
}

TEST(RandomBits, EndsWithExactlyTheWantedNumberOfBits)
{
    // A fixed seed makes every draw, and so any failure, repeat from run to run.
    srandom(7);
    for (std::size_t n : {1u, 2u, 3u}) {
        // m runs five past the 32 * n bits the string holds, so requests larger than the string
        // are covered; std::min caps the expected count, e.g. n = 1 and m = 37 expect 32.
        for (std::size_t m = 0; m <= 32 * n + 5; ++m) {
            // Masks with no bits, half the bits and all bits set: the count must come out the same
            // whatever the mask.
            for (uint32_t mask : {0u, 0x0f0f0f0fu, 0xffffffffu}) {
                // Each word starts with a non-zero pattern, so any bit left over from before the
                // call would show up in the count.
                std::vector<uint32_t> words(n, 0xdeadbeefu);
                base::randomBits(words.data(), n, m, mask);
                EXPECT_EQ(setBits(words), std::min(m, 32 * n))
                    << "n " << n << " m " << m << " mask " << mask;
            }
        }
    }
}

TEST(RandomBits, ExactCases)
{
    struct Case {
        std::size_t m;
        uint32_t mask;
        std::vector<uint32_t> expected;
        const char* why;
    };
    // With an all-ones mask the result is fixed, e.g. m = 40 keeps all 32 bits of word 0 and the
    // low 8 of word 1, giving {0xffffffff, 0xff}.
    const std::vector<Case> cases = {
        {0, 0xffffffffu, {0, 0}, "no bits wanted: cleared"},
        {40, 0xffffffffu, {0xffffffffu, 0xff}, "surplus cleared from bit 31 down"},
        {8, 0xffffffffu, {0xff, 0}, "after the surplus, later words are cleared"},
        {64, 0xffffffffu, {0xffffffffu, 0xffffffffu}, "all bits"},
        {100, 0xffffffffu, {0xffffffffu, 0xffffffffu}, "more than the string holds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A starting pattern that every case must overwrite completely.
        std::vector<uint32_t> words(2, 0x12345678u);
        base::randomBits(words.data(), 2, c.m, c.mask);
        EXPECT_EQ(words, c.expected);
    }
}

TEST(RandomWords, FillsFromTheCLibraryGenerator)
{
    srandom(11);
    std::vector<uint32_t> expected(4);
    for (uint32_t& word : expected) word = static_cast<uint32_t>(random());
    // Reseeding with the same value replays the C library sequence, so randomWords must take one
    // random() result per word, in order, cut to 32 bits.
    srandom(11);
    std::vector<uint32_t> words(4);
    base::randomWords(words.data(), 4);
    EXPECT_EQ(words, expected);
}

TEST(MoveBitsDown, ATableOfCases)
{
    struct Case {
        std::vector<uint32_t> words;
        std::size_t p;
        std::vector<uint32_t> expected;
        const char* why;
    };
    // The cases expect each set bit at position p or above to be cleared and, lowest first, moved
    // into the highest clear bit below p, or lost when none is left; e.g. 0xb0 with p = 4 sends
    // bits 4, 5 and 7 to 3, 2 and 1, giving 0x0e.
    const std::vector<Case> cases = {
        {{0xb0}, 4, {0x0e}, "bits 4, 5 and 7 move to 3, 2 and 1"},
        {{0x21}, 2, {0x03}, "bit 5 moves to the clear bit 1; bit 0 stays"},
        {{0x21}, 0, {0x00}, "nothing below position 0: the bits are lost"},
        {{0x0f}, 3, {0x07}, "no clear bit below 3: bit 3 is lost"},
        {{0x1, 0x1}, 33, {0x1, 0x1}, "nothing at or above 33"},
        {{0x0, 0x3}, 32, {0xc0000000u, 0x0}, "across the word boundary"},
        {{0xff}, 32, {0xff}, "a position beyond the string changes nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<uint32_t> words = c.words;
        base::moveBitsDown(words.data(), words.size(), c.p);
        EXPECT_EQ(words, c.expected);
    }
}

TEST(CheckIndexTable, AcceptsWhatIndexSetBitsWritesAndNothingElse)
{
    srandom(3);
    for (int round = 0; round < 50; ++round) {
        uint32_t bits[3];
        base::randomWords(bits, 3);
        // All 96 entries start at all ones, a value indexSetBits does not write for a set bit;
        // checkIndexTable must accept the real count and reject count + 1.
        std::vector<uint32_t> table(96, 0xffffffffu);
        const uint32_t count = base::indexSetBits(bits, 3, table.data());
        ASSERT_TRUE(base::checkIndexTable(bits, 3, table.data(), count));
        EXPECT_FALSE(base::checkIndexTable(bits, 3, table.data(), count + 1));
        // Spoil the entry of the first set bit.
        for (std::size_t k = 0; k < 96; ++k) {
            // The first set bit gets running index 0 from indexSetBits, so writing 1 into its
            // entry makes the table wrong.
            if ((bits[k / 32] >> (k % 32)) & 1u) {
                table[k] = 1;
                break;
            }
        }
        EXPECT_FALSE(base::checkIndexTable(bits, 3, table.data(), count));
    }
    uint32_t none = 0;
    // An all-clear word with count 0 must be accepted even with a null table.
    EXPECT_TRUE(base::checkIndexTable(&none, 1, nullptr, 0));
}

TEST(ShortPath, ATableOfPaths)
{
    struct Case {
        const char* path;
        const char* name;
        const char* expected;
        const char* why;
    };
    // The cases expect the last two components, plus the component before them when the first of
    // the two begins with name; with fewer components the path comes back whole. E.g.
    // "x/a/src/c.c" with "src": "src/c.c" begins with "src", so "a/" is added.
    const Case cases[] = {
        {"file.c", "src", "file.c", "no slash: the whole path"},
        {"src/file.c", "x", "src/file.c", "nothing before the last two components"},
        {"a/b/c.c", "z", "b/c.c", "the last two components"},
        {"a/src/c.c", "src", "a/src/c.c", "the component before begins with the name"},
        {"x/a/src/c.c", "src", "a/src/c.c", "one more component, not all"},
        {"x/a/srcfoo/c.c", "src", "a/srcfoo/c.c", "a prefix match counts"},
        {"/src/c.c", "src", "/src/c.c", "an empty first component"},
        {"/a/c.c", "src", "a/c.c", "absolute path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_STREQ(base::shortPath(c.path, c.name), c.expected);
    }
}

}  // namespace
