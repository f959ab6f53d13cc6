// The reference zones of the verdict cross-check, held against brute force:
// random zones over two clocks, every operation compared point by point on
// a grid of quarter units, where membership is decided from the constraints
// alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/sanitizer.h"
#include "zone_reference.h"

namespace zone_reference_test {

namespace {

using namespace zone_reference;

struct Point {
    double x, y;  // clocks 1 and 2
};

bool meets(const Constraint& c, const Point& p)
{
    double value[] = {0, p.x, p.y};
    double difference = value[c.i] - value[c.j];
    double bound = static_cast<double>(c.bound >> 1);
    return (c.bound & 1) != 0 ? difference <= bound : difference < bound;
}

bool inside(const Zone& z, const Point& p)
{
    if (z.empty() || p.x < 0 || p.y < 0) return false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (i != j && z.at(i, j) != unbounded && !meets({i, j, z.at(i, j)}, p)) return false;
    return true;
}

bool inside(const Federation& f, const Point& p)
{
    for (const Zone& z : f)
        if (inside(z, p)) return true;
    return false;
}

std::vector<Point> grid()
{
    std::vector<Point> points;
    for (int x = 0; x <= 28; ++x)
        for (int y = 0; y <= 28; ++y) points.push_back({x / 4.0, y / 4.0});
    return points;
}

struct Random {
    explicit Random(uint64_t seed) : state(seed * 2862933555777941757ULL + 3037000493ULL) {}
    int below(int n)
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<int>((state >> 33) % static_cast<uint64_t>(n));
    }
    uint64_t state;
};

// A random zone: the positive quadrant cut by a few constraints.
Zone randomZone(Random& r)
{
    Zone z(3);
    z.up();
    z.at(1, 2) = z.at(2, 1) = unbounded;
    z.close();
    int cuts = 1 + r.below(4);
    for (int k = 0; k < cuts; ++k) {
        int i = r.below(3), j = r.below(3);
        if (i == j) continue;
        int64_t c = r.below(9) - 2;
        z.constrain({i, j, r.below(2) != 0 ? weak(c) : strict(c)});
    }
    return z;
}

constexpr uint64_t zonePairs = testsupport::addressSanitizer ? 30 : 100;

TEST(ZoneReference, OperationsAgreeWithPointMembership)
{
    std::vector<Point> points = grid();
    for (uint64_t seed = 1; seed <= zonePairs; ++seed) {
        Random r(seed);
        Zone a = randomZone(r), b = randomZone(r);
        Federation difference = subtract(a, b);
        Zone both = a.intersection(b);
        Zone later = a;
        later.up();
        Zone earlier = a;
        earlier.down();
        Zone reset = a;
        reset.assign(1, 2);
        for (const Point& p : points) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << " at " << p.x << ", " << p.y);
            ASSERT_EQ(inside(difference, p), inside(a, p) && !inside(b, p));
            ASSERT_EQ(inside(both, p), inside(a, p) && inside(b, p));
            // Every bound lies on the quarter grid, so delays and values in
            // eighths meet every interval of solutions; constants stay
            // below 7, so looking 7 units further is enough.
            bool fromBefore = false, toLater = false, assigned = false;
            for (double d = 0; d <= 7; d += 0.125) {
                fromBefore = fromBefore || inside(a, {p.x - d, p.y - d});
                toLater = toLater || inside(a, {p.x + d, p.y + d});
            }
            ASSERT_EQ(inside(later, p), fromBefore);
            ASSERT_EQ(inside(earlier, p), toLater);
            if (p.x == 2)
                for (double x = 0; x <= 14; x += 0.125) assigned = assigned || inside(a, {x, p.y});
            ASSERT_EQ(inside(reset, p), assigned);
        }
        EXPECT_EQ(a.intersects(b), !both.empty());
    }
}

}  // namespace

}  // namespace zone_reference_test
