// The block of option values a model checker is made with.
//
// The server keeps one ServerOptions for the whole process and hands its
// address to every new ModelChecker, which copies it: a model checker never
// sees a later change (the server drops it on every change instead). Five
// fields are set by option lines; the passed-list size, the silent-off byte
// and the normalisation mode keep their initial values.
#ifndef KELVOR_CHECKER_SERVER_OPTIONS_H
#define KELVOR_CHECKER_SERVER_OPTIONS_H

#include <cstdint>

struct ServerOptions {
    // 0 DBM, 1 compact data structure, 2 under-approximation (bit-state
    // hashing), 3 over-approximation (convex hull).
    int32_t representation = 1;
    // 0 breadth first, 1 depth first, 2 random depth first.
    int32_t order = 0;
    // Diagnostic trace: 0 none, 1 some, 2 shortest, 3 fastest.
    int32_t trace = 0;
    // State-space reduction: 0 none, 1 conservative, 2 aggressive.
    int32_t reduction = 1;
    // Size parameter of the bit-state passed lists.
    int32_t passedListSize = 134217728;
    // Reuse explored states between checks.
    uint8_t reuse = 0;
    // Progress reporting wanted (SILENT is published as its negation).
    uint8_t silentOff = 0;
    // 0 chooses the normalisation stage automatically, 1 to 4 force one.
    int32_t normalisationMode = 0;
};

#endif
