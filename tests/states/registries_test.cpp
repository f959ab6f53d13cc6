#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "states/errors.h"
#include "states/registries.h"
#include "states/zone_block.h"

namespace {

class Registries : public ::testing::Test {
protected:
    void SetUp() override
    {
        ChannelInfo::clear();
        ClockInfo::clear();
    }
    void TearDown() override
    {
        ChannelInfo::clear();
        ClockInfo::clear();
    }
};

TEST_F(Registries, ChannelNumbersAndUrgentCount)
{
    struct Case {
        bool urgent;
        bool broadcast;
        const char* name;
        int32_t expectedNumber;
        uint32_t expectedUrgentCount;
    };
    const Case cases[] = {
        {false, false, "a", 1, 0},
        {true, false, "b", 2, 1},   // urgent binary
        {true, true, "P.c", 3, 2},  // urgent broadcast counts the same
        {false, true, "d", 4, 2},   // not urgent: unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChannelInfo::add(c.urgent, c.broadcast, c.name, 7), c.expectedNumber);
        EXPECT_EQ(ChannelInfo::urgentCount, c.expectedUrgentCount);
        const ChannelInfo::Entry& entry = ChannelInfo::channels.back();
        EXPECT_EQ(entry.number, c.expectedNumber);
        EXPECT_EQ(entry.urgent, c.urgent);
        EXPECT_EQ(entry.broadcast, c.broadcast);
        EXPECT_EQ(entry.name, c.name);
        EXPECT_EQ(entry.priority, 7);
    }
    ChannelInfo::clear();
    EXPECT_EQ(ChannelInfo::urgentCount, 0u);
    EXPECT_EQ(ChannelInfo::add(false, false, "e", 0), 1);
}

TEST_F(Registries, ClockIndicesStartAtZeroAfterClear)
{
    EXPECT_EQ(ClockInfo::add("t(0)"), 0);
    EXPECT_EQ(ClockInfo::add("x"), 1);
    ClockInfo::clear();
    ClockInfo::clear();  // harmless
    EXPECT_EQ(ClockInfo::add("y"), 0);
    EXPECT_EQ(ClockInfo::clocks[0].index, 0);
    EXPECT_EQ(ClockInfo::clocks[0].name, "y");
}

TEST_F(Registries, PrintForms)
{
    ChannelInfo::add(true, false, "a", 0);
    ChannelInfo::add(false, false, "b", 0);
    std::ostringstream channels;
    ChannelInfo::print(channels);
    EXPECT_EQ(channels.str(), "Number of channels: 2\n  a (true, 1)\n  b (false, 2)\n  ");

    ClockInfo::add("x");
    ClockInfo::add("y");
    std::ostringstream clocks;
    ClockInfo::print(clocks);
    EXPECT_EQ(clocks.str(), "ClockInfo:\n  Clock #0  x (0)\n  Clock #1  y (1)\n");

    ChannelInfo::clear();
    ClockInfo::clear();
    EXPECT_TRUE(ChannelInfo::channels.empty());
    EXPECT_TRUE(ClockInfo::clocks.empty());
}

// A zone holds at most 255 clocks, the reference clock included. The clock
// that would exceed it (a model clock or the hidden clock of fastest traces
// alike) is refused when it is registered, so no zone is ever made with a
// dimension it would have to cut.
TEST_F(Registries, ClockBeyondZoneCapacityIsRefused)
{
    for (uint32_t k = 0; k < ZoneBlock::maxDimension; ++k) {
        ASSERT_EQ(ClockInfo::add("c" + std::to_string(k)), static_cast<int32_t>(k));
    }
    try {
        ClockInfo::add("#tau");
        FAIL() << "the 256th clock was accepted";
    } catch (const RuntimeError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot handle systems with more than 254 clocks besides the reference clock");
    }
    EXPECT_EQ(ClockInfo::clocks.size(), ZoneBlock::maxDimension);

    // The largest dimension makes a zone; one more is refused before any
    // memory is written.
    ZoneBlock* block = ZoneBlock::create(ZoneBlock::maxDimension, true);
    EXPECT_EQ(block->getDimension(), ZoneBlock::maxDimension);
    EXPECT_EQ(block->get(254, 0), dbmInfinity);
    ZoneBlock::destroy(block);
    EXPECT_THROW(ZoneBlock::create(256, true), RuntimeError);
    EXPECT_THROW(ZoneBlock::create(512, true), RuntimeError);  // low 8 bits are 0
}

}  // namespace
