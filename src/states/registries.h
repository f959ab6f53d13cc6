// Registries of the channels and the clocks of the current model.
//
// Two process-wide tables, empty at start-up: ChannelInfo numbers the
// channels from 1 and keeps for each whether it is urgent or broadcast and its
// priority; ClockInfo numbers the clocks from 0 and keeps their names. Index 0
// of ClockInfo is the reference clock of every zone, and the number of clocks
// is the dimension of every zone. The model checker clears both before a model
// is compiled; the compiler fills them in the order in which it allocates the
// model's channels and clocks, and the model checker may add a hidden clock of
// its own afterwards. Records are never removed one by one.
//
// Elsewhere a channel is named by its number, and a synchronisation by a
// signed code: +n for sending on channel n, -n for receiving, 0 for none.
#ifndef KELVOR_STATES_REGISTRIES_H
#define KELVOR_STATES_REGISTRIES_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

class ChannelInfo {
public:
    struct Entry {
        int32_t number;  // position in the table plus 1
        bool urgent;
        bool broadcast;
        std::string name;  // a channel of a process carries "process." in front
        int32_t priority;  // the default priority until the priority pass sets one

        // name " (" urgent flag as true/false ", " number ")"
        void print(std::ostream& out) const;
    };

    // Record i has number i + 1.
    static inline std::vector<Entry> channels;
    // Urgent channels added since the last clear.
    static inline uint32_t urgentCount = 0;

    // Appends a channel and returns its number.
    static int32_t add(bool urgent, bool broadcast, const std::string& name, int32_t priority);
    static void clear();
    // "Number of channels: " count, then each record, each of the count line
    // and the records followed by "\n  ".
    static void print(std::ostream& out);
};

class ClockInfo {
public:
    struct Entry {
        int32_t index;     // position in the table
        std::string name;  // a clock of a process carries "process." in front

        // name " (" index ")"
        void print(std::ostream& out) const;
    };

    static inline std::vector<Entry> clocks;

    // Appends a clock and returns its index. A zone holds at most
    // ZoneBlock::maxDimension clocks (the reference clock included): the clock
    // that would exceed it is refused with a RuntimeError and not added, so no
    // zone of a dimension it cannot hold is ever made.
    static int32_t add(const std::string& name);
    static void clear();
    // "ClockInfo:" and one line "  Clock #" i "  " record per clock; every
    // line end flushes.
    static void print(std::ostream& out);
};

// Index of the hidden clock "#tau" that the model checker adds for fastest
// traces, -1 when there is none. The state text leaves that clock out.
inline int32_t hiddenClockIndex = -1;

// Empties the process-wide tables a compile fills: the channel and clock
// registries and the integer and meta variable information tables.
void clearModelRegistries();

#endif
