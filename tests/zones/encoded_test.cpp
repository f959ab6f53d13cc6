// Encoded zones: exact layouts, round trips of random closed zones through
// every encoding, comparisons against the decoded zone, and the fatal stop on
// a corrupt header.
#include "zones/encoded.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "zone_test_support.h"

using zone_test::Matrix;
using zone_test::RecordingAllocator;

namespace {

// Owns one encoded block and the allocator that recorded its size. The encoder puts `reserved`
// words in front of the encoding, so encoding() skips them, while words() counts the whole
// allocation, reserved words included.
struct Block {
    RecordingAllocator allocator;
    uint32_t* block = nullptr;
    uint32_t reserved = 0;

    const uint32_t* encoding() const { return block + reserved; }
    // lastWords is the size of the allocator's most recent allocation, so it equals
    // dbmEncodedSize(encoding()) plus reserved; the round-trip test checks exactly that sum with
    // reserved 3.
    uint32_t words() const { return allocator.lastWords; }
    // The block goes back through the same allocator with the recorded word count, so the size
    // freed matches the size allocated.
    ~Block()
    {
        if (block != nullptr) RecordingAllocator::free(block, allocator.lastWords, &allocator);
    }
};

// Returned through unique_ptr so a Block is never copied: the implicit copy would share the block
// pointer and free it twice. Three reserved words by default make every test read the encoding at
// an offset rather than at the allocation's start.
std::unique_ptr<Block> encode(const Matrix& m, uint32_t dim, bool minimal, bool allow16,
                              uint32_t reserved = 3)
{
    auto b = std::make_unique<Block>();
    b->reserved = reserved;
    // The allocator object is passed as the context for the allocate and free callbacks, which is
    // where lastWords is recorded.
    b->block = dbmEncode(m.data(), dim, minimal, allow16, &b->allocator,
                         RecordingAllocator::allocate, RecordingAllocator::free, reserved);
    return b;
}

Matrix decode(const uint32_t* encoding, uint32_t dim)
{
    // Every entry starts at 12345, so an entry dbmDecode leaves unwritten makes the comparison
    // with the expected matrix fail; the returned value must be the dimension.
    Matrix out(std::size_t(dim) * dim, 12345);
    EXPECT_EQ(dbmDecode(out.data(), encoding), dim);
    return out;
}

Matrix singleConstraint(uint32_t dim, uint32_t i, uint32_t j, raw_t bound)
{
    // Starts from the initial zone and fails the test if dbmConstrain returns false, so callers
    // always get the constrained zone.
    Matrix m = zone_test::initialZone(dim);
    EXPECT_TRUE(dbmConstrain(m.data(), dim, i, j, bound));
    return m;
}

// Set only in the forked child and read by the leak checker hook above.
bool inChild = false;

}  // namespace

// The leak checker's hook: a child ends through the fatal error, which exits
// normally, and the leak check at its exit would scan the whole heap the test
// program built before the fork (seconds under the address sanitizer) for
// nothing of the child's own.
extern "C" int __lsan_is_turned_off() { return inChild ? 1 : 0; }

namespace {

// Runs f in a child process; returns its exit status and what it wrote to
// standard error.
template <typename F>
std::pair<int, std::string> runInChild(F f)
{
    // A pipe carries the child's standard error back to the parent; if the pipe cannot be made,
    // the result is status -1 with empty text.
    int fds[2];
    if (pipe(fds) != 0) return {-1, ""};
    pid_t pid = fork();
    if (pid == 0) {
        inChild = true;
        close(fds[0]);
        // The child's standard error now writes into the pipe, so the fatal message reaches the
        // parent.
        dup2(fds[1], 2);
        f();
        // If f returns instead of stopping, _exit(0) ends the child without running the test
        // framework further or its exit handlers, and status 0 then fails the expected status of
        // 2.
        _exit(0);
    }
    // The parent closes its write end; otherwise read would never see end of file, because the
    // pipe would still have a writer.
    close(fds[1]);
    std::string text;
    char buffer[256];
    ssize_t got;
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, std::size_t(got));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Status is the exit code for a normal exit and -1 for any other ending, such as a signal.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

}  // namespace

// ---- Exact layouts ------------------------------------------------------------

