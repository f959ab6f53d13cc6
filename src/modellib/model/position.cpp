#include "modellib/model/position.h"

#include <cassert>
#include <iostream>
#include <stdexcept>

namespace ZEVO {
void Positions::add(uint32_t position, int32_t offset, int32_t line, std::string path)
{
    if (!elements.empty() && position < elements.back().position) {
        throw std::logic_error("Positions must be monotonically increasing");
    }
    elements.push_back(line_t{position, offset, line, std::move(path)});
}

const Positions::line_t& Positions::find(uint32_t position) const
{
    if (elements.empty()) {
        throw std::logic_error("No positions have been added");
    }
    return findBetween(position, 0, elements.size());
}

const Positions::line_t& Positions::findBetween(uint32_t position, size_t low, size_t high) const
{
    assert(low < high && high <= elements.size());
    // The entry at `low` is never compared: a position before every entry
    // is held by the first one.
    while (low + 1 < high) {
        size_t mid = (low + high) / 2;
        if (elements[mid].position <= position) {
            low = mid;
        } else {
            high = mid;
        }
    }
    return elements[low];
}

void Positions::dump() const
{
    for (const line_t& entry : elements) {
        std::cout << static_cast<int32_t>(entry.position) << ' ' << entry.offset << ' '
                  << entry.line << ' ' << entry.path << std::endl;
    }
}

std::ostream& operator<<(std::ostream& out, const error_t& error)
{
    out << error.message;
    if (!error.start.path.empty()) {
        out << " in " << error.start.path;
    }
    // Column arithmetic in 32-bit unsigned then read as signed, so that a
    // span end of -1 gives the same number a 32-bit build would.
    int32_t startColumn =
        static_cast<int32_t>(static_cast<uint32_t>(error.span.start) - error.start.position);
    int32_t endColumn =
        static_cast<int32_t>(static_cast<uint32_t>(error.span.end) - error.end.position);
    out << " at line " << error.start.line << " column " << startColumn << " to line "
        << error.end.line << " column " << endColumn;
    return out;
}
}
