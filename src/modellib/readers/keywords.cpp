/*
 * Recognises keywords through a perfect hash built at compile time. Each entry of the keyword list
 * carries a syntax mask. slotOf hashes the length and the first, second and last characters into
 * 128 slots, and makeTable maps each slot to an entry index plus one. A static_assert rejects any
 * collision, so in_word_set needs one slot read and one exact comparison. isKeyword adds the mask
 * test.
 */
#include "modellib/readers/keywords.h"

#include <array>
#include <cstring>

#include "parser.hpp"

namespace ZEVO {
namespace {
// Short names for the three syntax bits.
constexpr int O = SYNTAX_OLD, C = SYNTAX_NEW, P = SYNTAX_PROPERTY;

// Order in this list does not affect lookup; only distinct slots matter.
constexpr Keyword keywords[] = {
    {"after_update", T_AFTER, C},
    {"and", T_KW_AND, O | C | P},
    {"assign", T_ASSIGN, O | C},
    {"before_update", T_BEFORE, C},
    {"bool", T_BOOL, O | C},
    {"broadcast", T_BROADCAST, O | C},
    {"chan", T_CHAN, O | C},
    {"clock", T_CLOCK, O | C},
    {"commit", T_COMMIT, O | C},
    {"const", T_CONST, O | C},
    {"deadlock", T_DEADLOCK, P},
    {"default", T_DEFAULT, C},
    {"do", T_DO, C},
    {"else", T_ELSE, C},
    {"exists", T_EXISTS, C | P},
    {"false", T_FALSE, O | C | P},
    {"for", T_FOR, C},
    {"forall", T_FORALL, C | P},
    {"guard", T_GUARD, O | C},
    {"if", T_IF, C},
    {"imply", T_KW_IMPLY, O | C | P},
    {"init", T_INIT, O | C},
    {"int", T_INT, O | C | P},
    {"losing", T_LOSING, C},
    {"meta", T_META, C},
    {"not", T_KW_NOT, O | C | P},
    {"or", T_KW_OR, O | C | P},
    {"priority", T_PRIORITY, O | C},
    {"process", T_PROCESS, O | C},
    {"progress", T_PROGRESS, C},
    {"return", T_RETURN, C},
    {"scalar", T_SCALAR, O | C | P},
    {"select", T_SELECT, C},
    {"state", T_STATE, O | C},
    {"struct", T_STRUCT, C},
    {"sync", T_SYNC, O | C},
    {"system", T_SYSTEM, O | C},
    {"trans", T_TRANS, O | C},
    {"true", T_TRUE, O | C | P},
    {"typedef", T_TYPEDEF, C},
    {"urgent", T_URGENT, O | C},
    {"void", T_VOID, O | C},
    {"while", T_WHILE, C},
    {"winning", T_WINNING, C},
};
constexpr size_t keywordCount = sizeof keywords / sizeof keywords[0];
// The bounds of the shortest and longest words ("do", "before_update"); a longer keyword needs
// maxLength raised.
constexpr size_t minLength = 2, maxLength = 13;

// Slot of a word of at least two characters; chosen so that no two
// keywords share a slot (checked below at compile time).
constexpr size_t slots = 128;
constexpr size_t slotOf(const char* text, size_t length)
{
    auto c = [text](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(text[i])); };
    // c(1) is in range because callers guarantee at least two characters. Example "do": 2 + 30·100
    // + 7·111 + 111 = 3890, and 3890 % 128 = 50.
    return (length + 30 * c(0) + 7 * c(length - 1) + c(1)) % slots;
}

constexpr size_t lengthOf(const char* text)
{
    size_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

// Slot -> index into keywords + 1 (0: empty); -1 marks a collision,
// which fails the static_assert below.
constexpr std::array<int, slots> makeTable()
{
    std::array<int, slots> table{};
    for (size_t i = 0; i < keywordCount; ++i) {
        size_t slot = slotOf(keywords[i].word, lengthOf(keywords[i].word));
        // A second keyword reaching a filled slot marks it -1.
        table[slot] = table[slot] == 0 ? static_cast<int>(i) + 1 : -1;
    }
    return table;
}
constexpr std::array<int, slots> table = makeTable();

constexpr bool perfect()
{
    for (int entry : table)
        if (entry < 0) return false;
    return true;
}
// A new keyword that collides stops the build until the coefficients or the slot count change.
static_assert(perfect(), "two keywords share a slot of the keyword hash");
}

const Keyword* in_word_set(const char* text, size_t length)
{
    // Words outside the length range cannot match; the check also keeps slotOf from reading past
    // the text.
    if (length < minLength || length > maxLength) return nullptr;
    int entry = table[slotOf(text, length)];
    if (entry == 0) return nullptr;
    const Keyword& keyword = keywords[entry - 1];
    // The first character gives a quick reject and strncmp compares the length characters. The
    // terminator test stops a prefix such as "in" from matching "int".
    if (keyword.word[0] != text[0] || std::strncmp(keyword.word, text, length) != 0 ||
        keyword.word[length] != '\0')
        return nullptr;
    return &keyword;
}

bool isKeyword(const char* text, int syntax)
{
    // Needs a zero-terminated text; any shared mask bit counts.
    const Keyword* keyword = in_word_set(text, std::strlen(text));
    return keyword != nullptr && (keyword->syntax & syntax) != 0;
}
}
