// Source positions of the model library.
//
// A model arrives as many small texts (declarations, parameter lists, labels),
// each parsed on its own. All of them are placed in one running character
// count that only grows, so a span `position_t` of two running positions
// names a piece of text anywhere in the model; (0, -1) means "no place in the
// source". `Positions` maps a running position back to its text: it is a
// table of entries, one per text begun and per line ended, in nondecreasing
// order of their running position. The entry that holds a position p is the
// last entry at or before p (the first entry when p lies before all of them);
// positions are compared as unsigned numbers, so the end -1 of the default
// span is held by the last entry. An `error_t` copies the two entries that hold
// its span, so it can be printed without the table.
#ifndef MODELLIB_MODEL_POSITION_H
#define MODELLIB_MODEL_POSITION_H

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace ZEVO {
// A source span: `start` is the first character, `end` just past the last.
struct position_t {
    int32_t start;
    int32_t end;

    position_t() : start(0), end(-1) {}
    position_t(int32_t start, int32_t end) : start(start), end(end) {}
};

class Positions {
public:
    // One entry: the running position where it begins, that point's
    // offset from the start of its own text, the line number within the
    // text (the first line being 1) and the text's element path or file
    // name (empty when it has none).
    struct line_t {
        uint32_t position;
        int32_t offset;
        int32_t line;
        std::string path;
    };

    // Appends an entry. Throws std::logic_error "Positions must be
    // monotonically increasing" (table unchanged) when `position` is below
    // the last entry's; an equal position is accepted.
    void add(uint32_t position, int32_t offset, int32_t line, std::string path);

    // The entry that holds `position` (see above). Throws std::logic_error
    // "No positions have been added" on an empty table.
    const line_t& find(uint32_t position) const;

    // The binary search behind find over entries [low, high); expects
    // low < high <= size. With equal positions the last of them wins.
    const line_t& findBetween(uint32_t position, size_t low, size_t high) const;

    // Writes every entry to standard output, one per line:
    // "position offset line path".
    void dump() const;

    size_t size() const { return elements.size(); }
    const line_t& operator[](size_t i) const { return elements[i]; }

    // The running count of the table's model: the running position just
    // past the last character read for it (0 before its first text). The
    // readers continue it with every text of the model, its properties
    // included, so the model's positions never run back, whatever other
    // models are read meanwhile.
    uint32_t& runningPosition() { return running; }

private:
    std::vector<line_t> elements;
    uint32_t running = 0;
};

// One error or warning: the table entries that hold the span's start and
// end, the span itself and the message.
struct error_t {
    Positions::line_t start;
    Positions::line_t end;
    position_t span;
    std::string message;
};

// Writes: message [" in " path] " at line " L " column " C " to line " L
// " column " C, columns counted from 0 within the entry holding the point.
// Only the start entry's path is written.
std::ostream& operator<<(std::ostream& out, const error_t& error);
}

#endif
