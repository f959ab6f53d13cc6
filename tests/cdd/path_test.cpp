// The two forms of a path's constraints against each other and against the
// zone library's closure: random walks of pushes and pops over few and many
// clocks, dense and sparse.
#include "cdd/path.h"
#include "zones/dbm.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

// Named for this file: the test files of a folder are compiled together.
namespace path_test {

using cdd_detail::CopiedPathMatrices;
using cdd_detail::LoggedPathMatrix;

// The closure of the constraints pushed so far, from scratch: the oracle.
struct Pushed {
    uint32_t i, j;
    int32_t raw;
};
std::vector<int32_t> closureOf(const std::vector<Pushed>& pushed, uint32_t width, bool& feasible)
{
    std::vector<int32_t> m(std::size_t(width) * width, dbmInfinity);
    for (uint32_t k = 0; k < width; ++k) m[k * width + k] = dbmLeZero;
    for (const Pushed& p : pushed) m[p.i * width + p.j] = std::min(m[p.i * width + p.j], p.raw);
    feasible = dbmClose(m.data(), width);
    return m;
}

struct Walk {
    const char* name;
    uint32_t width;
    uint32_t clocks;  // pushes name clocks below this (sparse: few of many)
    int32_t spread;   // constants in -spread..spread
    int steps;
};

// Every push answers alike in both forms and as the oracle's closure says;
// while feasible, both tops are the oracle's closure; pops restore it; the
// entries changed are counted alike.
TEST(CddPathConstraints, BothFormsCloseAsTheZoneLibraryDoes)
{
    const Walk walks[] = {
        {"few clocks, dense", 5, 5, 6, 4000},
        {"the copying width, dense", 17, 17, 10, 3000},
        {"many clocks, dense", 40, 40, 20, 1500},
        {"many clocks, sparse", 60, 6, 8, 3000},
        {"wide constants", 9, 9, 1000, 3000},
    };
    for (const Walk& w : walks) {
        SCOPED_TRACE(w.name);
        std::mt19937 rng(w.width * 31 + w.clocks);
        CopiedPathMatrices copied;
        LoggedPathMatrix logged;
        copied.reset(w.width);
        logged.reset(w.width);
        std::vector<Pushed> pushed;
        std::vector<bool> feasibleAt;  // whether the path was feasible after each push
        for (int step = 0; step < w.steps; ++step) {
            const bool feasible = feasibleAt.empty() || feasibleAt.back();
            // Pop more often when infeasible, so that walks go back and forth.
            if (!pushed.empty() && rng() % (feasible ? 4 : 2) == 0) {
                const uint32_t count = 1 + rng() % std::min<std::size_t>(pushed.size(), 3);
                copied.pop(count);
                logged.pop(count);
                pushed.resize(pushed.size() - count);
                feasibleAt.resize(feasibleAt.size() - count);
            } else {
                if (!feasible) continue;  // the walks push only on feasible paths
                const uint32_t i = rng() % w.clocks;
                uint32_t j = rng() % (w.clocks - 1);
                j += j >= i;
                const int32_t c = int32_t(rng() % (2 * w.spread + 1)) - w.spread;
                const int32_t raw = dbmRaw(c, rng() % 2 == 0);
                const bool a = copied.push(i, j, raw), b = logged.push(i, j, raw);
                pushed.push_back(Pushed{i, j, raw});
                bool expected;
                closureOf(pushed, w.width, expected);
                ASSERT_EQ(expected, a) << "step " << step;
                ASSERT_EQ(expected, b) << "step " << step;
                feasibleAt.push_back(expected);
            }
            ASSERT_EQ(copied.highestNamed(), logged.highestNamed()) << "step " << step;
            ASSERT_EQ(copied.changed(), logged.changed()) << "step " << step;
            if (!feasibleAt.empty() && !feasibleAt.back()) continue;
            bool ok;
            const std::vector<int32_t> expected = closureOf(pushed, w.width, ok);
            ASSERT_TRUE(ok);
            const std::size_t size = std::size_t(w.width) * w.width;
            ASSERT_EQ(expected, std::vector<int32_t>(copied.top(), copied.top() + size))
                << "step " << step;
            ASSERT_EQ(expected, std::vector<int32_t>(logged.top(), logged.top() + size))
                << "step " << step;
        }
        EXPECT_GT(copied.takeChanged(), 0u);
        EXPECT_EQ(0u, copied.changed());
    }
}

}  // namespace path_test