TEST(EncodedZone, DimensionOneIsTheSingleWordOne)
{
    Matrix m = zone_test::initialZone(1);
    for (bool minimal : {false, true}) {
        auto b = encode(m, 1, minimal, true);
        // Three reserved words plus the single header word, for both minimal and full requests.
        EXPECT_EQ(b->words(), 3u + 1);
        EXPECT_EQ(b->encoding()[0], 1u);
        EXPECT_EQ(dbmEncodedSize(b->encoding()), 1u);
        EXPECT_EQ(dbmEncodedFormat(b->encoding()), 0u);
        // Starts at 77 so the check below sees dbmDecode write dbmLeZero.
        Matrix out{77};
        EXPECT_EQ(dbmDecode(out.data(), b->encoding()), 1u);
        EXPECT_EQ(out[0], dbmLeZero);
        EXPECT_TRUE(dbmEqualsEncoded(m.data(), 1, b->encoding()));
        // With scratch the relation is exact (3, equal); without it only inclusion is answered,
        // giving 2.
        EXPECT_EQ(dbmRelationEncoded(m.data(), 1, b->encoding(), out.data()), 3u);
        EXPECT_EQ(dbmRelationEncoded(m.data(), 1, b->encoding(), nullptr), 2u);
    }
}

TEST(EncodedZone, SmallZoneLayouts)
{
    struct Case {
        const char* name;
        raw_t lower;  // [0][1]
        raw_t upper;  // [1][0]
        // Expected words after the reserved word. In the 16-bit layouts the low half holds [0][1]
        // and the high half [1][0]; the raw values in the table follow 2c+1 for a non-strict bound
        // c and 2c for a strict one (x <= 5 gives 11, x > 3 gives -6).
        std::vector<uint32_t> words;
    };
    // Infinity is written as 32766 in 16 bits, so the largest non-strict upper bound that fits is
    // 16382 (raw 32765), and 16383 (raw 32767) moves to the 32-bit layout of two full words.
    const Case cases[] = {
        {"x >= 0 only: header alone", dbmLeZero, dbmInfinity, {0x60002}},
        {"x <= 5: 16-bit full", dbmLeZero, dbmRawLe(5), {0x10002, 1u | (11u << 16)}},
        {"x > 3: 16-bit with infinity 32766",
         dbmRawLt(-3),
         dbmInfinity,
         {0x10002, uint32_t(uint16_t(-6)) | (32766u << 16)}},
        {"x <= 16383: still 16-bit", dbmLeZero, dbmRawLe(16382), {0x10002, 1u | (32765u << 16)}},
        {"x <= 16383.. too wide: 32-bit full",
         dbmLeZero,
         dbmRawLe(16383),
         {2, 1, uint32_t(dbmRawLe(16383))}},
        {"x >= 20000: 32-bit full",
         dbmRawLe(-20000),
         dbmInfinity,
         {2, uint32_t(dbmRawLe(-20000)), uint32_t(dbmInfinity)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix m = {dbmLeZero, c.lower, c.upper, dbmLeZero};
        for (bool minimal : {false, true}) {
            for (bool allow16 : {false, true}) {
                // The expected words are the same for all four flag combinations, so at dimension
                // 2 the encoder is held to one layout per zone whatever minimal and allow16 ask;
                // one reserved word makes words() one more than the size.
                auto b = encode(m, 2, minimal, allow16, 1);
                ASSERT_EQ(b->words(), 1 + c.words.size());
                for (std::size_t w = 0; w < c.words.size(); ++w) {
                    EXPECT_EQ(b->encoding()[w], c.words[w]) << "word " << w;
                }
                EXPECT_EQ(dbmEncodedSize(b->encoding()), c.words.size());
                EXPECT_EQ(decode(b->encoding(), 2), m);
                EXPECT_TRUE(dbmEqualsEncoded(m.data(), 2, b->encoding()));
            }
        }
    }
}

TEST(EncodedZone, InitialZoneIsTheMinimalHeaderAlone)
{
    std::mt19937 rng(7);
    for (uint32_t dim = 2; dim <= 20; ++dim) {
        Matrix init = zone_test::initialZone(dim);
        auto b = encode(init, dim, true, true);
        EXPECT_EQ(b->words(), 3u + 1);
        // Each initial zone is encoded as the minimal header with no bounds: the dimension in the
        // low half plus the fixed bits 0x60000.
        EXPECT_EQ(b->encoding()[0], dim | 0x60000u);
        EXPECT_EQ(decode(b->encoding(), dim), init);
        EXPECT_TRUE(dbmEqualsEncoded(init.data(), dim, b->encoding()));
        for (int t = 0; t < 20; ++t) {
            Matrix other = zone_test::randomZone(dim, rng);
            // Equality with the header-only encoding must hold exactly when the random zone
            // happens to be the initial one.
            EXPECT_EQ(dbmEqualsEncoded(other.data(), dim, b->encoding()), other == init);
        }
        // One constraint away from the initial zone, wherever it lies.
        for (uint32_t i = 0; i < dim; ++i) {
            for (uint32_t j = 0; j < dim; ++j) {
                if (i == j) continue;
                Matrix near = init;
                // Row 0 gets a strict bound below 0 (x_j > 0) and other entries a strict bound
                // below 3; each still yields a non-empty zone, and none may compare equal to the
                // initial zone.
                ASSERT_TRUE(dbmConstrain(near.data(), dim, i, j, dbmRawLt(i == 0 ? 0 : 3)));
                EXPECT_FALSE(dbmEqualsEncoded(near.data(), dim, b->encoding())) << i << " " << j;
            }
        }
    }
}

TEST(EncodedZone, PackedPairWidthsFollowTheDimension)
{
    struct Case {
        uint32_t dim;
        // From the table: 4-bit index fields up to dimension 16, 8-bit up to 256, and 16-bit from
        // 257 on; each pair word holds the row index in the low field and the column index in the
        // next.
        uint32_t width;  // w of the header
        uint32_t pairWord;
    };
    // One constraint x_2 - x_1 <= 7 ([2][1]) besides the trivial lower bounds.
    const Case cases[] = {
        {16, 0, 2u | (1u << 4)},
        {17, 1, 2u | (1u << 8)},
        {256, 1, 2u | (1u << 8)},
        {257, 2, 2u | (1u << 16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dim);
        Matrix m = singleConstraint(c.dim, 2, 1, dbmRawLe(7));
        // No reserved words here, so words() and dbmEncodedSize agree at 3: header, one bound
        // word, one pair word.
        auto b = encode(m, c.dim, true, true, 0);
        const uint32_t* e = b->encoding();
        // 16-bit bounds, packed pairs, minimal, width w, count 1.
        EXPECT_EQ(e[0], c.dim | 0x70000u | (c.width << 19) | (1u << 22));
        EXPECT_EQ(e[1], uint32_t(dbmRawLe(7)));  // one bound, padded with a zero half
        EXPECT_EQ(e[2], c.pairWord);
        EXPECT_EQ(dbmEncodedSize(e), 3u);
        EXPECT_EQ(b->words(), 3u);
        EXPECT_EQ(decode(e, c.dim), m);
        auto b32 = encode(m, c.dim, true, false, 0);
        // The 32-bit form has the same header without the 0x10000 bit that separates 0x70000 from
        // 0x60000.
        EXPECT_EQ(b32->encoding()[0], c.dim | 0x60000u | (c.width << 19) | (1u << 22));
        EXPECT_EQ(decode(b32->encoding(), c.dim), m);
    }
}

TEST(EncodedZone, OddSixteenBitCountIsPaddedWithZero)
{
    // Three constraints of 16-bit bounds: the second bound word has a zero high half.
    const uint32_t dim = 10;
    // Three constraints with small constants, all fitting 16 bits: two bounds fill the first bound
    // word and the third shares the second with a zero half.
    Matrix m = zone_test::initialZone(dim);
    ASSERT_TRUE(dbmConstrain(m.data(), dim, 1, 0, dbmRawLe(5)));
    ASSERT_TRUE(dbmConstrain(m.data(), dim, 0, 2, dbmRawLe(-3)));
    ASSERT_TRUE(dbmConstrain(m.data(), dim, 3, 4, dbmRawLt(2)));
    auto b = encode(m, dim, true, true, 0);
    const uint32_t* e = b->encoding();
    // A count of 3 in the header's top bits and the 16-bit flag set are preconditions for checking
    // the padding.
    ASSERT_EQ(e[0] >> 22, 3u);
    ASSERT_TRUE(e[0] & kEncoded16Bit);
    EXPECT_EQ(e[2] >> 16, 0u);
    EXPECT_EQ(decode(e, dim), m);
}

namespace {

// Clocks 1..a and a+1..a+b between 10 and 20, each of the first group at most
// 1 above each of the second: a * b cross constraints and 2(a + b) bounds
// that no path implies.
Matrix crossConstraints(uint32_t dim, uint32_t a, uint32_t b)
{
    // dim must exceed a + b, since clocks 1 to a + b are constrained and the rest stay free.
    Matrix m = zone_test::initialZone(dim);
    for (uint32_t i = 1; i <= a + b; ++i) {
        EXPECT_TRUE(dbmConstrain(m.data(), dim, i, 0, dbmRawLe(20)));
        EXPECT_TRUE(dbmConstrain(m.data(), dim, 0, i, dbmRawLe(-10)));
    }
    for (uint32_t x = 1; x <= a; ++x) {
        for (uint32_t y = a + 1; y <= a + b; ++y)
            EXPECT_TRUE(dbmConstrain(m.data(), dim, x, y, dbmRawLe(1)));
    }
    return m;
}

}  // namespace

TEST(EncodedZone, CountsFrom1024MoveToTheSecondWord)
{
    struct Case {
        uint32_t a, b;
        uint32_t count;
    };
    // Cross constraints a * b plus bounds 2(a + b): 11 * 77 + 2 * 88 = 1023, the largest count the
    // ten header bits from 22 to 31 hold; 35 * 35 + 2 * 70 = 1365 needs the second word.
    const Case cases[] = {{11, 77, 1023}, {35, 35, 1365}};
    const uint32_t dim = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        Matrix m = crossConstraints(dim, c.a, c.b);
        std::vector<uint32_t> bits(dbmBitMatrixWords(dim));
        uint32_t n = dbmAnalyseMinimalGraph(m.data(), dim, bits.data());
        // The stored count excludes the trivial lower bounds, so the analysed count is reduced
        // before it is compared.
        n = dbmDropTrivialLowerBounds(m.data(), dim, bits.data(), n);
        ASSERT_EQ(n, c.count);
        for (bool allow16 : {false, true}) {
            auto b = encode(m, dim, true, allow16, 0);
            const uint32_t* e = b->encoding();
            // Past 1023 the header's count field is zero, kEncodedCountInWord is set, and e[1]
            // carries the count.
            if (n >= 1024) {
                EXPECT_TRUE(e[0] & kEncodedCountInWord);
                EXPECT_EQ(e[0] >> 22, 0u);
                EXPECT_EQ(e[1], n);
            } else {
                EXPECT_FALSE(e[0] & kEncodedCountInWord);
                EXPECT_EQ(e[0] >> 22, n);
            }
            EXPECT_EQ(dbmEncodedSize(e), b->words());
            EXPECT_EQ(decode(e, dim), m);
            EXPECT_TRUE(dbmEqualsEncoded(m.data(), dim, e));
        }
    }
}

TEST(EncodedZone, FormatsAndSizesFromTheHeader)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> words;  // header (and count word)
        uint32_t format;
        uint32_t size;
    };
    // Sizes from the table: full 32-bit takes d(d-1) words, full 16-bit half as many rounded up
    // (20 entries to 10 words, 30 to 15); minimal forms add the bounds, then either a bit matrix
    // of d * d bits (49 bits to 2 words) or the pairs at the header's width (5 pairs of 8 bits to
    // 2 words, of 16 bits to 3, of 32 bits to 5).
    const Case cases[] = {
        {"dimension 1", {1}, 0, 1},
        {"full 32-bit, d = 5", {5}, 1, 1 + 20},
        {"full 16-bit, d = 5", {5 | 0x10000}, 4, 1 + 10},
        {"full 16-bit, d = 6", {6 | 0x10000}, 4, 1 + 15},
        {"minimal 32-bit bit matrix, d = 7, n = 3", {7 | 0x40000 | (3u << 22)}, 2, 1 + 3 + 2},
        {"minimal 16-bit bit matrix, d = 7, n = 3", {7 | 0x50000 | (3u << 22)}, 5, 1 + 2 + 2},
        {"minimal 32-bit pairs, d = 7, n = 5", {7 | 0x60000 | (5u << 22)}, 3, 1 + 5 + 2},
        {"minimal 16-bit pairs, d = 20, n = 5",
         {20 | 0x70000 | (1u << 19) | (5u << 22)},
         6,
         1 + 3 + 3},
        {"minimal 32-bit pairs, d = 300, n = 5",
         {300 | 0x60000 | (2u << 19) | (5u << 22)},
         3,
         1 + 5 + 5},
        {"minimal, count in the second word", {40 | 0x40000 | (1u << 21), 1100}, 2, 2 + 1100 + 50},
        {"initial zone", {9 | 0x60000}, 3, 1},
        {"corrupt variant 2", {3 | 0x20000}, 7, 1 + 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dbmEncodedFormat(c.words.data()), c.format) << c.name;
        EXPECT_EQ(dbmEncodedSize(c.words.data()), c.size) << c.name;
        // The dimension is read from the header's low 16 bits for every format, the corrupt one
        // included.
        EXPECT_EQ(dbmEncodedDimension(c.words.data()), c.words[0] & 0xffff) << c.name;
    }
}

