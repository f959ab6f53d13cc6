// Helpers of the zone storage tests: random closed zones, a grid of rational
// clock valuations for brute-force oracles, and an allocator that records
// the block sizes the encoders ask for.
#ifndef KELVOR_TESTS_ZONES_ZONE_TEST_SUPPORT_H
#define KELVOR_TESTS_ZONES_ZONE_TEST_SUPPORT_H

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "zones/dbm.h"

namespace zone_test {

using Matrix = std::vector<raw_t>;

inline Matrix initialZone(uint32_t dim)
{
    Matrix m(std::size_t(dim) * dim);
    dbmInit(m.data(), dim);
    return m;
}

// A random closed non-empty zone: random constraints (constants within
// +-maxConstant, strict or not) added while they keep the zone non-empty,
// sometimes fixed differences (equivalence classes of clocks), sometimes a
// delay so that upper bounds vanish.
inline Matrix randomZone(uint32_t dim, std::mt19937& rng, int32_t maxConstant = 40000,
                         int constraints = -1)
{
    Matrix m = initialZone(dim);
    if (dim < 2) return m;
    std::uniform_int_distribution<uint32_t> clock(0, dim - 1);
    std::uniform_int_distribution<int32_t> constant(-maxConstant, maxConstant);
    std::uniform_int_distribution<int> coin(0, 7);
    int n = constraints >= 0 ? constraints : int(rng() % (2 * dim + 2));
    for (int t = 0; t < n; ++t) {
        uint32_t i = clock(rng);
        uint32_t j = clock(rng);
        if (i == j) continue;
        int32_t c = constant(rng);
        // Keep constants near the current bounds so that constraints bite.
        raw_t current = m[i * dim + j];
        if (current != dbmInfinity && coin(rng) < 5) {
            int32_t k = dbmRawConstant(current);
            c = k - int32_t(rng() % 7);
        }
        c = std::max(-maxConstant, std::min(maxConstant, c));
        if (i == 0 && c > 0) c = -c;
        Matrix copy = m;
        if (coin(rng) == 0) {
            // a fixed difference x_i - x_j = c
            if (dbmConstrain(copy.data(), dim, i, j, dbmRawLe(c)) &&
                dbmConstrain(copy.data(), dim, j, i, dbmRawLe(-c))) {
                m = copy;
            }
            continue;
        }
        if (dbmConstrain(copy.data(), dim, i, j, dbmRaw(c, coin(rng) < 3))) m = copy;
    }
    if (coin(rng) == 0) dbmDelay(m.data(), dim);
    return m;
}

// A random zone shaped like those of a search: most clocks are free from
// above (their rows infinite but for the diagonal), a few bound each other,
// and now and then a clock is unconstrained altogether.
inline Matrix searchZone(uint32_t dim, std::mt19937& rng, int32_t maxConstant = 40)
{
    Matrix m = randomZone(dim, rng, maxConstant, int(rng() % (3 * dim + 2)));
    const uint32_t keep = dim < 2 ? 0 : uint32_t(rng() % 4);  // clocks still bounded from above
    for (uint32_t k = 1; k < dim; ++k) {
        if (rng() % dim < keep) continue;
        if (rng() % 6 == 0) dbmUnconstrainClock(m.data(), dim, k);
        else dbmFreeUp(m.data(), dim, k);
    }
    return m;
}

// Integer and half-integer valuations in [0, limit] for every clock but the
// reference clock; the grid tells zones apart at strict bounds when their
// constants lie within [-limit, limit].
inline std::vector<std::vector<double>> valuationGrid(uint32_t dim, int limit)
{
    std::vector<std::vector<double>> points;
    std::vector<double> p(dim, 0.0);
    std::vector<int> step(dim, 0);
    int steps = 2 * limit + 1;
    for (;;) {
        for (uint32_t c = 1; c < dim; ++c) p[c] = step[c] * 0.5;
        points.push_back(p);
        uint32_t c = 1;
        while (c < dim && ++step[c] == steps) step[c++] = 0;
        if (c == dim) break;
    }
    return points;
}

// Exact membership of a rational point: clock i has the value point[i] / k
// (point[0] = 0).
inline bool containsScaled(const raw_t* m, uint32_t dim, const std::vector<int64_t>& point,
                           int64_t k)
{
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            raw_t b = m[i * dim + j];
            if (i == j || b == dbmInfinity) continue;
            int64_t difference = point[i] - point[j];
            int64_t bound = int64_t(dbmRawConstant(b)) * k;
            if (dbmRawIsStrict(b) ? !(difference < bound) : !(difference <= bound)) return false;
        }
    }
    return true;
}

// Every point whose clocks take the values 0, 1/k, 2/k, ... up to limit + 1.
inline std::vector<std::vector<int64_t>> scaledGrid(uint32_t dim, int limit, int64_t k)
{
    std::vector<std::vector<int64_t>> points;
    std::vector<int64_t> p(dim, 0);
    int64_t top = (limit + 1) * k;
    for (;;) {
        points.push_back(p);
        uint32_t c = 1;
        while (c < dim && ++p[c] > top) p[c++] = 0;
        if (c >= dim) break;
    }
    return points;
}

// A random zone over small constants (for brute force on the grid).
inline Matrix smallZone(uint32_t dim, std::mt19937& rng, int limit, int constraints)
{
    return randomZone(dim, rng, limit, constraints);
}

// An allocator whose blocks are plain heap arrays; remembers the last size.
struct RecordingAllocator {
    uint32_t lastWords = 0;
    uint32_t blocks = 0;

    static uint32_t* allocate(uint32_t words, void* data)
    {
        auto* self = static_cast<RecordingAllocator*>(data);
        self->lastWords = words;
        ++self->blocks;
        return new uint32_t[words];
    }
    static void free(uint32_t* block, uint32_t, void* data)
    {
        --static_cast<RecordingAllocator*>(data)->blocks;
        delete[] block;
    }
};

}  // namespace zone_test

#endif
