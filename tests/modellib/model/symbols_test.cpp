/*
 * Tests for integer ranges, frames and symbols. range_t covers intersection, join, size in
 * unsigned 32-bit arithmetic and membership. frame_t covers how duplicate names move the name
 * index, lookup through parent frames, copying one frame's symbols into another and symbols that
 * outlive their frame. symbol_t ordering follows creation order.
 */
#include "modellib/model/symbols.h"

#include <gtest/gtest.h>

#include <limits>

using namespace ZEVO;

namespace {
const int32_t minInt = std::numeric_limits<int32_t>::min();
const int32_t maxInt = std::numeric_limits<int32_t>::max();
}

TEST(Range, Operations)
{
    struct Case {
        range_t a, b;
        range_t intersection, join;
        const char* why;
    } cases[] = {
        {{0, 5}, {3, 9}, {3, 5}, {0, 9}, "overlapping"},
        {{0, 2},
         {5, 9},
         {5, 2},
         {0, 9},
         "disjoint: the intersection is empty but keeps its bounds"},
        {range_t(),
         {3, 4},
         range_t(),
         {3, 4},
         "the empty range absorbs an intersection and is neutral to a join"},
        {{1, 1}, range_t(1), {1, 1}, {1, 1}, "one value"},
    };
    for (const Case& c : cases) {
        // Intersection takes the larger lower and the smaller upper bound, join the opposite, so
        // disjoint {0,2} and {5,9} give {5,2} and {0,9}.
        EXPECT_TRUE(c.a.intersect(c.b) == c.intersection) << c.why;
        EXPECT_TRUE(c.a.join(c.b) == c.join) << c.why;
    }
    EXPECT_TRUE(range_t(0, 2).intersect(range_t(5, 9)).isEmpty());
}

TEST(Range, SizeEmptinessAndMembership)
{
    struct Case {
        range_t range;
        uint32_t size;
        bool empty;
    } cases[] = {
        {range_t(), 0, true},
        {{5, 2}, 0, true},
        {{-3, 3}, 7, false},
        {{4, 4}, 1, false},
        {{minInt, maxInt}, 0, false},  // 2^32 wraps in 32-bit unsigned arithmetic
        {{0, maxInt}, 2147483648u, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.range.size(), c.size) << c.range.lower << ".." << c.range.upper;
        EXPECT_EQ(c.range.isEmpty(), c.empty) << c.range.lower << ".." << c.range.upper;
    }
    range_t r(-2, 6);
    EXPECT_TRUE(r.contains(-2) && r.contains(6) && r.contains(0));
    EXPECT_FALSE(r.contains(-3) || r.contains(7));
    // Both ranges are empty but unequal because their bounds differ.
    EXPECT_FALSE(range_t(3, 1) == range_t(2, 1));  // empty ranges compare by bounds
    // The test expects true only when this lower bound is not above the other's: 1 <= 1 holds, 2
    // <= 1 does not.
    EXPECT_TRUE(range_t(1, 9).lowerNotAbove(range_t(1, 2)));
    EXPECT_FALSE(range_t(2, 9).lowerNotAbove(range_t(1, 2)));
}

TEST(Frame, DuplicatesAreKeptAndTheIndexMoves)
{
    frame_t frame = frame_t::createFrame();
    type_t intType = type_t::createPrimitive(INT);
    symbol_t first = frame.addSymbol("x", intType);
    symbol_t second = frame.addSymbol("x", type_t::createPrimitive(BOOL));
    symbol_t anonymous = frame.addSymbol("", intType);
    EXPECT_EQ(frame.getSize(), 3u);
    // Both x symbols stay, and the name now maps to the newer one at index 1; an empty name is
    // never indexed, so it gives -1.
    EXPECT_EQ(frame.getIndexOf("x"), 1);
    EXPECT_EQ(frame.getIndexOf(""), -1);
    EXPECT_TRUE(frame[0] == first);
    EXPECT_TRUE(frame[2] == anonymous);
    symbol_t found;
    EXPECT_TRUE(frame.resolve("x", found));
    EXPECT_TRUE(found == second);
    EXPECT_TRUE(first.getFrame() == frame);
}