// ---- Round trips and comparisons -----------------------------------------------

TEST(EncodedZone, RandomRoundTripsThroughEveryEncoding)
{
    std::mt19937 rng(2024);
    for (uint32_t dim = 1; dim <= 20; ++dim) {
        for (int sample = 0; sample < 60; ++sample) {
            Matrix m = sample % 3 == 2 ? zone_test::searchZone(dim, rng, 40000)
                                       : zone_test::randomZone(dim, rng);
            ASSERT_TRUE(dbmIsValid(m.data(), dim));
            // One spare word past the bit matrix; the graph and its count are copied for each
            // comparison below because dbmEqualsEncodedMinimal takes them through non-const
            // pointers, so each encoding starts from the same analysis.
            std::vector<uint32_t> graph(dbmBitMatrixWords(dim) + 1);
            uint32_t n = dbmAnalyseMinimalGraph(m.data(), dim, graph.data());
            for (bool minimal : {false, true}) {
                for (bool allow16 : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << "dim " << dim << " sample " << sample << " minimal " << minimal
                                 << " 16-bit " << allow16);
                    auto b = encode(m, dim, minimal, allow16);
                    const uint32_t* e = b->encoding();
                    ASSERT_NE(dbmEncodedFormat(e), 7u);
                    EXPECT_EQ(dbmEncodedDimension(e), dim == 0 ? 0 : dim);
                    EXPECT_EQ(dbmEncodedSize(e) + 3, b->words());
                    ASSERT_EQ(decode(e, dim), m);
                    EXPECT_TRUE(dbmEqualsEncoded(m.data(), dim, e));
                    std::vector<uint32_t> g = graph;
                    uint32_t count = n;
                    EXPECT_TRUE(dbmEqualsEncodedMinimal(m.data(), dim, g.data(), &count, e));
                    Matrix scratch(std::size_t(dim) * dim);
                    EXPECT_TRUE(dbmEqualsEncodedDecoded(m.data(), dim, e, scratch.data()));
                    EXPECT_EQ(dbmRelationEncoded(m.data(), dim, e, scratch.data()), 3u);
                    // Without scratch only inclusion is reported, so an equal zone gives 2 rather
                    // than 3.
                    EXPECT_EQ(dbmRelationEncoded(m.data(), dim, e, nullptr), 2u);
                    if (minimal && dim >= 3) {
                        // The same bytes from a caller that holds the graph.
                        std::vector<uint32_t> g2 = graph;
                        RecordingAllocator a2;
                        // Encoding from a graph the caller already holds must give the same words
                        // after the three reserved ones as dbmEncode.
                        uint32_t* other = dbmEncodeMinimal(m.data(), dim, g2.data(), n, allow16,
                                                           &a2, RecordingAllocator::allocate,
                                                           RecordingAllocator::free, 3);
                        ASSERT_EQ(a2.lastWords, b->words());
                        for (uint32_t w = 3; w < a2.lastWords; ++w)
                            EXPECT_EQ(other[w], b->block[w]);
                        RecordingAllocator::free(other, a2.lastWords, &a2);
                    }
                }
            }
        }
    }
}

