// Zone signatures: a table of small cases, and a random cross-check over
// dimensions 1 to 20 and every encoding that signatures never refute a
// relation the full comparison finds, that a stored zone decoded has the
// signature of the zone stored, and that they refute most pairs of zones
// that differ in the order of their clocks; the same for signatures under a
// key fitted to some zones of a family.
#include "zones/signature.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "zone_test_support.h"
#include "zones/encoded.h"

using zone_test::Matrix;
using zone_test::RecordingAllocator;

namespace {

// The zone of dimension dim in which clock k was reset at time -at[k] and
// the reference clock is now (at[0], made no earlier than every reset):
// every difference fixed, the upper bounds open by width (infinite for
// width < 0).
Matrix resetZone(uint32_t dim, std::vector<int32_t> at, int32_t width)
{
    at[0] = *std::min_element(at.begin(), at.end());
    Matrix m(std::size_t(dim) * dim);
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            const bool upper = i != 0 && j == 0;
            m[i * dim + j] =
                upper && width < 0 ? dbmInfinity : dbmRawLe(at[i] - at[j] + (upper ? width : 0));
        }
    }
    EXPECT_TRUE(dbmClose(m.data(), dim));
    return m;
}

Matrix constrained(Matrix m, uint32_t dim, uint32_t i, uint32_t j, raw_t bound)
{
    EXPECT_TRUE(dbmConstrain(m.data(), dim, i, j, bound));
    return m;
}

