// Test support: a started package, random zones and the point-evaluation
// oracle. Valuations are kept doubled (v[i] = 2 x_i) so that the half-integer
// grid the tests walk is exact in integers; v[0] is always 0.
#ifndef KELVOR_TESTS_CDD_SUPPORT_H
#define KELVOR_TESTS_CDD_SUPPORT_H

#include "cdd/cdd.h"
#include "cdd/kernel.h"
#include "zones/dbm.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

namespace cddtest {

using Zone = std::vector<int32_t>;
using Point = std::vector<int32_t>;  // doubled clock values, [0] = 0

// Starts the package with the given number of clocks (reference clock
// included) and stops it at the end of the test; the report hooks are off
// unless a test installs them.
class Package : public ::testing::Test {
protected:
    uint32_t clocks = 4;
    void start(uint32_t n, uint32_t maxIntervals = 96, uint32_t cache = 40000,
               uint32_t stack = 10000)
    {
        clocks = n;
        ASSERT_EQ(0, cddInit(maxIntervals, cache, stack));
        cddSetGcHook(nullptr);
        cddSetRehashHook(nullptr);
        cddAddClockLevels(n);
    }
    void SetUp() override { start(4); }
    void TearDown() override { cddShutdown(); }
};

// Does the difference D (in units of 1/scale) satisfy the raw bound?
inline bool within(int64_t D, int32_t raw, int64_t scale = 2)
{
    if (raw == cddInfinity) return true;
    if (raw <= cddMinusInfinity) return false;
    int64_t c = scale * int64_t(raw >> 1);
    return (raw & 1) ? D <= c : D < c;
}

// Walks a diagram at a clock valuation given in units of 1/scale and, for
// boolean levels, at the values of flags (indexed by level).
inline bool evaluate(CDDRef a, const Point& v, int64_t scale = 2,
                     const std::vector<bool>& flags = {})
{
    using namespace cdd_detail;
    CDDRef x = a;
    while (!isTerminal(x)) {
        const CDDLevelInfo* info = cddLevelInfo(levelOf(x));
        if (info->type == 1) {
            CDDRef low, high;
            cofactors(x, levelOf(x), low, high);
            x = flags.at(levelOf(x)) ? high : low;
            continue;
        }
        IntervalView iv = intervalsOf(x);
        int64_t D = int64_t(v[info->clockI]) - v[info->clockJ];
        uint32_t k = 0;
        while (!within(D, iv.bounds[k], scale)) ++k;
        x = iv.child(k);
    }
    return x == cddTrue;
}

inline bool inZone(const Zone& z, uint32_t d, const Point& v)
{
    for (uint32_t i = 0; i < d; ++i)
        for (uint32_t j = 0; j < d; ++j)
            if (i != j && !within(int64_t(v[i]) - v[j], z[i * d + j])) return false;
    return true;
}

// Every doubled valuation with clocks 1..d-1 in 0..max (steps of 1/2).
inline std::vector<Point> grid(uint32_t d, int32_t max)
{
    std::vector<Point> points;
    Point v(d, 0);
    std::function<void(uint32_t)> fill = [&](uint32_t k) {
        if (k == d) {
            points.push_back(v);
            return;
        }
        for (int32_t x = 0; x <= 2 * max; ++x) {
            v[k] = x;
            fill(k + 1);
        }
    };
    fill(1);
    return points;
}

// A random non-empty closed zone with constants in -max..max.
inline Zone randomZone(std::mt19937& rng, uint32_t d, int32_t max, int constraints)
{
    for (;;) {
        Zone z(d * d);
        dbmInit(z.data(), d);
        bool ok = true;
        for (int k = 0; k < constraints && ok; ++k) {
            uint32_t i = rng() % d, j = rng() % d;
            if (i == j) continue;
            int32_t c = int32_t(rng() % (2 * max + 1)) - max;
            ok = dbmConstrain(z.data(), d, i, j, dbmRaw(c, rng() % 2 == 0));
        }
        if (ok) return z;
    }
}

inline std::string show(const Point& v)
{
    std::string s = "(";
    for (std::size_t k = 1; k < v.size(); ++k)
        s += (k > 1 ? ", " : "") + std::to_string(v[k] / 2.0);
    return s + ")";
}

}  // namespace cddtest

#endif