TEST(EncodedZone, FullFormsKeepTheirRequestedWidth)
{
    std::mt19937 rng(5);
    for (uint32_t dim = 3; dim <= 12; ++dim) {
        for (int sample = 0; sample < 20; ++sample) {
            Matrix m = zone_test::randomZone(dim, rng, 40000);
            // The 16-bit full form is chosen only when every bound magnitude is below 32766, the
            // value that stands for infinity in 16 bits; otherwise the header stays the plain
            // dimension.
            bool fits = dbmBoundMagnitudes(m.data(), dim) < 32766;
            auto full32 = encode(m, dim, false, false);
            EXPECT_EQ(full32->encoding()[0], dim);
            // Full 32-bit keeps one word per off-diagonal entry: 1 + d(d-1), for example 1 + 12 *
            // 11 = 133 at dimension 12.
            EXPECT_EQ(dbmEncodedSize(full32->encoding()), 1 + dim * (dim - 1));
            auto full16 = encode(m, dim, false, true);
            EXPECT_EQ(full16->encoding()[0], dim | (fits ? kEncoded16Bit : 0));
        }
    }
}

// The graph from its definition, one bound at a time: classes of clocks at
// fixed distances, each represented by its lowest clock and closed by the
// cycle through its members in increasing order; a bound between two
// representatives is kept unless a path through a third one implies it.
std::vector<uint32_t> definedMinimalGraph(const Matrix& m, uint32_t dim)
{
    std::vector<uint32_t> bits(dbmBitMatrixWords(dim), 0);
    auto set = [&](uint32_t index) { bits[index / 32] |= 1u << (index % 32); };
    auto fixed = [&](uint32_t i, uint32_t j) {
        // Two clocks are at a fixed distance when the constants of i - j and j - i cancel, as with
        // x1 - x2 <= 3 and x2 - x1 <= -3.
        return dbmRawConstant(m[i * dim + j]) + dbmRawConstant(m[j * dim + i]) == 0;
    };
    std::vector<uint32_t> rep(dim);
    // Each clock is tested only against earlier representatives, so a class is represented by its
    // lowest clock and the later members point to it.
    for (uint32_t i = 0; i < dim; ++i) {
        rep[i] = i;
        for (uint32_t k = 0; k < i; ++k) {
            if (rep[k] == k && fixed(k, i)) {
                rep[i] = k;
                break;
            }
        }
    }
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            // Only bounds between representatives count, and infinite entries are never part of
            // the graph.
            if (i == j || rep[i] != i || rep[j] != j || m[i * dim + j] == dbmInfinity) continue;
            bool implied = false;
            for (uint32_t k = 0; k < dim; ++k) {
                if (k == i || k == j || rep[k] != k) continue;
                raw_t ik = m[i * dim + k];
                raw_t kj = m[k * dim + j];
                // On a closed zone the bound is never weaker than the path, so this test holds
                // exactly on ties, with strictness compared through the raw values.
                if (ik != dbmInfinity && kj != dbmInfinity && m[i * dim + j] >= dbmRawAdd(ik, kj)) {
                    implied = true;
                }
            }
            if (!implied) set(i * dim + j);
        }
    }
    // For a class r < k1 < k2 the cycle sets r to k1, k1 to k2 and k2 back to r; a class of one
    // clock leaves from equal to r and sets nothing.
    for (uint32_t r = 0; r < dim; ++r) {
        if (rep[r] != r) continue;
        uint32_t from = r;
        for (uint32_t k = r + 1; k < dim; ++k) {
            if (rep[k] != r) continue;
            set(from * dim + k);
            from = k;
        }
        if (from != r) set(from * dim + r);
    }
    return bits;
}

