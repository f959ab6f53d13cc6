/*
 * Keeps a flag for a dumb terminal and a counter for spin. The flag is read from TERM during
 * static initialisation and read again by readTerminalEnvironment. spin cycles through four
 * characters, each followed by a backspace so the next draw overwrites it.
 */
#include "base/terminal.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace base {

namespace {

const char kSpinCharacters[] = "|/-\\";

bool readDumbTerminal()
{
    const char* term = std::getenv("TERM");
    return term != nullptr && std::strcmp(term, "dumb") == 0;
}

// Set before main, like the other start-up flags.
bool dumbTerminal = readDumbTerminal();
unsigned spinCounter = 0;

}  // namespace

bool isDumbTerminal() { return dumbTerminal; }

void readTerminalEnvironment() { dumbTerminal = readDumbTerminal(); }

void spin(std::FILE* file)
{
    if (dumbTerminal || !isatty(fileno(file))) return;
    // spinCounter % 4 picks the character; when the unsigned counter wraps, the cycle stays in
    // step because 2^32 is a multiple of 4.
    std::fprintf(file, "%c\b", kSpinCharacters[spinCounter % 4]);
    ++spinCounter;
    std::fflush(file);
}

}  // namespace base
