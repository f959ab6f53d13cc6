#include "base/pages.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace {

// Mapped tables read as zero everywhere, take writes, and an empty request
// still gives a block that can be handed back.
TEST(ZeroedPages, ReadZeroTakeWritesAndGoBack)
{
    for (std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(1000), std::size_t(1) << 22}) {
        base::ZeroedPages<uint32_t> words = base::zeroedPages<uint32_t>(n);
        ASSERT_NE(words, nullptr) << n;
        for (std::size_t i = 0; i < n; i += 997) {
            EXPECT_EQ(words[i], 0u) << n << " at " << i;
            words[i] = uint32_t(i) + 1;
        }
        for (std::size_t i = 0; i < n; i += 997) EXPECT_EQ(words[i], uint32_t(i) + 1);
    }
}

}  // namespace
