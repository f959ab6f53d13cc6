/*
 * Holds the two process-wide variable tables and the in-place integer vectors they size. Each
 * table keeps entries in insertion order, so an entry's position is its vector index. A separate
 * open-addressing index maps names to positions. add grows that index before inserting so it stays
 * at most half full, which also guarantees that linear probing in slotOf ends at a free slot.
 */
#include "states/variable_info.h"

#include <ostream>
#include <stdexcept>

#include "base/words.h"

namespace {

uint32_t hashName(const std::string& name)
{
    return base::hashBytes(reinterpret_cast<const uint8_t*>(name.data()), name.size(), 0);
}

}  // namespace

void IntegerVector::assign(const IntegerVector& other)
{
    // Only this vector's count is copied, so the source may be longer but never shorter.
    assert(other.count >= count);
    const int32_t* from = other.values();
    int32_t* to = values();
    for (uint32_t i = 0; i < count; ++i) {
        to[i] = from[i];
    }
}

bool IntegerVector::equals(const IntegerVector& other) const
{
    const int32_t* a = values();
    const int32_t* b = other.values();
    // Only this vector's count decides how many values are compared.
    for (uint32_t i = 0; i < count; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

VariableInfo& VariableInfo::integers()
{
    // Each function has its own static, so integers() and metas() are two distinct tables that
    // live for the whole process.
    static VariableInfo table;
    return table;
}

VariableInfo& VariableInfo::metas()
{
    static VariableInfo table;
    return table;
}

int32_t VariableInfo::add(const std::string& name, int32_t lower, int32_t upper, int32_t initial)
{
    // The index grows before the insert. An empty index goes to 16 slots; with 16 slots the 8th
    // add fits (16 > 16 is false), and the 9th doubles it to 32.
    if (2 * (entries.size() + 1) > slots.size()) {
        growIndex();
    }
    uint32_t hash = hashName(name);
    uint32_t slot = slotOf(name, hash);
    // The duplicate check comes before the push, so a throw leaves entries unchanged; a growth
    // already done only rehashes the same names.
    if (slots[slot] != 0) {
        throw std::runtime_error("Duplicate variables added to VariableInfo.");
    }
    int32_t index = static_cast<int32_t>(entries.size());
    entries.push_back(Entry{lower, upper, initial, index, name});
    // Storing position+1 lets 0 mean a free slot, even for entry 0.
    slots[slot] = static_cast<uint32_t>(index) + 1;
    return index;
}

int32_t VariableInfo::indexOf(const std::string& name) const
{
    // With no slots the mask would wrap to all ones, so an empty index answers -1 at once.
    if (slots.empty()) {
        return -1;
    }
    uint32_t slot = slotOf(name, hashName(name));
    return slots[slot] == 0 ? -1 : static_cast<int32_t>(slots[slot] - 1);
}

void VariableInfo::clear()
{
    entries.clear();
    slots.clear();
}

uint32_t VariableInfo::slotOf(const std::string& name, uint32_t hash) const
{
    const uint32_t mask = static_cast<uint32_t>(slots.size()) - 1;
    uint32_t slot = hash & mask;
    while (slots[slot] != 0 && entries[slots[slot] - 1].name != name) {
        slot = (slot + 1) & mask;
    }
    return slot;
}

void VariableInfo::growIndex()
{
    // Slots depend on the mask, so every name is hashed again into the larger table.
    std::vector<uint32_t> grown(slots.empty() ? 16 : 2 * slots.size(), 0);
    const uint32_t mask = static_cast<uint32_t>(grown.size()) - 1;
    for (uint32_t i = 0; i < entries.size(); ++i) {
        uint32_t slot = hashName(entries[i].name) & mask;
        // Names are unique, so placing an entry needs only a free slot, with no name comparison.
        while (grown[slot] != 0) {
            slot = (slot + 1) & mask;
        }
        grown[slot] = i + 1;
    }
    slots.swap(grown);
}

void VariableInfo::writeInitialValues(IntegerVector& vector) const
{
    int32_t* values = vector.values();
    for (const Entry& entry : entries) {
        values[entry.index] = entry.initial;
    }
}

void VariableInfo::printValues(const IntegerVector& vector, std::ostream& out) const
{
    const int32_t* values = vector.values();
    for (const Entry& entry : entries) {
        out << entry.name << '=' << values[entry.index] << ' ';
    }
}

std::ostream& operator<<(std::ostream& out, const VariableInfo& info)
{
    for (const VariableInfo::Entry& entry : info.entries) {
        out << "Variable " << entry.name << " (" << entry.index << ")\n"
            << "  Domain: [" << entry.lower << ", " << entry.upper << "] = " << entry.initial
            << "\n";
    }
    return out;
}
