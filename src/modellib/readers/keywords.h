// The keyword table of the model text language and the property language.
//
// One table serves three syntaxes, named by the bits of a syntax mask: 1 the
// older syntax, 2 the current syntax, 4 the property language. Every keyword
// carries the mask of the syntaxes in which it is a keyword; a parse runs under
// one mask, and a word is a keyword there when the two masks share a bit.
// Words are matched exactly and case-sensitively. The table is a perfect hash:
// a word that cannot be a keyword costs at most one string comparison.
#ifndef MODELLIB_READERS_KEYWORDS_H
#define MODELLIB_READERS_KEYWORDS_H

#include <cstddef>

namespace ZEVO {
enum syntax_t : int { SYNTAX_OLD = 1, SYNTAX_NEW = 2, SYNTAX_PROPERTY = 4 };

struct Keyword {
    const char* word;
    int token;   // the grammar's token (T_CONST also stands for T_OLDCONST)
    int syntax;  // mask of the syntaxes in which the word is a keyword
};

// The entry of the `length` characters at `text`, or nullptr.
const Keyword* in_word_set(const char* text, size_t length);

// Whether the zero-terminated `text` is a keyword whose mask shares a bit
// with `syntax`.
bool isKeyword(const char* text, int syntax);
}

#endif
