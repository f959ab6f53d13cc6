// Framing of the line protocol: blocks in and out, the list writer, the error
// classes and the command table.
#include "server/protocol.h"
#include "server/commands.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

// One row of the readBlock table; complete is what readBlock should return, which is true only
// when a "." line alone ended the block.
struct BlockCase {
    const char* name;
    std::string input;
    bool complete;
    std::string text;  // what reaches the destination, also when the mark is missing
    std::string rest;  // what is left of the input afterwards
};

TEST(ReadBlock, Cases)
{
    // A block ends only at a line holding a single dot. A dot that starts a longer line, or a
    // doubled dot, passes through unchanged. After the mark, reading stops, so the first row
    // leaves "next\n" unread.
    const BlockCase cases[] = {
        {"one line", "abc\n.\nnext\n", true, "abc\n", "next\n"},
        {"two lines", "a\nb\n.\n", true, "a\nb\n", ""},
        {"leading dot line is content", ".\nx\n.\n", true, ".\nx\n", ""},
        {"carriage returns dropped", "a\r\nb\r\n.\r\nrest", true, "a\nb\n", "rest"},
        {"doubled dots kept", "a..b\n.\n", true, "a..b\n", ""},
        {"dot inside a line", "x\n.y\n.\n", true, "x\n.y\n", ""},
        // Without the mark, the window's characters before the end of input
        // have reached the destination: all but the last two read.
        {"input ends before the mark", "abc\n", false, "ab", ""},
        {"empty input", "", false, "", ""},
        {"shorter than the window", "a\n", false, "", ""},
        {"end mark without final line end", "abc\n.", false, "abc", ""},
        {"carriage returns dropped before the end", "a\r\nb\r\nc", false, "a\nb", ""},
        {"a dot line first, then the end", ".\n", false, "", ""},
    };
    for (const BlockCase& c : cases) {
        std::istringstream in(c.input);
        std::ostringstream out;
        // readBlock copies the block to out while it consumes in, and its return value says
        // whether the end mark was reached.
        bool complete = server::readBlock(out, in);
        EXPECT_EQ(complete, c.complete) << c.name;
        EXPECT_EQ(out.str(), c.text) << c.name;
        in.clear();
        // Reads whatever is left in the stream buffer, so rest shows exactly how far readBlock
        // consumed the input.
        std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(rest, c.rest) << c.name;
    }
}

// writeBlock doubles every dot and then appends ".\n". The mark follows the text directly when the
// text lacks a final line end: "a.b" becomes "a..b.\n", and "server." ends in three dots.
TEST(WriteBlock, DoublesEveryDot)
{
    const std::pair<std::string, std::string> cases[] = {
        {"a.b", "a..b.\n"},
        {"x\n", "x\n.\n"},
        {"", ".\n"},
        {".\n", "..\n.\n"},
        {"3.6 -- server.", "3..6 -- server...\n"},
    };
    for (const auto& [text, wire] : cases) {
        std::ostringstream out;
        server::writeBlock(text, out);
        EXPECT_EQ(out.str(), wire) << text;
    }
}

// Only dot-free texts can round-trip, since readBlock keeps doubled dots as they are. "x\n" is
// written as "x\n.\n", and readBlock returns "x\n".
TEST(WriteBlock, RoundTripsThroughReadBlockForTextsWithoutDots)
{
    const std::string text = "line one\nline two\n";
    std::ostringstream wire;
    server::writeBlock(text, wire);
    std::istringstream in(wire.str());
    std::ostringstream back;
    ASSERT_TRUE(server::readBlock(back, in));
    EXPECT_EQ(back.str(), text);
}

// Each item is followed by one blank. An empty list writes only the mark line.
TEST(WriteList, BlankAfterEachItemThenDot)
{
    std::ostringstream two;
    server::writeList({"a", "b"}, two);
    EXPECT_EQ(two.str(), "a b .\n");
    std::ostringstream none;
    server::writeList({}, none);
    EXPECT_EQ(none.str(), ".\n");
}

