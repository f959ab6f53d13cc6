#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "base/allocator.h"
#include "cdd/cdd.h"
#include "states/errors.h"
#include "states/registries.h"
#include "states/zone_block.h"
#include "zones/dbm.h"
#include "zones/encoded.h"

namespace zone_block_test {

namespace {

struct BlockDeleter {
    void operator()(ZoneBlock* block) const { ZoneBlock::destroy(block); }
};
using Block = std::unique_ptr<ZoneBlock, BlockDeleter>;

// A constraint x_i - x_j < or <= bound.
struct Bound {
    uint32_t i, j;
    int32_t bound;
    bool strict;
};

// The initial zone of dimension d constrained by the bounds; null when empty.
Block makeZone(uint32_t d, std::initializer_list<Bound> bounds)
{
    Block block(ZoneBlock::create(d, true));
    for (const Bound& b : bounds) {
        if (!block->constrain(b.i, b.j, b.bound, b.strict)) {
            return nullptr;
        }
    }
    return block;
}

// The clock registry names clock 0 "0" and the others x, y, z.
class ZoneBlockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClockInfo::clear();
        for (const char* name : {"0", "x", "y", "z"}) {
            ClockInfo::add(name);
        }
    }
    void TearDown() override { ClockInfo::clear(); }
};

TEST_F(ZoneBlockTest, CreationAndCopies)
{
    EXPECT_EQ(ZoneBlock::sizeInWords(1), 2u);
    EXPECT_EQ(ZoneBlock::sizeInWords(3), 10u);
    Block one(ZoneBlock::create(1, true));
    EXPECT_EQ(one->getDimension(), 1u);
    EXPECT_EQ(one->get(0, 0), dbmLeZero);

    // init on caller memory: the dimension word first, the matrix after it.
    uint32_t words[10];
    EXPECT_EQ(ZoneBlock::init(3, false, nullptr), nullptr);
    ZoneBlock* placed = ZoneBlock::init(3, true, words);
    EXPECT_EQ(static_cast<void*>(placed), static_cast<void*>(words));
    EXPECT_EQ(words[0], 3u);
    EXPECT_EQ(placed->getMatrix(), reinterpret_cast<raw_t*>(words + 1));
    EXPECT_TRUE(dbmIsInitial(placed->getMatrix(), 3));

    Block zone = makeZone(3, {{1, 0, 5, true}, {0, 2, -1, false}});
    ASSERT_TRUE(zone);
    Block copy(zone->clone());
    EXPECT_TRUE(copy->equals(zone.get()));
    placed->copyBounds(zone.get());
    EXPECT_TRUE(placed->equals(zone.get()));

    // Relaxing the upper bounds: x < 5 becomes x <= 5, y >= 1 stays.
    Block relaxed(zone->cloneRelaxedUpper());
    EXPECT_EQ(relaxed->get(1, 0), dbmRawLe(5));
    EXPECT_EQ(relaxed->get(0, 2), dbmRawLe(-1));
    EXPECT_EQ(zone->get(1, 0), dbmRawLt(5));

    zone->setAllZero();
    for (uint32_t k = 0; k < 9; ++k) {
        EXPECT_EQ(zone->getMatrix()[k], dbmLeZero);
    }
}

TEST_F(ZoneBlockTest, EqualsComparesDimensionsFirst)
{
    Block a(ZoneBlock::create(2, true));
    Block b(ZoneBlock::create(3, true));
    EXPECT_FALSE(a->equals(b.get()));
    uint32_t zero1[1], zero2[1];
    EXPECT_TRUE(ZoneBlock::init(0, false, zero1)->equals(ZoneBlock::init(0, false, zero2)));
    Block c = makeZone(2, {{1, 0, 3, false}});
    EXPECT_FALSE(a->equals(c.get()));
}

