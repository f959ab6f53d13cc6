// The fatal-error stop: the exact bytes of its message and its exit status.
#include "base/fatal.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Leaves 64 bytes beyond the longest text, and keeps exactly the length formatFatalError reports,
// so a missing or extra byte shows in the comparison.
std::string messageFor(const char* text)
{
    char buffer[base::kMaxFatalText + 64];
    std::size_t length = base::formatFatalError(text, buffer, sizeof buffer);
    return std::string(buffer, length);
}

TEST(FatalError, MessageBytes)
{
    // Each message is the fixed coloured banner, the text, a colour reset and a newline; the sizes
    // pin the length as well, e.g. an empty text still gives 57 bytes.
    const struct {
        const char* text;
        std::string message;
        std::size_t size;
    } cases[] = {
        {"invalid encoded DBM to read",
         "\x1b[1;31mKELVOR 3.6 Beta 2 (rev. 1691) fatal error: invalid encoded DBM to "
         "read\x1b[0;0m\n",
         84},
        {"invalid encoded DBM to compare with",
         "\x1b[1;31mKELVOR 3.6 Beta 2 (rev. 1691) fatal error: invalid encoded DBM to compare "
         "with\x1b[0;0m\n",
         92},
        {"invalid encoded DBM to compute relation with",
         "\x1b[1;31mKELVOR 3.6 Beta 2 (rev. 1691) fatal error: invalid encoded DBM to compute "
         "relation with\x1b[0;0m\n",
         101},
        {"", "\x1b[1;31mKELVOR 3.6 Beta 2 (rev. 1691) fatal error: \x1b[0;0m\n", 57},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(messageFor(c.text), c.message) << c.text;
        EXPECT_EQ(messageFor(c.text).size(), c.size) << c.text;
    }
}

TEST(FatalError, LongTextIsCutAndTheMessageStillEnds)
{
    // A text three times the limit: the message must hold kMaxFatalText x's followed straight by
    // the reset and newline, and not one x more.
    const std::string text(3 * base::kMaxFatalText, 'x');
    const std::string message = messageFor(text.c_str());
    EXPECT_NE(message.find(std::string(base::kMaxFatalText, 'x') + "\x1b[0;0m\n"),
              std::string::npos);
    EXPECT_EQ(message.find(std::string(base::kMaxFatalText + 1, 'x')), std::string::npos);
}

TEST(FatalError, SmallBufferIsNeverOverrun)
{
    char buffer[16];
    // With 16 bytes the formatter reports 16 and fills the buffer with the first 16 bytes of the
    // banner only.
    EXPECT_EQ(base::formatFatalError("anything", buffer, sizeof buffer), sizeof buffer);
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string("\x1b[1;31mKELVOR 3.", 16));
}

TEST(FatalErrorDeathTest, WritesTheMessageAndExitsWithTheStatus)
{
    // Each death test runs fatalError in a child process; the exit code must equal the status
    // passed in, and the regex for stderr escapes the dots and parentheses of the banner.
    EXPECT_EXIT(base::fatalError("invalid encoded DBM to read", 2), testing::ExitedWithCode(2),
                "KELVOR 3\\.6 Beta 2 \\(rev\\. 1691\\) fatal error: invalid encoded DBM to read");
    EXPECT_EXIT(base::fatalError("x", 7), testing::ExitedWithCode(7), "fatal error: x");
}

}  // namespace