TEST(Frame, ResolveThroughParentsNeverThrows)
{
    frame_t root = frame_t::createFrame();
    frame_t sub = frame_t::createSubFrame(root);
    frame_t subsub = frame_t::createSubFrame(sub);
    symbol_t outer = root.addSymbol("n", type_t());
    symbol_t hidden = root.addSymbol("h", type_t());
    symbol_t inner = sub.addSymbol("h", type_t());

    symbol_t found;
    EXPECT_TRUE(subsub.resolve("n", found));
    EXPECT_TRUE(found == outer);
    // resolve searches parent frames while getIndexOf only looks in its own frame, so n resolves
    // from subsub yet has index -1 there.
    EXPECT_EQ(subsub.getIndexOf("n"), -1);
    EXPECT_TRUE(subsub.resolve("h", found));
    // The nearest frame wins: sub's h hides root's h from subsub, while root still finds its own.
    EXPECT_TRUE(found == inner);
    EXPECT_TRUE(root.resolve("h", found));
    EXPECT_TRUE(found == hidden);

    symbol_t untouched = outer;
    EXPECT_FALSE(subsub.resolve("missing", untouched));
    // A failed lookup returns false and leaves the out-parameter unchanged.
    EXPECT_TRUE(untouched == outer);

    EXPECT_FALSE(root.hasParent());
    EXPECT_TRUE(sub.hasParent());
    // A root frame has no parent, so getParent throws NoParentException instead of returning an
    // empty frame.
    EXPECT_THROW(root.getParent(), NoParentException);
    EXPECT_TRUE(subsub.getParent() == sub);
}

TEST(Frame, AddAndAddFrameShareSymbols)
{
    frame_t a = frame_t::createFrame();
    symbol_t p = a.addSymbol("p", type_t());
    symbol_t q = a.addSymbol("q", type_t());
    frame_t b = frame_t::createFrame();
    b.addSymbol("q", type_t());
    b.addFrame(a);
    EXPECT_EQ(b.getSize(), 3u);
    // a's p and q are appended after b's own q, and the index of q moves to the appended copy at
    // 2.
    EXPECT_EQ(b.getIndexOf("q"), 2);
    EXPECT_TRUE(b[1] == p);
    EXPECT_TRUE(p.getFrame() == a);  // a symbol keeps its first frame
    // A frame added to itself doubles once and stops.
    a.addFrame(a);
    // Copying a into itself appends only the two symbols present at the start, so a grows from 2
    // to 4 and does not keep growing.
    EXPECT_EQ(a.getSize(), 4u);
    EXPECT_TRUE(a[3] == q);
}

TEST(Frame, ReleasingAFrameKeepsSymbolsHeldElsewhere)
{
    symbol_t survivor;
    {
        frame_t frame = frame_t::createFrame();
        frame.addSymbol("gone", type_t::createPrimitive(INT));
        // The symbol stays usable after its frame is gone; its type can still be replaced through
        // setType.
        survivor = frame.addSymbol("kept", type_t::createPrimitive(CLOCK));
    }
    EXPECT_EQ(survivor.getName(), "kept");
    EXPECT_EQ(survivor.getType().getKind(), CLOCK);
    survivor.setType(type_t::createPrefix(survivor.getType(), URGENT));
    EXPECT_EQ(survivor.getType().toString(), "(urgent (clock))");
}

TEST(Symbol, OrderFollowsCreationNotAddress)
{
    frame_t frame = frame_t::createFrame();
    std::vector<symbol_t> symbols;
    for (int i = 0; i < 50; i++) {
        symbols.push_back(frame.addSymbol("s" + std::to_string(i), type_t()));
    }
    for (size_t i = 0; i + 1 < symbols.size(); i++) {
        // 50 symbols give enough pairs to show the order follows creation, not address.
        EXPECT_TRUE(symbols[i] < symbols[i + 1]);
        EXPECT_FALSE(symbols[i + 1] < symbols[i]);
    }
    // A default symbol_t sorts before any created one, and no symbol is less than itself.
    EXPECT_TRUE(symbol_t() < symbols[0]);
    EXPECT_FALSE(symbols[0] < symbols[0]);
}
