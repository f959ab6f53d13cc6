// Terminal colour sequences (ANSI escape codes).
//
// The debugging printers mark differences and nibble groups with them and the
// fatal-error messages are written in bold red; every writer takes the
// sequences from here so that each is spelt once.
#ifndef KELVOR_BASE_COLOURS_H
#define KELVOR_BASE_COLOURS_H

namespace base {

inline constexpr char kColourReset[] = "\033[0;0m";
inline constexpr char kColourBlue[] = "\033[0;34m";
inline constexpr char kColourRed[] = "\033[0;31m";
inline constexpr char kColourBoldRed[] = "\033[1;31m";

}  // namespace base

#endif