TEST(EncodedZone, MinimalGraphFollowsItsDefinition)
{
    // Small constants make ties (a bound equal to a path through a third
    // clock, strict against non-strict) and fixed differences frequent.
    // Every third zone has the shape of a search's zones: most rows free
    // from above, which the analysis skips. Then fewer zones of 21 to 40
    // clocks: beyond 32 the rows that bound nothing are found without bit
    // masks.
    std::mt19937 rng(2024);
    auto check = [&](uint32_t dim, int sample, bool searchShape, int32_t maxConstant) {
        Matrix m = searchShape
                       ? zone_test::searchZone(dim, rng, maxConstant)
                       : zone_test::randomZone(dim, rng, maxConstant, int(rng() % (3 * dim + 2)));
        // All ones plus a spare word: the analysis must clear every bit it does not set, and the
        // spare word is cut before the comparison.
        std::vector<uint32_t> bits(dbmBitMatrixWords(dim) + 1, ~0u);
        uint32_t n = dbmAnalyseMinimalGraph(m.data(), dim, bits.data());
        std::vector<uint32_t> expected = definedMinimalGraph(m, dim);
        uint32_t expectedCount = 0;
        for (uint32_t w : expected) expectedCount += uint32_t(__builtin_popcount(w));
        bits.resize(expected.size());
        if (dim < 2) return;  // one clock: bits[0] = 0 and count 0
        ASSERT_EQ(bits, expected) << "dim " << dim << " sample " << sample;
        ASSERT_EQ(n, expectedCount) << "dim " << dim << " sample " << sample;
    };
    for (uint32_t dim = 1; dim <= 20; ++dim) {
        for (int sample = 0; sample < 90; ++sample) {
            check(dim, sample, sample % 3 == 2, sample % 2 ? 6 : 500);
            // An ASSERT inside the lambda leaves only the lambda, so the loop stops here after the
            // first mismatch.
            if (HasFatalFailure()) return;
        }
    }
    for (uint32_t dim = 21; dim <= 40; ++dim) {
        for (int sample = 0; sample < 8; ++sample) {
            check(dim, sample, sample % 2 == 0, sample % 4 ? 6 : 500);
            if (HasFatalFailure()) return;
        }
    }
}

