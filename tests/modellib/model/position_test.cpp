/*
 * Tests for the position table and the error text built on it. Entries are added in rising
 * position order, and find maps an offset back to the entry holding it. A printed error_t shows
 * its offsets as line and column, each relative to the entry that holds the offset.
 */
#include "modellib/model/position.h"
#include "modellib/model/exceptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>

using namespace ZEVO;

namespace {
// Returns the what() text of a std::logic_error thrown by the action, or the marker when nothing
// is thrown; other exception types are not caught.
std::string messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::logic_error& e) {
        return e.what();
    }
    return "(no exception)";
}

Positions table1559()
{
    Positions table;
    table.add(1, 0, 1, "a");
    table.add(5, 0, 2, "b");
    table.add(5, 0, 3, "c");
    table.add(9, 0, 4, "d");
    return table;
}
}

TEST(Positions, AddRejectsDecreasingPositionAndKeepsTable)
{
    Positions table = table1559();
    // 4 is below the last position 9, so add throws; the size check shows the refused entry was
    // not kept.
    EXPECT_EQ(messageOf([&] { table.add(4, 0, 5, "e"); }),
              "Positions must be monotonically increasing");
    EXPECT_EQ(table.size(), 4u);
}

TEST(Positions, FindTable)
{
    const Positions table = table1559();
    struct Case {
        int32_t position;
        int line;  // identifies the entry found
        const char* why;
    } cases[] = {
        {0, 1, "before every entry: the first one"},
        {1, 1, "exactly at the first entry"},
        {4, 1, "between first and second"},
        {5, 3, "equal positions: the last of them"},
        {7, 3, "after the equal pair"},
        {9, 4, "exactly at the last"},
        {1000, 4, "beyond the last"},
        {-1, 4, "the default span's end is unsigned: the last entry"},
    };
    for (const Case& c : cases) {
        // The expected result is the last entry whose position is not above the query, with ties
        // going to the later entry. Queries below the first entry still give the first. The cast
        // turns -1 into 0xffffffff.
        EXPECT_EQ(table.find(static_cast<uint32_t>(c.position)).line, c.line) << c.why;
    }
}

TEST(Positions, FindOnEmptyTableThrows)
{
    Positions table;
    EXPECT_EQ(messageOf([&] { table.find(0); }), "No positions have been added");
}

TEST(Positions, SingleEntryHoldsEverything)
{
    Positions table;
    table.add(7, 0, 1, "x");
    // With a single entry, every query gives that entry, whether it lies below, at or above
    // position 7.
    for (uint32_t p : {0u, 6u, 7u, 8u, 0xffffffffu}) {
        EXPECT_EQ(table.find(p).position, 7u) << p;
    }
}

TEST(Positions, ErrorTextForm)
{
    Positions::line_t entry{12, 0, 3, "/nta/declaration"};
    Positions::line_t other{30, 0, 4, "/nta/template"};
    Positions::line_t noPath{12, 0, 3, ""};
    struct Case {
        ZEVO::error_t error;
        const char* expected;
    } cases[] = {
        {{entry, entry, {17, 20}, "Return statement expected"},
         "Return statement expected in /nta/declaration at line 3 column 5 to line 3 column 8"},
        {{noPath, noPath, {17, 20}, "m"}, "m at line 3 column 5 to line 3 column 8"},
        {{entry, other, {12, 33}, "m"},
         "m in /nta/declaration at line 3 column 0 to line 4 column 3"},
        {{noPath, other, {13, 31}, "m"}, "m at line 3 column 1 to line 4 column 1"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        out << c.error;
        EXPECT_EQ(out.str(), c.expected);
    }
}

TEST(TypeException, MessageFromStringOrFormat)
{
    EXPECT_STREQ(TypeException("plain").what(), "plain");
    EXPECT_STREQ(TypeException(std::string("text")).what(), "text");
    EXPECT_STREQ(TypeException(boost::format("Unknown identifier: %1%") % "x").what(),
                 "Unknown identifier: x");
}

TEST(Positions, DumpWritesOneLinePerEntry)
{
    Positions table;
    table.add(0, 0, 1, "/nta/declaration");
    table.add(7, 7, 2, "/nta/declaration");
    table.add(0xfffffffeu, 0, 1, "");
    testing::internal::CaptureStdout();
    table.dump();
    // Each line is position, second field, line and path. 0xfffffffe prints as -2, so the position
    // is written as signed.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "0 0 1 /nta/declaration\n7 7 2 /nta/declaration\n-2 0 1 \n");
}
