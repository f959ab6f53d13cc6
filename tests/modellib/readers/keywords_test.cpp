// The keyword table: every word with its token and syntax mask, and the
// words that are not keywords.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "modellib/readers/keywords.h"
#include "modellib/readers/parser_entry.h"
#include "recording_builder.h"

using namespace ZEVO;

namespace {
struct Row {
    const char* word;
    int mask;
};

// The syntax column of every keyword: 1 older, 2 current, 4 property.
const Row rows[] = {
    {"after_update", 2}, {"and", 7},     {"assign", 3},   {"before_update", 2}, {"bool", 3},
    {"broadcast", 3},    {"chan", 3},    {"clock", 3},    {"commit", 3},        {"const", 3},
    {"deadlock", 4},     {"default", 2}, {"do", 2},       {"else", 2},          {"exists", 6},
    {"false", 7},        {"for", 2},     {"forall", 6},   {"guard", 3},         {"if", 2},
    {"imply", 7},        {"init", 3},    {"int", 7},      {"losing", 2},        {"meta", 2},
    {"not", 7},          {"or", 7},      {"priority", 3}, {"process", 3},       {"progress", 2},
    {"return", 2},       {"scalar", 7},  {"select", 2},   {"state", 3},         {"struct", 2},
    {"sync", 3},         {"system", 3},  {"trans", 3},    {"true", 7},          {"typedef", 2},
    {"urgent", 3},       {"void", 3},    {"while", 2},    {"winning", 2},
};
}

TEST(Keywords, EveryKeywordHasItsMaskAndADistinctToken)
{
    ASSERT_EQ(44u, sizeof rows / sizeof rows[0]);
    for (const Row& row : rows) {
        const Keyword* k = in_word_set(row.word, std::strlen(row.word));
        ASSERT_NE(nullptr, k) << row.word;
        EXPECT_STREQ(row.word, k->word);
        EXPECT_EQ(row.mask, k->syntax) << row.word;
        for (const Row& other : rows) {
            if (&other == &row) continue;
            EXPECT_NE(k->token, in_word_set(other.word, std::strlen(other.word))->token)
                << row.word << " " << other.word;
        }
        for (int mask = 1; mask <= 7; ++mask)
            EXPECT_EQ((row.mask & mask) != 0, isKeyword(row.word, mask)) << row.word << mask;
    }
}

TEST(Keywords, OtherWordsAreNotKeywords)
{
    const char* words[] = {
        "break",          "continue",  "switch", "case", "Int",      "INT",     "in",
        "ints",           "x",         "",       "a",    "forallx",  "progres", "after_updatex",
        "before_update_", "deadlocks", "ellse",  "tru",  "typedeff", "i",       "e"};
    for (const char* w : words) {
        EXPECT_EQ(nullptr, in_word_set(w, std::strlen(w))) << w;
        EXPECT_FALSE(isKeyword(w, 7)) << w;
    }
}

TEST(Keywords, LookupUsesExactlyTheGivenLength)
{
    // A prefix of a longer text: only the first `length` characters count.
    EXPECT_NE(nullptr, in_word_set("intx", 3));
    EXPECT_EQ(nullptr, in_word_set("in", 2));
    EXPECT_EQ(nullptr, in_word_set("whilex", 6));
    EXPECT_NE(nullptr, in_word_set("while(", 5));
}

TEST(Keywords, TheScannerReadsEachWordByTheMaskOfTheSyntaxBeingRead)
{
    // Cross-check of the scanner against the table above: in a syntax whose
    // bit the word's mask lacks, the word is the name "_" + word; in the
    // others it is a keyword token and never a name.
    enum { OLDER = 1, CURRENT = 2, PROPERTY = 4 };
    for (const Row& row : rows) {
        for (int syntax : {OLDER, CURRENT, PROPERTY}) {
            testing_readers::RecordingBuilder builder;
            std::string word = row.word;
            if (syntax == PROPERTY) parsePropertyString(("E<> " + word).c_str(), &builder);
            else parseFragment(word.c_str(), &builder, syntax == CURRENT, 11, "");
            std::string context = word + " in syntax " + std::to_string(syntax);
            if ((row.mask & syntax) == 0) {
                std::string name = "exprId(_" + word + ")";
                EXPECT_EQ(syntax == PROPERTY ? name + " property(EF)" : name, builder.calls)
                    << context;
            } else {
                EXPECT_EQ(std::string::npos, builder.calls.find("exprId("))
                    << context << ": " << builder.calls;
            }
        }
    }
    // const is the older syntax's own token there.
    testing_readers::RecordingBuilder older, current;
    parseFragment("const", &older, false, 11, "");
    parseFragment("const", &current, true, 11, "");
    EXPECT_EQ("error(syntax error, unexpected T_OLDCONST)", older.calls);
    EXPECT_EQ("error(syntax error, unexpected T_CONST)", current.calls);
}
