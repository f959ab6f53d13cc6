// The command loop run in-process on captured standard input and output: its
// answers, its exit status and how much of the input it has read when it
// stops.
#include "server/commands.h"

#include <gtest/gtest.h>

#include <iostream>
#include <iterator>
#include <sstream>
#include <streambuf>
#include <string>

namespace {

// An output buffer whose every write and flush fails, like standard output
// whose reader has gone.
class FailingBuffer : public std::streambuf {
protected:
    int_type overflow(int_type) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
    int sync() override { return -1; }
};

struct LoopRun {
    int status;
    std::string output;
    std::string unread;  // what the loop left of the input
};

// Runs serve() on `input`, writing to `output` (a capture when null).
LoopRun runLoop(const std::string& input, std::streambuf* output = nullptr)
{
    std::istringstream in(input);
    std::ostringstream captured;
    std::streambuf* savedIn = std::cin.rdbuf(in.rdbuf());
    std::streambuf* savedOut = std::cout.rdbuf(output ? output : captured.rdbuf());
    LoopRun run;
    run.status = server::serve();
    std::cin.rdbuf(savedIn);
    std::cout.rdbuf(savedOut);
    std::cin.clear();
    std::cout.clear();
    in.clear();
    run.output = captured.str();
    run.unread.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return run;
}

const std::string versionAnswer =
    "ok\nKELVOR version 3..6 Beta 2 (rev.. 1691), Mar 2006 -- server...\n";

TEST(CommandLoop, EndsAtQuitAndAtTheEndOfInput)
{
    const struct {
        const char* why;
        std::string input;
        int status;
        std::string output;
        std::string unread;
    } cases[] = {
        {"end of input", "", 0, "", ""},
        {"empty lines only", "\n\n\n", 0, "", ""},
        {"quit leaves the rest unread", "quit\nversion\n", 0, "", "version\n"},
        {"answers until quit", "version\nquit\nversion\n", 0, versionAnswer, "version\n"},
        {"last line without line end", "version", 0, versionAnswer, ""},
        {"unknown word", "hello\n", 0, "error\nhello: Unknown command\n.\n", ""},
        {"a NUL byte is echoed with what follows it", std::string("a\0b\n", 4), 0,
         std::string("error\na\0b: Unknown command\n.\n", 29), ""},
        {"an over-long line is cut at 18 characters", "0123456789abcdefghijk\nquit\n", 0,
         "error\n0123456789abcdefgh: Unknown command\n.\n", ""},
    };
    for (const auto& c : cases) {
        LoopRun run = runLoop(c.input);
        EXPECT_EQ(run.status, c.status) << c.why;
        EXPECT_EQ(run.output, c.output) << c.why;
        EXPECT_EQ(run.unread, c.unread) << c.why;
    }
}

// Whatever a command answers, the loop reads what the client sends with it
// (a block, option lines) to its end mark, so that none of it is taken for a
// command line: the next command is answered in step.
TEST(CommandLoop, ReadsEachCommandsTextThrough)
{
    const struct {
        const char* why;
        std::string input;
    } cases[] = {
        {"option lines up to the mark", "setOptions\norder 1\n.x\n..\n.\n"},
        {"an option mark with a carriage return", "setOptions\na\r\n.\r\n"},
        {"an over-long option line", "setOptions\n" + std::string(100000, 'o') + "\n.\n"},
        {"a property block", "modelCheck\nE<> x\n.\n"},
        {"a long model block", "newXMLSystem2\n" + std::string(100000, 'm') + "\n.\n"},
        {"a model block of dot lines", "newXMLSystem2\n.\n..\n.\n"},
    };
    for (const auto& c : cases) {
        LoopRun run = runLoop(c.input + "version\n");
        EXPECT_EQ(run.status, 0) << c.why;
        ASSERT_GE(run.output.size(), versionAnswer.size()) << c.why;
        EXPECT_EQ(run.output.substr(run.output.size() - versionAnswer.size()), versionAnswer)
            << c.why << ": " << run.output;
        EXPECT_EQ(run.unread, "") << c.why;
    }
}

TEST(CommandLoop, StopsReadingWhenAnAnswerCannotBeWritten)
{
    const struct {
        const char* why;
        std::string input;
        std::string unread;
    } cases[] = {
        {"a successful answer", "version\nversion\nversion\n", "version\nversion\n"},
        {"an error answer", "hello\nversion\n", "version\n"},
        {"after empty lines", "\n\nversion\nquit\n", "quit\n"},
    };
    for (const auto& c : cases) {
        FailingBuffer failing;
        LoopRun run = runLoop(c.input, &failing);
        EXPECT_EQ(run.status, server::outputFailedStatus) << c.why;
        EXPECT_NE(run.status, 0) << c.why;
        EXPECT_EQ(run.unread, c.unread) << c.why;
    }
}

}  // namespace