TEST(Signature, CasesOfSmallZones)
{
    const Matrix init3 = zone_test::initialZone(3);
    const Matrix ordered = constrained(init3, 3, 1, 2, dbmLeZero);  // x1 <= x2
    const Matrix reversed = constrained(init3, 3, 2, 1, dbmLeZero);
    const Matrix same = constrained(ordered, 3, 2, 1, dbmLeZero);  // x1 == x2
    const Matrix strictly = constrained(init3, 3, 1, 2, dbmLtZero);
    const Matrix late = constrained(ordered, 3, 2, 0, dbmRawLe(5));
    const Matrix init12 = zone_test::initialZone(12);
    struct Case {
        const char* name;
        uint32_t dim;
        Matrix a;
        Matrix b;
        bool mayRelate;
    };
    const Case cases[] = {
        {"one clock: nothing to tell", 1, zone_test::initialZone(1), zone_test::initialZone(1),
         true},
        {"opposite orders of two clocks", 3, ordered, reversed, false},
        {"equal clocks lie in both orders", 3, same, ordered, true},
        {"strict and weak order of one pair", 3, strictly, ordered, true},
        {"strict order against the opposite weak one", 3, strictly, reversed, false},
        {"bounds that differ only in their constants", 3, ordered, late, true},
        {"the initial zone holds every other", 3, init3, reversed, true},
        {"pairs folded onto one bit still relate", 12, constrained(init12, 12, 11, 10, dbmLeZero),
         init12, true},
        {"pairs folded onto one bit keep opposite orders apart", 12,
         constrained(init12, 12, 11, 10, dbmLeZero), constrained(init12, 12, 10, 11, dbmLtZero),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DbmSignature a = dbmSignature(c.a.data(), c.dim);
        const DbmSignature b = dbmSignature(c.b.data(), c.dim);
        EXPECT_EQ(dbmSignaturesMayRelate(a, b), c.mayRelate);
        EXPECT_EQ(dbmSignaturesMayRelate(b, a), c.mayRelate);
        if (!c.mayRelate) {
            EXPECT_EQ(dbmRelation(c.a.data(), c.b.data(), c.dim), dbmDifferent);
        }
    }
}

// A zone to compare with z: kind 0 z itself, 1 z tightened, 2 z delayed or
// widened by the union with another zone, 3 clocks of z reset in another
// order, else a random zone.
Matrix partner(const Matrix& z, uint32_t dim, int kind, std::mt19937& rng)
{
    Matrix m = z;
    if (dim < 2) return m;
    switch (kind) {
    case 0: return m;
    case 1:
        for (int tries = 0; tries < 3; ++tries) {
            const uint32_t i = rng() % dim;
            const uint32_t j = rng() % dim;
            if (i == j || m[i * dim + j] == dbmInfinity) continue;
            Matrix copy = m;
            if (dbmConstrain(copy.data(), dim, i, j, m[i * dim + j] - 1 - raw_t(rng() % 4))) {
                m = copy;
            }
        }
        return m;
    case 2:
        if (rng() % 2 == 0) {
            dbmDelay(m.data(), dim);
        } else {
            const Matrix other = zone_test::randomZone(dim, rng, 20);
            dbmConvexUnion(m.data(), other.data(), dim);
        }
        return m;
    default: return zone_test::randomZone(dim, rng, 20);
    }
}

TEST(Signature, NeverRefutesARelationOfTheFullComparisonInAnyEncoding)
{
    std::mt19937 rng(4242);
    uint32_t refuted = 0;
    uint32_t related = 0;
    for (uint32_t dim = 1; dim <= 20; ++dim) {
        const int samples = dim <= 10 ? 80 : 30;
        for (int sample = 0; sample < samples; ++sample) {
            Matrix z;
            if (sample % 2 == 0) {
                std::vector<int32_t> at(dim);
                for (int32_t& t : at) t = -int32_t(rng() % 6);
                z = resetZone(dim, at, int32_t(rng() % 4) - 1);
            } else {
                z = zone_test::randomZone(dim, rng, sample % 3 == 0 ? 30000 : 20);
            }
            const int kind = sample % 5;
            Matrix m = partner(z, dim, kind, rng);
            if (kind == 3 && sample % 2 == 0) {
                std::vector<int32_t> at(dim);
                for (int32_t& t : at) t = -int32_t(rng() % 6);
                m = resetZone(dim, at, int32_t(rng() % 4) - 1);
            }
            const uint32_t expected = dbmRelation(m.data(), z.data(), dim);
            const DbmSignature sz = dbmSignature(z.data(), dim);
            const DbmSignature sm = dbmSignature(m.data(), dim);
            const bool mayRelate = dbmSignaturesMayRelate(sm, sz);
            SCOPED_TRACE(testing::Message() << "dim " << dim << " sample " << sample);
            if (expected != dbmDifferent) {
                EXPECT_TRUE(mayRelate);
                ++related;
            }
            if (expected == dbmEqual) {
                EXPECT_EQ(sm, sz);
            }
            refuted += !mayRelate;
            Matrix decoded(std::size_t(dim) * dim);
            for (int form = 0; form < 4; ++form) {
                SCOPED_TRACE(form);
                RecordingAllocator allocator;
                uint32_t* encoding =
                    dbmEncode(z.data(), dim, form >= 2, form % 2 == 1, &allocator,
                              RecordingAllocator::allocate, RecordingAllocator::free, 0);
                dbmDecode(decoded.data(), encoding);
                EXPECT_EQ(dbmSignature(decoded.data(), dim), sz);
                if (!mayRelate) {
                    EXPECT_EQ(dbmRelationEncoded(m.data(), dim, encoding, decoded.data()),
                              uint32_t(dbmDifferent));
                }
                RecordingAllocator::free(encoding, allocator.lastWords, &allocator);
            }
        }
    }
    EXPECT_GT(related, 400u);
    EXPECT_GT(refuted, 150u) << "the signatures refute reset orders that differ";
}

TEST(Signature, RefutesMostResetOrdersOfOneDiscreteState)
{
    // Zones of eight clocks reset in random orders with some at the same
    // time: nearly every pair of different zones is told apart, as in the
    // state spaces of protocols whose stations restart their clocks in turn.
    std::mt19937 rng(7);
    const uint32_t dim = 9;
    std::vector<Matrix> zones;
    for (int n = 0; n < 200; ++n) {
        std::vector<int32_t> at(dim, 0);
        std::vector<uint32_t> order(dim - 1);
        for (uint32_t k = 0; k < dim - 1; ++k) order[k] = k + 1;
        std::shuffle(order.begin(), order.end(), rng);
        int32_t time = 0;
        for (uint32_t k : order) {
            time += int32_t(rng() % 4 != 0);
            at[k] = -time;
        }
        at[0] = -time;
        zones.push_back(resetZone(dim, at, 1));
    }
    uint32_t pairs = 0;
    uint32_t refuted = 0;
    for (std::size_t a = 0; a < zones.size(); ++a) {
        for (std::size_t b = a + 1; b < zones.size(); ++b) {
            if (dbmRelation(zones[a].data(), zones[b].data(), dim) != dbmDifferent) continue;
            ++pairs;
            refuted += !dbmSignaturesMayRelate(dbmSignature(zones[a].data(), dim),
                                               dbmSignature(zones[b].data(), dim));
        }
    }
    EXPECT_GT(pairs, 10000u);
    EXPECT_GT(refuted, pairs / 100 * 90);
}

// Zones of one discrete state of a token ring: the clocks reset in random
// orders at random times, upper bounds open by a random width. Different
// zones of such a family mostly differ in a few clock differences.
std::vector<Matrix> resetFamily(uint32_t dim, std::size_t count, std::mt19937& rng)
{
    std::vector<Matrix> zones;
    for (std::size_t n = 0; n < count; ++n) {
        std::vector<int32_t> at(dim, 0);
        int32_t time = 0;
        for (uint32_t k = 1; k < dim; ++k) {
            time += int32_t(rng() % 3);
            at[k] = -time;
        }
        std::shuffle(at.begin() + 1, at.end(), rng);
        zones.push_back(resetZone(dim, at, rng() % 4 == 0 ? -1 : int32_t(rng() % 5)));
    }
    return zones;
}

TEST(Signature, KeyedSignaturesNeverRefuteARelationOfTheFullComparison)
{
    // The key is fitted to some zones and used on others, among them
    // tightened, delayed, widened and equal partners of each.
    std::mt19937 rng(99);
    uint32_t related = 0;
    uint32_t refuted = 0;
    for (uint32_t dim : {1u, 2u, 3u, 5u, 8u, 13u, 20u, 41u}) {
        SCOPED_TRACE(testing::Message() << "dim " << dim);
        std::vector<Matrix> family = resetFamily(dim, 40, rng);
        for (int n = 0; n < 20; ++n) family.push_back(zone_test::randomZone(dim, rng, 20));
        std::vector<const raw_t*> samples;
        for (std::size_t s = 0; s < family.size(); s += 2) samples.push_back(family[s].data());
        DbmSignatureKey key;
        dbmFitSignatureKey(samples.data(), uint32_t(samples.size()), dim, &key);
        EXPECT_LE(key.count, DbmSignatureKey::kTests);
        for (const Matrix& z : family) {
            for (int kind = 0; kind < 5; ++kind) {
                const Matrix m = partner(z, dim, kind, rng);
                const uint32_t expected = dbmRelation(m.data(), z.data(), dim);
                const DbmSignature sm = dbmKeyedSignature(m.data(), key);
                const DbmSignature sz = dbmKeyedSignature(z.data(), key);
                if (expected != dbmDifferent) {
                    EXPECT_TRUE(dbmSignaturesMayRelate(sm, sz));
                    ++related;
                }
                if (expected == dbmEqual) {
                    EXPECT_EQ(sm, sz);
                }
                refuted += !dbmSignaturesMayRelate(sm, sz);
            }
        }
    }
    EXPECT_GT(related, 500u);
    EXPECT_GT(refuted, 300u);
}

TEST(Signature, KeyedSignaturesRefuteMostUnrelatedZonesOfManyClocks)
{
    // Forty clocks: the fixed tests of dbmSignature fold 1600 differences
    // onto 64 bits and tell few of these zones apart; a key fitted to 64 of
    // them tells apart nearly every unrelated pair of the others too.
    std::mt19937 rng(5);
    const uint32_t dim = 41;
    const std::vector<Matrix> zones = resetFamily(dim, 200, rng);
    std::vector<const raw_t*> samples;
    for (std::size_t s = 0; s < 64; ++s) samples.push_back(zones[s].data());
    DbmSignatureKey key;
    dbmFitSignatureKey(samples.data(), uint32_t(samples.size()), dim, &key);
    uint32_t pairs = 0;
    uint32_t keyed = 0;
    uint32_t fixed = 0;
    for (std::size_t a = 64; a < zones.size(); ++a) {
        for (std::size_t b = a + 1; b < zones.size(); ++b) {
            const uint32_t relation = dbmRelation(zones[a].data(), zones[b].data(), dim);
            const bool byKey = dbmSignaturesMayRelate(dbmKeyedSignature(zones[a].data(), key),
                                                      dbmKeyedSignature(zones[b].data(), key));
            if (relation != dbmDifferent) {
                EXPECT_TRUE(byKey);
                continue;
            }
            ++pairs;
            keyed += !byKey;
            fixed += !dbmSignaturesMayRelate(dbmSignature(zones[a].data(), dim),
                                             dbmSignature(zones[b].data(), dim));
        }
    }
    EXPECT_GT(pairs, 8000u);
    EXPECT_GT(keyed, pairs / 100 * 99);
    EXPECT_GT(keyed, fixed);
}

TEST(Signature, FindMayRelateMeetsTheSignaturesOfThePlainLoopFromTheBack)
{
    std::mt19937_64 rng(11);
    for (std::size_t size : {0u, 1u, 3u, 4u, 5u, 8u, 31u, 200u}) {
        std::vector<DbmSignature> signatures(size);
        for (int trial = 0; trial < 50; ++trial) {
            // Sparse signatures, so that some relate and most do not.
            for (DbmSignature& s : signatures) s = rng() & rng() & rng();
            const DbmSignature mine = rng() & rng();
            std::vector<std::size_t> expected;
            for (std::size_t k = size; k-- > 0;) {
                if (dbmSignaturesMayRelate(signatures[k], mine)) expected.push_back(k);
            }
            std::vector<std::size_t> found;
            for (std::size_t k = size;;) {
                const std::size_t end = k;
                k = dbmFindMayRelate(signatures.data(), end, mine);
                if (k == end) break;
                found.push_back(k);
            }
            EXPECT_EQ(found, expected) << "size " << size;
        }
    }
}

}  // namespace
