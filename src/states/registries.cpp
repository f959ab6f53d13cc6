/*
 * Keeps the process-wide channel and clock tables. Add appends a record whose number or index is
 * derived from the current table size, clear empties a table, and print writes it out.
 * clearModelRegistries empties both tables together with the integer and meta variable tables, so
 * that the next compile starts numbering from scratch.
 */
#include "states/registries.h"

#include "states/variable_info.h"
#include "states/zone_block.h"

void ChannelInfo::Entry::print(std::ostream& out) const
{
    out << name << " (" << (urgent ? "true" : "false") << ", " << number << ")";
}

int32_t ChannelInfo::add(bool urgent, bool broadcast, const std::string& name, int32_t priority)
{
    // Numbers start at 1 because a synchronisation code of 0 means none: with two channels
    // recorded, the next one gets 3.
    const int32_t number = static_cast<int32_t>(channels.size()) + 1;
    channels.push_back(Entry{number, urgent, broadcast, name, priority});
    if (urgent) {
        ++urgentCount;
    }
    return number;
}

void ChannelInfo::clear()
{
    channels.clear();
    // urgentCount is reset together with the table so it never counts channels that are gone.
    urgentCount = 0;
}

void ChannelInfo::print(std::ostream& out)
{
    out << "Number of channels: " << channels.size() << "\n  ";
    for (const Entry& entry : channels) {
        entry.print(out);
        out << "\n  ";
    }
}

void ClockInfo::Entry::print(std::ostream& out) const { out << name << " (" << index << ")"; }

int32_t ClockInfo::add(const std::string& name)
{
    // The dimension check comes before the push, so a refused clock leaves the table unchanged.
    ZoneBlock::checkDimension(clocks.size() + 1);
    const int32_t index = static_cast<int32_t>(clocks.size());
    clocks.push_back(Entry{index, name});
    return index;
}

void ClockInfo::clear() { clocks.clear(); }

void ClockInfo::print(std::ostream& out)
{
    out << "ClockInfo:" << std::endl;
    for (size_t i = 0; i < clocks.size(); ++i) {
        out << "  Clock #" << i << "  ";
        clocks[i].print(out);
        out << std::endl;
    }
}

void clearModelRegistries()
{
    ChannelInfo::clear();
    ClockInfo::clear();
    VariableInfo::integers().clear();
    VariableInfo::metas().clear();
}
