/*
 * Parses and applies the option lines of `setOptions`, and answers `getOptionsInfo` with a fixed
 * description. `setOptions` reads short lines from standard input until ".". `applyLine` splits
 * each line into key and value, `lookupOption` finds the key in a slot table indexed by key length
 * plus a weight of its first letter, and `apply` parses the value into its field. Unknown keys are
 * skipped silently. A malformed line or refused value makes `setOptions` read the rest of the
 * block before it rethrows, and values applied before it stay.
 */
#include "server/options.h"

#include <array>
#include <cstring>
#include <iostream>
#include <new>
#include <string>

#include "server/current_model.h"
#include "server/lines.h"
#include "server/protocol.h"

namespace server {

namespace {

enum OptionNumber {
    ORDER = 0,
    REDUCTION = 1,
    REPRESENTATION = 2,
    REUSE_OPTION = 3,
    TRACE = 4,
    NORMALISE = 5,
    ZONE_FORMAT = 6,
    STORE_FLAG = 7,
};

// The order of entries is free, since each entry's slot is computed from its name.
const OptionKey options[] = {
    {"order", ORDER},
    {"reduction", REDUCTION},
    {"representation", REPRESENTATION},
    {"reuse", REUSE_OPTION},
    {"trace", TRACE},
    {"normalise", NORMALISE},
    {"zoneFormat", ZONE_FORMAT},
    {"storeFlag", STORE_FLAG},
};

// Slots of the eight keys (length plus weight): reuse 5, reduction 9, zoneFormat 10,
// representation 14, trace 15, storeFlag 19, order 20, normalise 24; all are below 25.
constexpr unsigned optionSlots = 25;

// The weights keep keys of equal length apart: "reduction" and "storeFlag" are both 9 long but
// land in 9 and 19. A new key whose slot is taken silently replaces the older entry in the table.
unsigned keyWeight(char c)
{
    switch (c) {
    case 'r':
    case 'z': return 0;
    case 's':
    case 't': return 10;
    case 'n':
    case 'o': return 15;
    default: return 25;
    }
}

// Settings kept outside the option block; `apply` changes them through `change` like the block's
// fields, so they drop the model checker too.
int32_t zoneFormatValue = 1;
uint8_t normaliseValue = 0;
uint8_t storeFlagValue = 0;

// Stores an accepted value into a field when it differs, dropping the
// cached model checker first.
template <typename Field>
void change(Field& field, Field value)
{
    if (field != value) {
        releaseModelChecker();
        field = value;
    }
}

// Stores an integer accepted when it lies in 0 .. highest; a value equal to
// the current one is never refused.
void changeInRange(int32_t& field, int32_t value, int32_t highest, const char* refusal)
{
    // The range is checked only for a new value, so resending the current value always succeeds.
    if (value != field && (value < 0 || value > highest)) {
        throw ProtocolError("%s", refusal);
    }
    change(field, value);
}

// Applies one value; throws ProtocolError for a refused one.
void apply(const OptionKey& key, const char* value)
{
    ServerOptions& block = serverOptions();
    switch (key.number) {
    case ORDER: {
        int v = parseInteger(value);
        // The order is never refused: any value other than 1 or 2, such as 7, is stored as 0.
        change(block.order, v == 1 || v == 2 ? v : 0);
        break;
    }
    case REDUCTION:
        changeInRange(block.reduction, parseInteger(value), 2, "Invalid reduction");
        break;
    case REPRESENTATION:
        changeInRange(block.representation, parseInteger(value), 3, "Invalid representation");
        break;
    case TRACE:
        changeInRange(block.trace, parseInteger(value), 3, "Invalid setting for trace option");
        break;
    case ZONE_FORMAT:
        changeInRange(zoneFormatValue, parseInteger(value), 1, "Invalid zone format");
        break;
    case REUSE_OPTION: change(block.reuse, uint8_t(parseBoolean(value))); break;
    case NORMALISE: change(normaliseValue, uint8_t(parseBoolean(value))); break;
    case STORE_FLAG: change(storeFlagValue, uint8_t(parseBoolean(value))); break;
    }
}

// Applies one option line; throws ProtocolError for a refused one.
void applyLine(const std::string& line)
{
    // The key ends at the first blank or tab. For "trace 2" keyEnd is 5 and valueStart is 6; the
    // value is the rest of the line.
    std::size_t blank = line.find_first_of(" \t");
    std::size_t keyEnd = blank == std::string::npos ? line.size() : blank;
    std::size_t valueStart = line.find_first_not_of(" \t", keyEnd);
    // A line holding only a key, or a key followed only by blanks, has no value.
    if (valueStart == std::string::npos) {
        throw ProtocolError("Syntax error");
    }
    // An unknown key gives null, and its line is ignored without an error.
    const OptionKey* key = lookupOption(line.c_str(), static_cast<unsigned>(keyEnd));
    if (key != nullptr) {
        apply(*key, line.c_str() + valueStart);
    }
}

}  // namespace

const OptionKey* lookupOption(const char* key, unsigned length)
{
    static const std::array<const OptionKey*, optionSlots> slots = [] {
        std::array<const OptionKey*, optionSlots> table{};
        for (const OptionKey& option : options) {
            table[std::strlen(option.name) + keyWeight(option.name[0])] = &option;
        }
        return table;
    }();
    // Lengths outside 5 (the shortest key) to 14 (the longest) are cut off here, so no slot lookup
    // is needed for them.
    if (length < 5 || length > 14) {
        return nullptr;
    }
    unsigned slot = length + keyWeight(key[0]);
    if (slot >= optionSlots || slots[slot] == nullptr) {
        return nullptr;
    }
    const OptionKey* option = slots[slot];
    // A slot only matches length and first-letter weight, so the whole name is compared: "rxxxx"
    // reaches the slot of "reuse" but fails the memcmp.
    if (std::strlen(option->name) != length || std::memcmp(option->name, key, length) != 0) {
        return nullptr;
    }
    return option;
}

int32_t zoneFormat() { return zoneFormatValue; }

bool normaliseSetting() { return normaliseValue != 0; }

bool storeFlagSetting() { return storeFlagValue != 0; }

void setOptions()
{
    std::string line;
    // Room for the longest line that is read whole, before anything is read:
    // a line is never cut by memory running out.
    try {
        line.reserve(maxShortLine);
    } catch (const std::bad_alloc&) {
        skipToEndMark(std::cin);
        throw;
    }
    for (;;) {
        LineRead read = readShortLine(std::cin, line);
        // The input ending before the "." line breaks the protocol, and there is no block left to
        // skip.
        if (read == LineRead::endOfInput) {
            throw ProtocolError("Protocol violation when receiving options");
        }
        // A line cut short could be applied as a different value, so it is refused after the block
        // is read to its end.
        if (read == LineRead::tooLong) {
            skipToEndMark(std::cin);
            throw ProtocolError("Option line too long");
        }
        if (line == ".") {
            std::cout << "ok\n.\n";
            return;
        }
        try {
            applyLine(line);
        } catch (const ProtocolError&) {
            // The rest of the block belongs to this request, not to the
            // command loop.
            skipToEndMark(std::cin);
            throw;
        } catch (const std::bad_alloc&) {
            skipToEndMark(std::cin);
            throw;
        }
    }
}

void getOptionsInfo()
{
    // The description is fixed text, not read from the current values, and lists only five keys:
    // normalise, zoneFormat and storeFlag are accepted but not described.
    answerWithBlock(
        "<?xml version='1.0' encoding='UTF-8'?>"
        "<server>"
        "<option name='order' type='choice' default='0' display='Search Order'>"
        "<choice name='0' display='Breadth First'/>"
        "<choice name='1' display='Depth First'/>"
        "<choice name='2' display='Random Depth First'/>"
        "</option>"
        "<option name='reduction' type='choice' default='1' display='State Space Reduction'>"
        "<choice name='0' display='None'/>"
        "<choice name='1' display='Conservative'/>"
        "<choice name='2' display='Aggressive'/>"
        "</option>"
        "<option name='representation' type='choice' default='0' display='State Space "
        "Representation'>"
        "<choice name='0' display='DBM'/>"
        "<choice name='1' display='Compact Data Structure'/>"
        "<choice name='2' display='Under Approximation'/>"
        "<choice name='3' display='Over Approximation'/>"
        "</option>"
        "<option name='trace' type='choice' default='0' display='Diagnostic Trace'>"
        "<choice name='0' display='None'/>"
        "<choice name='1' display='Some'/>"
        "<choice name='2' display='Shortest'/>"
        "<choice name='3' display='Fastest'/>"
        "</option>"
        "<option name='reuse' type='boolean' default='1' display='Reuse'/>"
        "</server>");
}

}  // namespace server
