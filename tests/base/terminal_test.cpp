// The progress character: written only to a real terminal that is not dumb.
#include "base/terminal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

// A pseudo-terminal: spin writes to the slave side, the test reads the master.
class PseudoTerminal {
public:
    PseudoTerminal()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        // Any failing step leaves slave null, so ok() reports false and the tests skip.
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        int slaveFd = open(ptsname(master), O_RDWR | O_NOCTTY);
        // The slave side is wrapped in a FILE because spin takes a FILE; writing there is writing
        // to a real terminal.
        if (slaveFd >= 0) slave = fdopen(slaveFd, "w");
    }
    ~PseudoTerminal()
    {
        // fclose also closes the descriptor fdopen took over.
        if (slave) std::fclose(slave);
        if (master >= 0) close(master);
    }
    bool ok() const { return slave != nullptr; }

    // Everything written so far (waits briefly for it to arrive).
    std::string drain()
    {
        std::string text;
        pollfd ready = {master, POLLIN, 0};
        // Keeps reading until nothing arrives for 100 ms, since bytes written to the slave need
        // not be readable on the master at once.
        while (poll(&ready, 1, 100) > 0 && (ready.revents & POLLIN)) {
            char chunk[64];
            ssize_t got = read(master, chunk, sizeof chunk);
            // read gives 0 at end and -1 on error; either one stops the loop.
            if (got <= 0) break;
            text.append(chunk, static_cast<std::size_t>(got));
        }
        return text;
    }

    int master = -1;
    std::FILE* slave = nullptr;
};

// Sets TERM for one test and restores it after.
class TermSetting {
public:
    explicit TermSetting(const char* value)
    {
        // The old value is copied before setenv, which may replace the string getenv pointed to.
        const char* old = std::getenv("TERM");
        hadOld = old != nullptr;
        if (hadOld) previous = old;
        setenv("TERM", value, 1);
        // Called after each change of TERM, here and in the destructor, since isDumbTerminal
        // answers from what was read then.
        base::readTerminalEnvironment();
    }
    ~TermSetting()
    {
        if (hadOld) setenv("TERM", previous.c_str(), 1);
        else unsetenv("TERM");
        base::readTerminalEnvironment();
    }

private:
    bool hadOld = false;
    std::string previous;
};

TEST(Spin, RotatesThroughFourCharactersOnATerminal)
{
    TermSetting term("xterm");
    EXPECT_FALSE(base::isDumbTerminal());
    PseudoTerminal terminal;
    if (!terminal.ok()) GTEST_SKIP() << "no pseudo-terminal available";
    for (int i = 0; i < 5; ++i) base::spin(terminal.slave);
    const std::string text = terminal.drain();
    // Five calls give five characters, each followed by a backspace: ten bytes.
    ASSERT_EQ(text.size(), 10u);
    const std::string cycle = "|/-\\";
    // The cycle may start at any of the four characters, so the start is taken from the first byte
    // and the rest must follow on from it, wrapping after four.
    const std::size_t start = cycle.find(text[0]);
    ASSERT_NE(start, std::string::npos);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(text[2 * i], cycle[(start + i) % 4]) << "character " << i;
        EXPECT_EQ(text[2 * i + 1], '\b') << "each followed by a backspace";
    }
}

TEST(Spin, WritesNothingToADumbTerminal)
{
    TermSetting term("dumb");
    EXPECT_TRUE(base::isDumbTerminal());
    PseudoTerminal terminal;
    if (!terminal.ok()) GTEST_SKIP() << "no pseudo-terminal available";
    base::spin(terminal.slave);
    EXPECT_EQ(terminal.drain(), "");
}

TEST(Spin, WritesNothingToAFile)
{
    TermSetting term("xterm");
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    base::spin(file);
    // A temporary file is no terminal, so nothing is written and the position stays at 0.
    EXPECT_EQ(std::ftell(file), 0L);
    std::fclose(file);
}

TEST(Spin, OnlyTheExactWordDumbCounts)
{
    // A near match, another case and the empty value must all count as not dumb.
    for (const char* value : {"dumb-ish", "Dumb", ""}) {
        TermSetting term(value);
        EXPECT_FALSE(base::isDumbTerminal()) << value;
    }
}

}  // namespace