TEST(EncodedZone, MinimalGraphIsMinimalAndRestoresTheZone)
{
    // Closing the graph's entries alone gives the zone back, and no entry of
    // the graph can be left out.
    std::mt19937 rng(99);
    for (uint32_t dim = 3; dim <= 9; ++dim) {
        for (int sample = 0; sample < 40; ++sample) {
            Matrix m = zone_test::randomZone(dim, rng, 50);
            std::vector<uint32_t> bits(dbmBitMatrixWords(dim));
            uint32_t n = dbmAnalyseMinimalGraph(m.data(), dim, bits.data());
            // Rebuilds a zone from the graph alone: infinity everywhere except the zero diagonal
            // and x >= 0 in row 0, then the graph's entries taken from m, skipping the one at
            // index skip; -1 skips none.
            auto closeFrom = [&](int32_t skip) {
                Matrix r(std::size_t(dim) * dim, dbmInfinity);
                for (uint32_t i = 0; i < dim; ++i) r[i * dim + i] = dbmLeZero;
                for (uint32_t k = 1; k < dim; ++k) r[k] = dbmLeZero;  // clocks are non-negative
                uint32_t seen = 0;
                for (uint32_t index = 0; index < dim * dim; ++index) {
                    if (!((bits[index / 32] >> (index % 32)) & 1)) continue;
                    ++seen;
                    if (int32_t(index) != skip) r[index] = std::min(r[index], m[index]);
                }
                // Each rebuild counts the set bits, which must equal the analysis's count.
                EXPECT_EQ(seen, n);
                dbmClose(r.data(), dim);
                return r;
            };
            ASSERT_EQ(closeFrom(-1), m) << "dim " << dim << " sample " << sample;
            // With clocks at fixed distances the class cycles stand for the
            // whole class, and a lower bound may still follow from a trivial one.
            bool classes = false;
            for (uint32_t i = 0; i < dim; ++i) {
                for (uint32_t j = i + 1; j < dim; ++j) {
                    classes |= dbmRawConstant(m[i * dim + j]) + dbmRawConstant(m[j * dim + i]) == 0;
                }
            }
            // Zones with a class of fixed-distance clocks are left out of the minimality check,
            // where a cycle entry can be left out without changing the closure.
            if (classes) continue;
            for (uint32_t index = 0; index < dim * dim; ++index) {
                if (!((bits[index / 32] >> (index % 32)) & 1)) continue;
                // Row 0 entries equal to dbmLeZero are already supplied by the x >= 0 start, so
                // leaving them out cannot change the closure.
                if (index < dim && m[index] == dbmLeZero) continue;  // implied by x >= 0
                EXPECT_NE(closeFrom(int32_t(index)), m) << "entry " << index << " is redundant";
            }
        }
    }
}

