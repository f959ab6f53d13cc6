#include "base/pages.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace {

// Mapped tables read as zero everywhere, take writes, and an empty request
// still gives a block that can be handed back.
TEST(ZeroedPages, ReadZeroTakeWritesAndGoBack)
{
    for (std::size_t n :
         {std::size_t(0), std::size_t(1), std::size_t(1000), std::size_t(1) << 22}) {
        base::ZeroedPages<uint32_t> words = base::zeroedPages<uint32_t>(n);
        ASSERT_NE(words, nullptr) << n;
        for (std::size_t i = 0; i < n; i += 997) {
            EXPECT_EQ(words[i], 0u) << n << " at " << i;
            words[i] = uint32_t(i) + 1;
        }
        for (std::size_t i = 0; i < n; i += 997) EXPECT_EQ(words[i], uint32_t(i) + 1);
    }
}

// Blocks for huge pages: aligned to 2 MiB, whole pages, zero everywhere
// (the plain start as well as the rest), writable, and handed back whole.
TEST(ZeroedPages, HugeBlocksAreAlignedWholePagesOfZeros)
{
    const std::size_t huge = base::kHugePageBytes;
    EXPECT_EQ(base::hugeMappingBytes(1), huge);
    EXPECT_EQ(base::hugeMappingBytes(huge), huge);
    EXPECT_EQ(base::hugeMappingBytes(huge + 1), 2 * huge);
    for (std::size_t bytes : {std::size_t(0), std::size_t(4096), huge, 3 * huge + 4}) {
        for (std::size_t small : {std::size_t(0), huge}) {
            auto* words = static_cast<uint32_t*>(base::mapHugeZeroed(bytes, small));
            ASSERT_NE(words, nullptr) << bytes;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(words) % huge, 0u) << bytes;
            const std::size_t n = base::hugeMappingBytes(bytes == 0 ? 1 : bytes) / 4;
            for (std::size_t i = 0; i < n; i += 4093) {
                EXPECT_EQ(words[i], 0u) << bytes << " at " << i;
                words[i] = uint32_t(i) + 1;
            }
            EXPECT_EQ(words[n - 1], 0u);
            words[n - 1] = 7;
            for (std::size_t i = 0; i < n; i += 4093) EXPECT_EQ(words[i], uint32_t(i) + 1);
            base::PageMapping{base::hugeMappingBytes(bytes)}(words);
        }
    }
}

}  // namespace
