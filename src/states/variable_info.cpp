#include "states/variable_info.h"

#include <ostream>
#include <stdexcept>

void IntegerVector::assign(const IntegerVector& other)
{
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
    for (uint32_t i = 0; i < count; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

VariableInfo& VariableInfo::integers()
{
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
    if (indexOf(name) != -1) {
        throw std::runtime_error("Duplicate variables added to VariableInfo.");
    }
    int32_t index = static_cast<int32_t>(entries.size());
    entries.push_back(Entry{lower, upper, initial, index, name});
    return index;
}

int32_t VariableInfo::indexOf(const std::string& name) const
{
    for (const Entry& entry : entries) {
        if (entry.name == name) {
            return entry.index;
        }
    }
    return -1;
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
