// The handle space: handles name words across regions, leave their tag bits
// free, never come out 0, and run out with std::bad_alloc instead of
// wrapping around.
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "storage/handles.h"

using storage::Handle;
using storage::HandleSpace;

namespace {

// A word address inside region key (never dereferenced).
uint32_t* wordAt(uintptr_t key, uintptr_t wordOffset)
{
    return reinterpret_cast<uint32_t*>(key * HandleSpace::kRegionBytes + 4 * wordOffset);
}

TEST(HandleSpace, RoundTripsAndTagBitsAcrossRegions)
{
    for (unsigned tagBits : {0u, 1u, 2u}) {
        SCOPED_TRACE(tagBits);
        HandleSpace space(tagBits);
        std::vector<uint32_t*> words;
        // The first and last word of regions far apart in the address space,
        // in an order that revisits earlier regions.
        for (uintptr_t key : {uintptr_t(0x12345), uintptr_t(7), uintptr_t(0x12345),
                              uintptr_t(0x7fffffffff), uintptr_t(8)}) {
            words.push_back(wordAt(key, 0));
            words.push_back(wordAt(key, (1u << HandleSpace::kRegionWordBits) - 1));
        }
        std::vector<Handle> handles;
        for (uint32_t* word : words) {
            Handle h = space.toHandle(word);
            EXPECT_NE(h, 0u);
            EXPECT_EQ(h & ((1u << tagBits) - 1), 0u);
            handles.push_back(h);
        }
        EXPECT_EQ(space.regionCount(), 4u);
        for (std::size_t i = 0; i < words.size(); ++i) {
            EXPECT_EQ(space.toPointer(handles[i]), words[i]) << i;
        }
        EXPECT_EQ(handles[0], handles[4]) << "a word has one handle";
    }
}

TEST(HandleSpace, RunsOutWithBadAlloc)
{
    HandleSpace space(2);
    ASSERT_EQ(space.regionLimit(), 4095u);
    Handle last = 0;
    for (uintptr_t key = 1; key <= space.regionLimit(); ++key)
        last = space.toHandle(wordAt(key, 5));
    EXPECT_EQ(last, (0xfffu << 20) | (5u << 2));
    EXPECT_EQ(space.toPointer(last), wordAt(4095, 5));
    EXPECT_THROW(space.toHandle(wordAt(100000, 0)), std::bad_alloc);
    // Regions already numbered stay usable.
    EXPECT_EQ(space.toHandle(wordAt(3, 9)), (3u << 20) | (9u << 2));
}

}  // namespace
