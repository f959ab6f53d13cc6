// The short-line reader of option blocks and state texts, and the one scanner
// that skips the rest of a refused request to its end mark.
#include "server/lines.h"

#include <gtest/gtest.h>

#include <iterator>
#include <sstream>
#include <string>

namespace {

std::string rest(std::istream& in)
{
    in.clear();
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(ReadShortLine, KeepsNinetyEightCharactersAndReadsLongerLinesToTheirEnd)
{
    const std::string kept(98, '7');
    const struct {
        const char* why;
        std::string input;
        server::LineRead read;
        std::string line, rest;
    } cases[] = {
        {"a line", "12\nnext", server::LineRead::ok, "12", "next"},
        {"carriage return dropped", "12\r\nnext", server::LineRead::ok, "12", "next"},
        {"last line without a line end", "12", server::LineRead::ok, "12", ""},
        {"empty line", "\nnext", server::LineRead::ok, "", "next"},
        {"98 characters read whole", kept + "\nnext", server::LineRead::ok, kept, "next"},
        {"99 characters: too long, read to its end", kept + "7\nnext", server::LineRead::tooLong,
         kept, "next"},
        {"far too long", kept + std::string(500, '0') + "\n.\n", server::LineRead::tooLong, kept,
         ".\n"},
        {"no line", "", server::LineRead::endOfInput, "", ""},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.input);
        std::string line = "stale";
        EXPECT_EQ(server::readShortLine(in, line), c.read) << c.why;
        EXPECT_EQ(line, c.line) << c.why;
        EXPECT_EQ(rest(in), c.rest) << c.why;
    }
}

// The scanner reports every line end with whether the line was an end mark;
// here it stops at the first end mark (as skipToEndMark does), or at the
// second (as a state text's constraints end at a "." after another ".").
TEST(ScanLines, ReportsEachLineEndAndStopsWhereTheCallerSays)
{
    using server::ScanFrom;
    const struct {
        const char* why;
        std::string input;
        ScanFrom from;
        int marksToStop;
        bool stopped;
        std::string lines;  // one letter a line end: "d" an end mark, "o" another line
        std::string rest;
    } cases[] = {
        {"end mark first", ".\nnext", ScanFrom::lineStart, 1, true, "d", "next"},
        {"lines before the mark", "a\nb\n.\nnext\n", ScanFrom::lineStart, 1, true, "ood", "next\n"},
        {"carriage return after the dot", "a\n.\r\nnext", ScanFrom::lineStart, 1, true, "od",
         "next"},
        {"dots that are no mark", "..\n.x\nx.\n .\n.\r\r\n.\n", ScanFrom::lineStart, 1, true,
         "oooood", ""},
        {"inside a line, its dot is no mark", ".\n.\nnext", ScanFrom::midLine, 1, true, "od",
         "next"},
        {"second mark", "1\n.\n0\n.\nnext", ScanFrom::lineStart, 2, true, "odod", "next"},
        {"input ends first", "a\n.x\n", ScanFrom::lineStart, 1, false, "oo", ""},
        {"a last dot without a line end is not reported", "a\n.", ScanFrom::lineStart, 1, false,
         "o", ""},
        {"empty input", "", ScanFrom::lineStart, 1, false, "", ""},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.input);
        std::string lines;
        int marks = 0;
        bool stopped = server::scanLines(in, c.from, [&](bool dot) {
            lines += dot ? 'd' : 'o';
            marks += dot;
            return marks == c.marksToStop;
        });
        EXPECT_EQ(stopped, c.stopped) << c.why;
        EXPECT_EQ(lines, c.lines) << c.why;
        EXPECT_EQ(rest(in), c.rest) << c.why;
    }
}

TEST(SkipToEndMark, ReadsThroughTheFirstEndMark)
{
    std::istringstream in("order 1\nx" + std::string(300, 'y') + "\n.\nversion\n");
    server::skipToEndMark(in);
    EXPECT_EQ(rest(in), "version\n");
}

}  // namespace