TEST(EncodedZone, RelationsAgreeWithTheDecodedZone)
{
    std::mt19937 rng(31);
    for (uint32_t dim = 1; dim <= 12; ++dim) {
        for (int sample = 0; sample < 40; ++sample) {
            Matrix z = zone_test::randomZone(dim, rng, 30);
            Matrix m = zone_test::randomZone(dim, rng, 30);
            if (sample % 4 == 0) {
                m = z;  // a subset of z
                // Tightening one finite entry by 1 gives a subset of z; if dbmConstrain reports
                // failure, m stays the unrelated zone drawn above.
                uint32_t i = rng() % dim, j = rng() % dim;
                if (i != j && m[i * dim + j] != dbmInfinity) {
                    Matrix copy = m;
                    if (dbmConstrain(copy.data(), dim, i, j,
                                     dbmRawLe(dbmRawConstant(m[i * dim + j]) - 1)))
                        m = copy;
                }
            }
            if (sample % 4 == 1) {
                m = z;  // a superset of z
                dbmDelay(m.data(), dim);
            }
            uint32_t expected = dbmRelation(m.data(), z.data(), dim);
            for (bool minimal : {false, true}) {
                for (bool allow16 : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "dim " << dim << " sample " << sample
                                                    << " minimal " << minimal);
                    auto b = encode(z, dim, minimal, allow16);
                    Matrix scratch(std::size_t(dim) * dim);
                    EXPECT_EQ(dbmRelationEncoded(m.data(), dim, b->encoding(), scratch.data()),
                              expected);
                    // Without scratch only the inclusion of m in z is reported, as 2 or 0.
                    EXPECT_EQ(dbmRelationEncoded(m.data(), dim, b->encoding(), nullptr),
                              dbmIsSubsetEq(m.data(), z.data(), dim) ? 2u : 0u);
                    uint32_t lazy =
                        dbmRelationEncodedLazy(m.data(), dim, b->encoding(), scratch.data());
                    // The lazy relation may stop at subset where the full answer is equal; any
                    // other difference fails.
                    EXPECT_TRUE(lazy == expected || (lazy == 2 && expected == 3));
                    EXPECT_EQ(dbmEqualsEncoded(m.data(), dim, b->encoding()), m == z);
                    Matrix united = m;
                    // The union with the encoded zone must match the union with z itself; scratch
                    // is given for the decoding.
                    dbmConvexUnionEncoded(united.data(), dim, b->encoding(), scratch.data());
                    Matrix expectedUnion = m;
                    dbmConvexUnion(expectedUnion.data(), z.data(), dim);
                    EXPECT_EQ(united, expectedUnion);
                }
            }
        }
    }
}

