/*
 * Implements ranges and the symbol and frame handles declared in the header. A symbol node carries
 * its name, type, user-data pointer, a pointer to its frame and a creation number that gives
 * symbols their order. A frame node keeps its symbols in a vector and maps each name to the
 * position of the newest symbol of that name. Lookups go first through that map and then up the
 * chain of parent pointers, so the innermost frame that knows a name wins.
 */
#include "modellib/model/symbols.h"
#include "modellib/model/counted_handle_impl.h"

#include <algorithm>
#include <cassert>
#include <map>
#include <vector>

namespace ZEVO {
range_t range_t::intersect(const range_t& other) const
{
    // Disjoint ranges give an empty result rather than a failure: [0,2] and [5,9] give (5,2), and
    // isEmpty is true because upper is below lower.
    return range_t(std::max(lower, other.lower), std::min(upper, other.upper));
}

range_t range_t::join(const range_t& other) const
{
    // Any gap between the inputs is covered: [0,1] joined with [5,6] gives [0,6]. The empty range
    // (INT32_MAX, INT32_MIN) loses both comparisons, so [1,3] joined with it stays [1,3].
    return range_t(std::min(lower, other.lower), std::max(upper, other.upper));
}

uint32_t range_t::size() const
{
    if (isEmpty()) {
        return 0;
    }
    // Unsigned subtraction keeps this free of signed overflow: for [-2,3] it computes 3 -
    // 4294967294 + 1, which wraps to 6.
    return static_cast<uint32_t>(upper) - static_cast<uint32_t>(lower) + 1u;
}

namespace {
// Orders symbol nodes by creation; 64 bits never wrap in practice.
uint64_t nextSymbolSequence = 0;
}

// The count is the reference count kept by counted_handle, and dispose frees the node when it
// falls to zero. The sequence value is what operator< compares.
struct detail::symbol_data {
    int32_t count;
    frame_data* frame;  // not counted
    type_t type;
    void* userData;  // not owned
    std::string name;
    uint64_t sequence;

    static void dispose(symbol_data* node) { delete node; }
};

// The index maps a name to a position in `symbols`. Only add writes it, and it always points at
// the last symbol added under that name.
struct detail::frame_data {
    int32_t count;
    bool hasParent;
    frame_data* parent;  // not counted
    std::vector<symbol_t> symbols;
    std::map<std::string, int32_t> index;

    static void dispose(frame_data* node);
};

// Instantiated here, where symbol_data is a complete type, so handles elsewhere need only the
// forward declaration.
template class counted_handle<detail::symbol_data>;

bool symbol_t::operator<(const symbol_t& other) const
{
    if (data == nullptr || other.data == nullptr) {
        // A null handle sorts before every node, and two null handles are equivalent because
        // neither is less than the other.
        return data == nullptr && other.data != nullptr;
    }
    return data->sequence < other.data->sequence;
}

frame_t symbol_t::getFrame() const
{
    assert(data);
    return frame_t(data->frame);
}

type_t symbol_t::getType() const
{
    assert(data);
    return data->type;
}

void symbol_t::setType(type_t type)
{
    assert(data);
    data->type = std::move(type);
}

void* symbol_t::getData()
{
    assert(data);
    return data->userData;
}

void* symbol_t::getData() const
{
    assert(data);
    return data->userData;
}

void symbol_t::setData(void* value)
{
    assert(data);
    data->userData = value;
}

std::string symbol_t::getName() const
{
    assert(data);
    return data->name;
}

symbol_t symbol_t::create(const frame_t& frame, type_t type, const std::string& name,
                          void* userData)
{
    symbol_t symbol;
    // The count starts at 1 for the returned handle. The post-increment gives each node a larger
    // sequence number than any node created before it.
    symbol.data = new detail::symbol_data{1,        frame.data, std::move(type),
                                          userData, name,       nextSymbolSequence++};
    return symbol;
}

void detail::frame_data::dispose(frame_data* node)
{
    node->index.clear();
    // Symbols are released from the first to the last.
    for (symbol_t& symbol : node->symbols) {
        symbol = symbol_t();
    }
    delete node;
}

template class counted_handle<detail::frame_data>;

frame_t frame_t::createFrame()
{
    frame_t frame;
    // Fields are filled in declaration order: count 1, no parent, and an empty symbol list and
    // index.
    frame.data = new detail::frame_data{1, false, nullptr, {}, {}};
    return frame;
}

frame_t frame_t::createSubFrame(const frame_t& parent)
{
    assert(parent.data);
    frame_t frame;
    frame.data = new detail::frame_data{1, true, parent.data, {}, {}};
    return frame;
}

bool frame_t::hasParent() const
{
    assert(data);
    return data->hasParent;
}

frame_t frame_t::getParent() const
{
    assert(data);
    if (!data->hasParent) {
        throw NoParentException();
    }
    return frame_t(data->parent);
}

uint32_t frame_t::getSize() const
{
    assert(data);
    return static_cast<uint32_t>(data->symbols.size());
}

symbol_t frame_t::operator[](uint32_t i) const
{
    assert(data && i < data->symbols.size());
    return data->symbols[i];
}

int32_t frame_t::getIndexOf(const std::string& name) const
{
    assert(data);
    auto it = data->index.find(name);
    return it == data->index.end() ? -1 : it->second;
}

void frame_t::add(symbol_t symbol)
{
    assert(data);
    // A repeated name is appended too; the index moves to the newest.
    std::string name = symbol.data ? symbol.data->name : std::string();
    data->symbols.push_back(std::move(symbol));
    if (!name.empty()) {
        // Symbols with an empty name, including null handles, are stored but never indexed, so
        // resolve cannot find them. Adding "x" at positions 0 and 1 leaves the index entry x→1.
        data->index[name] = static_cast<int32_t>(data->symbols.size() - 1);
    }
}

void frame_t::addFrame(const frame_t& other)
{
    assert(data && other.data);
    // Adding a frame to itself must not walk the vector it grows.
    uint32_t size = other.getSize();
    for (uint32_t i = 0; i < size; i++) {
        add(other[i]);
    }
}

symbol_t frame_t::addSymbol(const std::string& name, type_t type, void* userData)
{
    // The frame keeps one handle and the caller gets another, so the node's count is 2 on return.
    symbol_t symbol = symbol_t::create(*this, std::move(type), name, userData);
    add(symbol);
    return symbol;
}

bool frame_t::resolve(const std::string& name, symbol_t& symbol) const
{
    for (const detail::frame_data* frame = data; frame != nullptr;) {
        auto it = frame->index.find(name);
        if (it != frame->index.end()) {
            symbol = frame->symbols[it->second];
            return true;
        }
        // The walk stops at a root. Because an inner frame is searched first, a block-local x
        // hides a global x.
        frame = frame->hasParent ? frame->parent : nullptr;
    }
    return false;
}
}