// ProtocolError formats printf-style before it cuts the message to 255 characters. InputError
// takes its argument as plain text and cuts it the same way.
TEST(Errors, MessagesAreCutAt255Characters)
{
    const std::string longText(400, 'x');
    server::ProtocolError protocol("%s: Unknown command", longText.c_str());
    EXPECT_EQ(std::string(protocol.what()), std::string(255, 'x'));
    server::InputError input(longText.c_str());
    EXPECT_EQ(std::string(input.what()), std::string(255, 'x'));

    server::ProtocolError formatted("%s: Unknown command", "quit ");
    EXPECT_STREQ(formatted.what(), "quit : Unknown command");
    server::InputError plain("syntax error %s %d");  // taken as text, not as a format
    EXPECT_STREQ(plain.what(), "syntax error %s %d");

    EXPECT_EQ(protocol.text(), std::string(255, 'x'));
    EXPECT_EQ(formatted.text(), "quit : Unknown command");
    // Four bytes with a NUL inside. The verbatim constructor keeps all of them in text(), but
    // what() is a C string and stops at the NUL, giving "a".
    const std::string withNul("a\0%s", 4);
    server::ProtocolError verbatim(server::ProtocolError::verbatim, withNul);
    EXPECT_EQ(verbatim.text(), withNul);
    EXPECT_STREQ(verbatim.what(), "a");
    // The verbatim form is cut at 255 characters too.
    server::ProtocolError longVerbatim(server::ProtocolError::verbatim, longText);
    EXPECT_EQ(longVerbatim.text(), std::string(255, 'x'));
}

// Numbers 0 to 6 and 8 are looked up; 7 belongs to none of the listed words.
TEST(LookupCommand, FindsExactlyTheEightWords)
{
    const std::pair<const char*, int> words[] = {
        {"newXMLSystem2", 0}, {"getInitialState", 1}, {"getTransitions", 2},
        {"modelCheck", 3},    {"setOptions", 4},      {"quit", 5},
        {"version", 6},       {"getOptionsInfo", 8},
    };
    for (const auto& [word, number] : words) {
        const server::Command* command = server::lookupCommand(word, std::string(word).size());
        ASSERT_NE(command, nullptr) << word;
        EXPECT_EQ(command->number, number) << word;
        EXPECT_STREQ(command->word, word);
        // Only quit, number 5, has no handler.
        EXPECT_EQ(command->handler == nullptr, number == 5) << word;
    }
    // Matching is exact over the given length. Prefixes, case changes, a trailing blank or
    // carriage return, extensions, and a word as long as "getOptionsInfo" all miss.
    const char* misses[] = {"",
                            "q",
                            "qui",
                            "Quit",
                            "quit ",
                            "quit\r",
                            "quiet",
                            "versio",
                            "versions",
                            "modelcheck",
                            "getTransition",
                            "getOptionsInfoX",
                            "xxxxXxxxxxxxxx",
                            "getInitialStateX"};
    for (const char* word : misses) {
        EXPECT_EQ(server::lookupCommand(word, std::string(word).size()), nullptr) << word;
    }
}

}  // namespace

namespace {

// Runs a handler through the loop's error answers with standard output captured.
std::string answerOf(server::Handler handler)
{
    std::ostringstream captured;
    std::streambuf* saved = std::cout.rdbuf(captured.rdbuf());
    server::runHandler(handler);
    std::cout.rdbuf(saved);
    return captured.str();
}

TEST(RunHandler, AnswersEachFailureKind)
{
    // Each answered failure is the line "error", then the message, then a "." line.
    EXPECT_EQ(answerOf([] { throw server::ProtocolError("bad %d.", 7); }), "error\nbad 7.\n.\n");
    EXPECT_EQ(answerOf([] { throw server::InputError("no such x."); }), "error\nno such x.\n.\n");
    // Output the handler wrote before throwing stays in front of the error answer.
    EXPECT_EQ(answerOf([] {
                  std::cout << "ok\n";
                  throw server::ProtocolError("late");
              }),
              "ok\nerror\nlate\n.\n");
    // Only the fixed beginning and end of the out-of-memory answer are checked.
    std::string memory = answerOf([] { throw std::bad_alloc(); });
    EXPECT_EQ(memory.rfind("error\nOut of memory. See \n", 0), 0u) << memory;
    EXPECT_NE(memory.find("\nfor more information.\n.\n"), std::string::npos) << memory;
    // The version line reads as writeBlock output: every dot is doubled and the mark is appended
    // to the line.
    EXPECT_EQ(answerOf(server::version),
              "ok\nKELVOR version 3..6 Beta 2 (rev.. 1691), Mar 2006 -- server...\n");
}

// Exceptions of other types are not answered; they end the process with status 1. EXPECT_EXIT runs
// the call in a child process.
TEST(RunHandlerDeathTest, OtherExceptionsEndTheProcessWithStatusOne)
{
    EXPECT_EXIT(server::runHandler([] { throw std::logic_error("internal"); }),
                testing::ExitedWithCode(1), "");
}

}  // namespace
