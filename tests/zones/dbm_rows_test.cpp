// Row operations word for word against straightforward loops: the reset of
// a clock to a value and the inclusion test, which work on groups of
// entries. Dimensions 1 to 40 meet every remainder of a row (or of the whole
// matrix) against the group width.
#include "zones/dbm.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "zone_test_support.h"

namespace {

using zone_test::Matrix;

// x := value entry by entry: row x is value plus row 0, column x is column 0
// minus value, infinite entries stay infinite.
void referenceUpdateValue(Matrix& m, uint32_t dim, uint32_t x, int32_t value)
{
    m[x * dim] = dbmRawLe(value);
    m[x] = dbmRawLe(-value);
    for (uint32_t i = 1; i < dim; ++i) {
        m[x * dim + i] = m[i] == dbmInfinity ? dbmInfinity : dbmRawAdd(m[x * dim], m[i]);
        const raw_t upper = m[i * dim];
        m[i * dim + x] = upper == dbmInfinity ? dbmInfinity : dbmRawAdd(upper, m[x]);
    }
}

bool referenceSubsetEq(const Matrix& a, const Matrix& b)
{
    for (std::size_t k = 1; k + 1 < a.size(); ++k)
        if (a[k] > b[k]) return false;
    return true;
}

Matrix randomZone(uint32_t dim, std::mt19937& rng)
{
    return rng() % 2 == 0 ? zone_test::randomZone(dim, rng, 1000)
                          : zone_test::searchZone(dim, rng, 1000);
}

}  // namespace

TEST(DbmRows, UpdateValueMatchesTheEntryLoops)
{
    std::mt19937 rng(8);
    for (int round = 0; round < 3000; ++round) {
        const uint32_t dim = 2 + uint32_t(rng() % 39);
        const Matrix zone = randomZone(dim, rng);
        const uint32_t x = 1 + uint32_t(rng() % (dim - 1));
        const int32_t value = int32_t(rng() % 50);
        Matrix expected = zone, got = zone;
        referenceUpdateValue(expected, dim, x, value);
        dbmUpdateValue(got.data(), dim, x, value);
        ASSERT_EQ(got, expected) << "dim " << dim << " x " << x << " value " << value;
    }
}

TEST(DbmRows, InclusionMatchesTheEntryLoop)
{
    // Pairs of a zone and a copy with one entry moved either way (mostly a
    // difference in a single entry, wherever it lies), and unrelated zones.
    std::mt19937 rng(9);
    int included = 0;
    for (int round = 0; round < 4000; ++round) {
        const uint32_t dim = 1 + uint32_t(rng() % 40);
        const Matrix a = randomZone(dim, rng);
        Matrix b = rng() % 8 == 0 ? randomZone(dim, rng) : a;
        if (dim >= 2 && rng() % 8 != 0) {
            const std::size_t k = 1 + rng() % (b.size() - 2);
            b[k] = rng() % 2 == 0 ? b[k] - 1 : dbmInfinity;
        }
        const bool expected = referenceSubsetEq(a, b);
        ASSERT_EQ(dbmIsSubsetEq(a.data(), b.data(), dim), expected) << "dim " << dim;
        included += expected;
    }
    EXPECT_GT(included, 1000);
    EXPECT_LT(included, 3000);
}