TEST(EncodedZone, OtherDimensionsNeverCompare)
{
    Matrix m3 = zone_test::initialZone(3);
    Matrix m4 = zone_test::initialZone(4);
    auto b = encode(m4, 4, false, true);
    Matrix scratch(16);
    EXPECT_FALSE(dbmEqualsEncoded(m3.data(), 3, b->encoding()));
    // A dimension mismatch answers 0, whatever the zones.
    EXPECT_EQ(dbmRelationEncoded(m3.data(), 3, b->encoding(), scratch.data()), 0u);
}

TEST(EncodedZone, MinimalGraphOfAnEncodingMatchesTheAnalysis)
{
    std::mt19937 rng(17);
    for (uint32_t dim = 2; dim <= 12; ++dim) {
        for (int sample = 0; sample < 30; ++sample) {
            Matrix m = zone_test::randomZone(dim, rng, 60);
            std::vector<uint32_t> expected(dbmBitMatrixWords(dim));
            uint32_t n = dbmAnalyseMinimalGraph(m.data(), dim, expected.data());
            for (bool minimal : {false, true}) {
                auto b = encode(m, dim, minimal, true);
                // Prefilled with a marker, so any word of the graph the call leaves unwritten
                // fails the comparison.
                std::vector<uint32_t> got(dbmBitMatrixWords(dim), 0xdeadbeef);
                Matrix scratch(std::size_t(dim) * dim);
                SCOPED_TRACE(testing::Message()
                             << "dim " << dim << " sample " << sample << " minimal " << minimal);
                EXPECT_EQ(dbmEncodedMinimalGraph(got.data(), b->encoding(), false, scratch.data()),
                          n);
                EXPECT_EQ(got, expected);
                // The scratch argument also receives the decoded zone, which must be m for full
                // and minimal encodings alike.
                EXPECT_EQ(scratch, m);
            }
        }
    }
}

// ---- Corrupt headers --------------------------------------------------------------

TEST(EncodedZone, CorruptHeaderStopsWithTheFatalMessage)
{
    const std::string start =
        "\x1b[1;31mKELVOR 3.6 Beta 2 (rev. 1691) fatal error: invalid encoded DBM ";
    // Standard error must be exactly the prefix, the phrase naming the operation, and this suffix,
    // and its length is checked separately against the table.
    const std::string end = "\x1b[0;0m\n";
    Matrix m = zone_test::initialZone(3);
    Matrix scratch(9);
    // Each case forks a child, so the table stays short.
    const uint32_t variant2[] = {0x20003u, 0, 0, 0, 0, 0, 0};
    const uint32_t variant3[] = {0x30003u, 0, 0, 0, 0, 0, 0};
    struct Case {
        const char* what;
        std::size_t bytes;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"to read", 84,
         [&] {
             Matrix out(9);
             dbmDecode(out.data(), variant3);
         }},
        {"to compare with", 92, [&] { dbmEqualsEncoded(m.data(), 3, variant2); }},
        {"to compute relation with", 101,
         [&] { dbmRelationEncoded(m.data(), 3, variant2, scratch.data()); }},
        {"to compute relation with", 101,
         [&] { dbmRelationEncoded(m.data(), 3, variant3, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto [status, text] = runInChild(c.call);
        // The fatal error ends the child with exit status 2, and its whole standard error output
        // must be the message.
        EXPECT_EQ(status, 2);
        EXPECT_EQ(text, start + c.what + end);
        EXPECT_EQ(text.size(), c.bytes);
    }
}
