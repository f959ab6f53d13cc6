// Progress output on a terminal.
//
// base::spin draws a rotating character (| / - \) in place, for long runs
// watched on a terminal. It writes nothing when the environment names a dumb
// terminal (TERM is "dumb", read once before main) or when the handle is not
// a terminal, so redirected output stays clean.
#ifndef KELVOR_BASE_TERMINAL_H
#define KELVOR_BASE_TERMINAL_H

#include <cstdio>

namespace base {

// Whether TERM was "dumb" when the environment was last read.
bool isDumbTerminal();

// Reads TERM again; start-up does this once before main.
void readTerminalEnvironment();

// Writes the next progress character and a backspace to the handle and
// flushes it, unless the terminal is dumb or the handle is no terminal.
void spin(std::FILE* file);

}  // namespace base

#endif
