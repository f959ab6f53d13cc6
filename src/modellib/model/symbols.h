// Symbols, frames and ranges of the model library.
//
// Every declared name is a symbol, every scope a frame; both are one-pointer
// handles on shared, reference-counted nodes, and the null handle stands for
// "no symbol" or "no frame". A symbol node holds its name, its declared type,
// an untyped user-data pointer (not owned: the record the system keeps for the
// declaration) and a pointer, not counted, to the frame it was created in. A
// frame node holds its symbols in declaration order (one count on each), a
// map from each name to the position of the last symbol added under it, and
// a pointer, not counted, to its parent frame. Because neither back pointer
// holds a count, whoever keeps a symbol or frame must keep the enclosing
// frames alive (the system keeps all of a model's frames).
//
// Frames never refuse a name: a second symbol of the same name is appended
// and the index moves to it. Detecting duplicates is the caller's business.
//
// `operator<` on symbols orders nodes by creation, so sets of symbols iterate
// in declaration order, reproducibly from run to run.
//
// `range_t` is a closed interval of 32-bit integers; the empty range is
// (INT32_MAX, INT32_MIN) and any range with upper below lower counts as empty.
#ifndef MODELLIB_MODEL_SYMBOLS_H
#define MODELLIB_MODEL_SYMBOLS_H

#include "modellib/model/counted_handle.h"
#include "modellib/model/type.h"

#include <cstdint>
#include <exception>
#include <limits>
#include <string>

namespace ZEVO {
struct range_t {
    int32_t lower;
    int32_t upper;

    range_t()
        : lower(std::numeric_limits<int32_t>::max()), upper(std::numeric_limits<int32_t>::min())
    {}
    explicit range_t(int32_t value) : lower(value), upper(value) {}
    // Not normalised: lower above upper gives an empty range.
    range_t(int32_t lower, int32_t upper) : lower(lower), upper(upper) {}

    // Compares both bounds: empty ranges with different bounds differ.
    bool operator==(const range_t& other) const
    {
        return lower == other.lower && upper == other.upper;
    }
    bool operator!=(const range_t& other) const { return !(*this == other); }

    range_t intersect(const range_t& other) const;
    // The empty range is neutral.
    range_t join(const range_t& other) const;
    bool contains(int32_t value) const { return lower <= value && value <= upper; }
    bool isEmpty() const { return upper < lower; }
    // 0 when empty, else upper - lower + 1 in 32-bit unsigned arithmetic
    // (so the full range wraps to 0).
    uint32_t size() const;
    bool lowerNotAbove(const range_t& other) const { return lower <= other.lower; }
};

// Thrown by frame_t::getParent on a root frame.
class NoParentException : public std::exception {};

class frame_t;

class symbol_t : public counted_handle<detail::symbol_data> {
public:
    symbol_t() = default;

    bool operator==(const symbol_t& other) const { return data == other.data; }
    bool operator!=(const symbol_t& other) const { return data != other.data; }
    // Creation order of the nodes; the null handle comes first.
    bool operator<(const symbol_t& other) const;

    // All accessors require a non-null handle.
    frame_t getFrame() const;
    type_t getType() const;
    void setType(type_t type);
    // The record is not part of the handle: a const handle still leads
    // to a writable record.
    void* getData();
    void* getData() const;
    void setData(void* value);
    std::string getName() const;

private:
    friend class frame_t;

    // A new node with count 1; used by frame_t::addSymbol only.
    static symbol_t create(const frame_t& frame, type_t type, const std::string& name,
                           void* userData);
};

class frame_t : public counted_handle<detail::frame_data> {
public:
    frame_t() = default;

    bool operator==(const frame_t& other) const { return data == other.data; }
    bool operator!=(const frame_t& other) const { return data != other.data; }

    // A new root frame.
    static frame_t createFrame();
    // A new frame whose parent is `parent` (not counted).
    static frame_t createSubFrame(const frame_t& parent);

    // The accessors below require a non-null handle.
    bool hasParent() const;
    // Throws NoParentException when hasParent() is false.
    frame_t getParent() const;
    uint32_t getSize() const;
    // A copy of symbol i; i must be below getSize().
    symbol_t operator[](uint32_t i) const;
    // Position of the last symbol added under `name` in this frame only,
    // -1 when there is none.
    int32_t getIndexOf(const std::string& name) const;
    // Appends an existing symbol; a non-empty name moves its index entry.
    void add(symbol_t symbol);
    // add() for every symbol of `other`, in order.
    void addFrame(const frame_t& other);
    // Creates a symbol of this frame, appends it as add() does.
    symbol_t addSymbol(const std::string& name, type_t type, void* userData = nullptr);
    // Looks `name` up here, then in the parents; the first frame that has
    // it sets `symbol` and gives true. Gives false and leaves `symbol`
    // untouched otherwise. Never throws.
    bool resolve(const std::string& name, symbol_t& symbol) const;

private:
    friend class symbol_t;

    // A handle on an existing node, count + 1.
    explicit frame_t(detail::frame_data* node) : counted_handle(node) {}
};
}

#endif
