// Relations of a zone to an encoded zone without decoding it: the answers of
// dbmRelationEncodedOpen, and the exact relation completed from them (the
// minimal graphs compared for an open subset, the decoded zone for an open
// superset, or the decoded zone for both), cross-checked against the decoded
// zone for every encoding and dimensions 1 to 20, on zones related in every
// way.
#include "zones/encoded.h"

#include <gtest/gtest.h>

#include <array>
#include <random>

#include "zone_test_support.h"

using zone_test::Matrix;
using zone_test::RecordingAllocator;

namespace {

struct Encoding {
    RecordingAllocator allocator;
    uint32_t* block = nullptr;
    ~Encoding()
    {
        if (block != nullptr) RecordingAllocator::free(block, allocator.lastWords, &allocator);
    }
};

// A zone derived from z so that the pair is related as the case asks:
// 0 equal, 1 a subset (one entry tightened), 2 a superset (a delay or the
// union with another zone), 3 the union of a subset with another zone,
// else an unrelated zone.
Matrix related(const Matrix& z, uint32_t dim, int kind, std::mt19937& rng)
{
    Matrix m = z;
    if (kind == 0 || dim < 2) return m;
    if (kind == 1 || kind == 3) {
        for (int tries = 0; tries < 4; ++tries) {
            uint32_t i = rng() % dim;
            uint32_t j = rng() % dim;
            if (i == j) continue;
            raw_t current = m[i * dim + j];
            int32_t c = current == dbmInfinity ? int32_t(rng() % 40) - 20
                                               : dbmRawConstant(current) - int32_t(rng() % 3);
            if (i == 0 && c > 0) c = -c;
            Matrix copy = m;
            if (dbmConstrain(copy.data(), dim, i, j, dbmRaw(c, rng() % 2 == 0))) m = copy;
        }
        if (kind == 1) return m;
    }
    if (kind == 2 && rng() % 2 == 0) {
        dbmDelay(m.data(), dim);
        return m;
    }
    if (kind == 2 || kind == 3) {
        Matrix other = zone_test::randomZone(dim, rng, 30);
        dbmConvexUnion(m.data(), other.data(), dim);
        return m;
    }
    return zone_test::randomZone(dim, rng, 30);
}

// The exact relation the way a store completes the open answers.
uint32_t completed(const Matrix& m, uint32_t dim, const uint32_t* encoding, Matrix& scratch)
{
    uint32_t answer = dbmRelationEncodedOpen(m.data(), dim, encoding);
    if (answer == kEncodedOpenSubset) {
        std::vector<uint32_t> bits(dbmBitMatrixWords(dim));
        uint32_t count = dbmAnalyseMinimalGraph(m.data(), dim, bits.data());
        return dbmEqualsEncodedMinimal(m.data(), dim, bits.data(), &count, encoding) ? 3u : 2u;
    }
    if (answer == kEncodedOpenSuperset) {
        dbmDecode(scratch.data(), encoding);
        return dbmIsSubsetEq(scratch.data(), m.data(), dim) ? 1u : 0u;
    }
    return answer;
}

TEST(EncodedRelation, OpenAnswersAndCompletedRelationsAgreeWithTheDecodedZone)
{
    std::mt19937 rng(2026);
    // Per encoding, open answers seen with each final relation.
    std::array<uint32_t, 4> openSubset{};  // index: relation
    std::array<uint32_t, 4> openSuperset{};
    std::array<uint32_t, 4> settled{};
    for (uint32_t dim = 1; dim <= 20; ++dim) {
        const int samples = dim <= 12 ? 60 : 25;
        for (int sample = 0; sample < samples; ++sample) {
            Matrix z = zone_test::randomZone(dim, rng, sample % 3 == 0 ? 40000 : 30);
            Matrix m = related(z, dim, sample % 5, rng);
            const uint32_t expected = dbmRelation(m.data(), z.data(), dim);
            Matrix scratch(std::size_t(dim) * dim);
            for (int form = 0; form < 4; ++form) {
                const bool minimal = form >= 2;
                const bool allow16 = form % 2 == 1;
                SCOPED_TRACE(testing::Message()
                             << "dim " << dim << " sample " << sample << " form " << form);
                Encoding e;
                e.block = dbmEncode(z.data(), dim, minimal, allow16, &e.allocator,
                                    RecordingAllocator::allocate, RecordingAllocator::free, 0);
                const uint32_t* encoding = e.block;
                const uint32_t open = dbmRelationEncodedOpen(m.data(), dim, encoding);
                if (open == kEncodedOpenSubset) {
                    EXPECT_TRUE(expected == 2 || expected == 3);
                    ++openSubset[expected];
                } else if (open == kEncodedOpenSuperset) {
                    EXPECT_TRUE(expected == 0 || expected == 1);
                    ++openSuperset[expected];
                } else {
                    EXPECT_EQ(open, expected);
                    ++settled[expected];
                }
                if (!(encoding[0] & kEncodedMinimal)) {
                    EXPECT_LT(open, 4u) << "full forms settle";
                }
                EXPECT_EQ(completed(m, dim, encoding, scratch), expected);
                // The same completed from the decoded zone, as a store that
                // keeps it does; only minimal forms with constraints close
                // when decoding.
                dbmDecode(scratch.data(), encoding);
                EXPECT_EQ(dbmRelationDecodedSettle(m.data(), dim, scratch.data(), open), expected);
                const uint32_t format = dbmEncodedFormat(encoding);
                const bool minimalForm = format == 2 || format == 3 || format == 5 || format == 6;
                EXPECT_EQ(dbmEncodedNeedsClosure(encoding),
                          minimalForm && z != zone_test::initialZone(dim));
                EXPECT_EQ(dbmRelationEncoded(m.data(), dim, encoding, scratch.data()), expected);
                EXPECT_EQ(dbmRelationEncoded(m.data(), dim, encoding, nullptr),
                          dbmIsSubsetEq(m.data(), z.data(), dim) ? 2u : 0u);
                const uint32_t lazy =
                    dbmRelationEncodedLazy(m.data(), dim, encoding, scratch.data());
                EXPECT_TRUE(lazy == expected || (lazy == 2 && expected == 3));
            }
        }
    }
    // Every open answer and every relation occurred.
    EXPECT_GT(openSubset[2], 20u);
    EXPECT_GT(openSubset[3], 20u);
    EXPECT_GT(openSuperset[0], 20u);
    EXPECT_GT(openSuperset[1], 20u);
    for (uint32_t relation = 0; relation < 4; ++relation)
        EXPECT_GT(settled[relation], 20u) << relation;
}

TEST(EncodedRelation, InclusionOfTheStoredZoneWithoutDecodingAgreesWithTheDecodedZone)
{
    // The open superset is settled by shortest paths over the stored
    // constraints. Pairs built to leave it open: the stored zone z within a
    // loosened copy of itself (included), and z against the union of a
    // tightened z with another zone (mostly not included: every stored bound
    // is at most the matrix's, the difference lies in derived entries). The
    // calls run in varying order, so the source tried first (the last one
    // that showed an exclusion) changes from call to call.
    std::mt19937 rng(77);
    std::array<uint32_t, 2> seen{};  // open superset answers: not included, included
    for (uint32_t dim = 1; dim <= 20; ++dim) {
        const int samples = dim <= 12 ? 50 : 20;
        for (int sample = 0; sample < samples; ++sample) {
            Matrix z = zone_test::randomZone(dim, rng, sample % 4 == 0 ? 40000 : 20);
            Matrix m = z;
            if (dim >= 2 && sample % 2 == 0) {
                // Loosen one entry and close again: a superset of z.
                uint32_t i = rng() % dim;
                uint32_t j = rng() % dim;
                if (i != j && !(i == 0 && z[j] == dbmLeZero)) {
                    m[i * dim + j] = i == 0 ? dbmLeZero : dbmInfinity;
                    dbmClose(m.data(), dim);
                }
            } else {
                m = related(z, dim, 3, rng);
            }
            const uint32_t expected = dbmRelation(m.data(), z.data(), dim);
            Matrix scratch(std::size_t(dim) * dim);
            for (int form = 0; form < 4; ++form) {
                SCOPED_TRACE(testing::Message()
                             << "dim " << dim << " sample " << sample << " form " << form);
                Encoding e;
                e.block = dbmEncode(z.data(), dim, form >= 2, form % 2 == 1, &e.allocator,
                                    RecordingAllocator::allocate, RecordingAllocator::free, 0);
                const uint32_t open = dbmRelationEncodedOpen(m.data(), dim, e.block);
                if (open == kEncodedOpenSuperset) ++seen[expected];
                EXPECT_EQ(dbmRelationEncoded(m.data(), dim, e.block, scratch.data()), expected);
                EXPECT_EQ(dbmRelationEncodedLazy(m.data(), dim, e.block, scratch.data()) == 1,
                          expected == 1);
            }
        }
    }
    EXPECT_GT(seen[0], 100u);
    EXPECT_GT(seen[1], 100u);
}

TEST(EncodedRelation, SmallDimensionsAndOtherDimensions)
{
    // Header 1 and dimension mismatches are always settled.
    Matrix one = zone_test::initialZone(1);
    const uint32_t headerOne = 1;
    EXPECT_EQ(dbmRelationEncodedOpen(one.data(), 1, &headerOne), 3u);
    Matrix three = zone_test::initialZone(3);
    EXPECT_EQ(dbmRelationEncodedOpen(three.data(), 3, &headerOne), 0u);
    const uint32_t initialFour = 4 | kEncodedInitial;
    EXPECT_EQ(dbmRelationEncodedOpen(three.data(), 3, &initialFour), 0u);
    // The initial zone against its own header: open subset, completed to equal.
    const uint32_t initialThree = 3 | kEncodedInitial;
    EXPECT_EQ(dbmRelationEncodedOpen(three.data(), 3, &initialThree), kEncodedOpenSubset);
    Matrix scratch(9);
    EXPECT_EQ(completed(three, 3, &initialThree, scratch), 3u);
}

}  // namespace