TEST_F(ZoneBlockTest, RelationsAndIntersection)
{
    Block small = makeZone(2, {{1, 0, 3, false}});  // x <= 3
    Block large = makeZone(2, {{1, 0, 5, false}});  // x <= 5
    Block high = makeZone(2, {{0, 1, -4, false}});  // x >= 4
    Block above = makeZone(2, {{0, 1, -6, true}});  // x > 6
    struct Case {
        const char* name;
        const ZoneBlock* a;
        const ZoneBlock* b;
        uint32_t expected;
    };
    const Case cases[] = {
        {"equal", small.get(), small.get(), 3},
        {"includes", large.get(), small.get(), 1},
        {"included", small.get(), large.get(), 2},
        {"incomparable", large.get(), high.get(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a->relation(c.b), c.expected);
    }

    Block meet(large->clone());
    EXPECT_TRUE(meet->intersect(high.get()));  // 4 <= x <= 5
    EXPECT_EQ(meet->get(1, 0), dbmRawLe(5));
    EXPECT_EQ(meet->get(0, 1), dbmRawLe(-4));
    Block none(small->clone());
    EXPECT_FALSE(none->intersect(above.get()));  // x <= 3 and x > 6
    EXPECT_EQ(none->get(0, 0), 0);
    Block tight(small->clone());
    EXPECT_FALSE(tight->constrain(0, 1, -4, false));
}

TEST_F(ZoneBlockTest, EncodedRoundTripAndRelation)
{
    Block zone = makeZone(4, {{1, 0, 5, true}, {2, 1, 2, false}, {0, 3, -1, false}});
    ASSERT_TRUE(zone);
    Block wider(ZoneBlock::create(4, true));
    for (bool minimal : {false, true}) {
        for (bool allow16 : {false, true}) {
            SCOPED_TRACE(std::to_string(minimal) + std::to_string(allow16));
            uint32_t* block = zone->writeEncoded(minimal, allow16, heapAllocatorDescriptor, 2);
            const EncodedZone* encoded = block + 2;
            Block decoded(ZoneBlock::create(4, false));
            decoded->readEncoded(encoded);
            EXPECT_TRUE(decoded->equals(zone.get()));
            std::vector<raw_t> scratch(16);
            EXPECT_EQ(zone->relationEncoded(encoded, scratch.data()), 3u);
            EXPECT_EQ(wider->relationEncoded(encoded, scratch.data()), 1u);
            EXPECT_EQ(wider->relationEncoded(encoded, nullptr), 0u);
            EXPECT_EQ(zone->relationEncoded(encoded, nullptr), 2u);
            heapAllocatorDescriptor.free(block, 2 + dbmEncodedSize(encoded),
                                         heapAllocatorDescriptor.data);
        }
    }
}

TEST_F(ZoneBlockTest, DiagramOfTheZone)
{
    ASSERT_EQ(cddInit(64, 256, 256), 0);
    cddAddClockLevels(3);
    {
        Block zone = makeZone(3, {{1, 0, 5, true}, {2, 1, 2, false}});
        Block larger = makeZone(3, {{1, 0, 6, true}});
        CDDHandle diagram = zone->toCDD();
        EXPECT_TRUE(cddContainsZone(diagram, zone->getMatrix(), 3));
        EXPECT_FALSE(cddContainsZone(diagram, larger->getMatrix(), 3));
    }
    cddShutdown();
}

TEST_F(ZoneBlockTest, SwapClocksRenamesTheClocks)
{
    // Swapping x and z in the zone of the bounds gives the zone of the bounds
    // with x and z exchanged; swapping again restores it.
    Block zone =
        makeZone(4, {{1, 0, 5, true}, {3, 1, 2, false}, {0, 3, -1, false}, {2, 3, 7, true}});
    Block renamed =
        makeZone(4, {{3, 0, 5, true}, {1, 3, 2, false}, {0, 1, -1, false}, {2, 1, 7, true}});
    ASSERT_TRUE(zone && renamed);
    Block swapped(zone->clone());
    swapped->swapClocks(1, 3);
    EXPECT_TRUE(swapped->equals(renamed.get()));
    swapped->swapClocks(3, 1);
    EXPECT_TRUE(swapped->equals(zone.get()));
    swapped->swapClocks(2, 2);
    EXPECT_TRUE(swapped->equals(zone.get()));
}

TEST_F(ZoneBlockTest, ChooseClockValuesPrefersWholeNumbers)
{
    struct Case {
        const char* name;
        Block zone;
        float expected;
    };
    Case cases[] = {
        {"1 < x < 2", makeZone(2, {{0, 1, -1, true}, {1, 0, 2, true}}), 1.5f},
        {"1 <= x <= 2", makeZone(2, {{0, 1, -1, false}, {1, 0, 2, false}}), 1.0f},
        {"1 < x <= 2", makeZone(2, {{0, 1, -1, true}, {1, 0, 2, false}}), 2.0f},
        {"x > 1", makeZone(2, {{0, 1, -1, true}}), 2.0f},
        {"x >= 0", makeZone(2, {}), 0.0f},
        {"3 < x < 4", makeZone(2, {{0, 1, -3, true}, {1, 0, 4, true}}), 3.5f},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        float valuation[2] = {-7.0f, -7.0f};
        c.zone->chooseAllClockValues(valuation);
        EXPECT_EQ(valuation[1], c.expected);
        EXPECT_EQ(valuation[0], -7.0f);  // the reference clock is never written
    }

    // x fixed at 0.5 and y = x: the bound 0.5 is not whole, so y takes the
    // (non-strict) upper side.
    Block equal = makeZone(3, {{2, 1, 0, false}, {1, 2, 0, false}});
    float valuation[3] = {0.0f, 0.5f, 9.0f};
    uint8_t mask[3] = {0, 0, 1};
    equal->chooseClockValues(valuation, mask);
    EXPECT_EQ(valuation[2], 0.5f);
    EXPECT_EQ(valuation[1], 0.5f);
    EXPECT_EQ(mask[2], 0);

    // x > 4 and x - z < 5: x becomes 5, and z >= 0 meets the bound z > 0
    // that x - z < 5 then gives. The strict one of the two equal lower
    // bounds decides, so z is not 0 (which would put x - z at 5).
    Block tie = makeZone(3, {{0, 1, -4, true}, {1, 2, 5, true}});
    float values[3] = {0.0f, 0.0f, 0.0f};
    tie->chooseAllClockValues(values);
    EXPECT_EQ(values[1], 5.0f);
    EXPECT_EQ(values[2], 1.0f);
    // The same on the upper side: 2 < y <= 3 and y - x < 0 with x fixed at
    // 3, so y < 3: the midpoint, not 3.
    Block upperTie = makeZone(3, {{0, 2, -2, true}, {2, 0, 3, false}, {2, 1, 0, true}});
    float fixed[3] = {0.0f, 3.0f, 0.0f};
    uint8_t onlyY[3] = {0, 0, 1};
    upperTie->chooseClockValues(fixed, onlyY);
    EXPECT_EQ(fixed[2], 2.5f);
}

// Oracle: the point chosen for every clock of a random non-empty zone lies in
// the zone.
TEST_F(ZoneBlockTest, ChosenPointsLieInRandomZones)
{
    std::mt19937 random(1234);
    int checked = 0;
    for (int round = 0; round < 600; ++round) {
        const uint32_t d = 2 + random() % 4;
        Block zone(ZoneBlock::create(d, true));
        bool empty = false;
        const int count = random() % 6;
        for (int k = 0; k < count && !empty; ++k) {
            const uint32_t i = random() % d, j = random() % d;
            if (i == j) {
                continue;
            }
            const int32_t bound = static_cast<int32_t>(random() % 13) - 4;
            empty = !zone->constrain(i, j, bound, random() % 2 == 0);
        }
        if (empty) {
            continue;
        }
        float valuation[6] = {0};
        zone->chooseAllClockValues(valuation);
        double point[6] = {0};
        for (uint32_t c = 1; c < d; ++c) {
            point[c] = valuation[c];
        }
        if (!dbmContainsRealPoint(point, zone->getMatrix(), d)) {
            std::ostringstream text;
            zone->printBounds(text);
            for (uint32_t c = 1; c < d; ++c) text << " v" << c << "=" << point[c];
            FAIL() << "round " << round << ": " << text.str();
        }
        ++checked;
    }
    EXPECT_GT(checked, 300);
}

TEST_F(ZoneBlockTest, UpperMinusDifference)
{
    // x <= 5, y < 3, x - y <= 4.
    Block zone = makeZone(3, {{1, 0, 5, false}, {2, 0, 3, true}, {1, 2, 4, false}});
    ASSERT_TRUE(zone);
    // k = 2: x gives 5 - 4 = 1, y gives 3 - 0 = 3.
    EXPECT_EQ(zone->upperMinusDifference(2), 3);
    // k = 1: x gives 5 - 0, y gives 3 - 3 (closure: y - x < 3).
    EXPECT_EQ(zone->upperMinusDifference(1), 5);
    Block unbounded(ZoneBlock::create(3, true));
    EXPECT_EQ(unbounded->upperMinusDifference(1), dbmInfinityConstant);
}

TEST_F(ZoneBlockTest, TextForms)
{
    std::ostringstream one;
    ZoneBlock::printConstraint(one, 1, 2, 7);
    one << ' ';
    ZoneBlock::printConstraint(one, 1, 2, 6);
    EXPECT_EQ(one.str(), "x-y<=3 x-y<3");

    // 1 < x <= 5 and x - y < 2; y and z have no bounds of their own, and
    // closure gives x - z <= 5.
    Block zone = makeZone(4, {{0, 1, -1, true}, {1, 0, 5, false}, {1, 2, 2, true}});
    ASSERT_TRUE(zone);
    std::ostringstream constraints, conjunction, bounds;
    zone->printConstraints(constraints);
    zone->printConjunction(conjunction);
    zone->printBounds(bounds);
    EXPECT_EQ(constraints.str(), "x>1, x<=5, x-y<2, x-z<=5");
    EXPECT_EQ(conjunction.str(), " and x>1 and x<=5 and x<y+2 and x<=z+5");
    EXPECT_EQ(bounds.str(), "x>1,x<=5,y>=0,y<inf,z>=0,z<inf,"
                            "x-y>-inf,x-y<2,x-z>-inf,x-z<=5,y-z>-inf,y-z<inf");

    // Negative differences, and strict lower bounds at 0.
    Block other = makeZone(3, {{0, 1, 0, true}, {1, 2, -3, false}});
    ASSERT_TRUE(other);
    std::ostringstream c2, j2;
    other->printConstraints(c2);
    other->printConjunction(j2);
    EXPECT_EQ(c2.str(), "x>0, y>3, x-y<=-3");
    EXPECT_EQ(j2.str(), " and y>3 and x<=y-3");
}

}  // namespace

}  // namespace zone_block_test
