// The scanner of the model text language and the property language.
//
// There is one scanner per process, and with it one parser: a parse runs
// against a current builder, under a current syntax mask (keywords.h), and
// reads one input buffer. Every character read, tokens, white space, comments
// and line ends alike, moves one running position that only grows while a
// model is read, so that the spans of all texts of a model (its declarations,
// labels and later its properties) never overlap. The count starts again at
// every whole model (a system text or an XML document), so that a server
// reading model after model never wraps it. `PositionCounter` keeps that
// count, the offset and line within the current text and the text's path,
// and reports every text start and line start to the builder as a position
// entry.
//
// The scanner gives each token its span (start, end just past the last
// character) and sets it as the builder's current position. Identifiers that
// are keywords of another syntax only are read as names with a leading "_";
// identifiers for which the builder's isType answers true are type names.
#ifndef MODELLIB_READERS_LEXER_H
#define MODELLIB_READERS_LEXER_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "modellib/model/position.h"
#include "modellib/readers/builder.h"
#include "modellib/readers/parser_entry.h"

namespace ZEVO {
struct PositionCounter {
    static int32_t offset;     // characters read since the current text began
    static int32_t line;       // line within the current text, first line 1
    static std::string path;   // element path of the current text

    // Spans hold positions as signed 32-bit numbers: a model whose texts
    // take more characters than this is refused.
    static constexpr uint32_t limit = INT32_MAX;

    // The running position of the builder's model: where the next
    // character read for it goes.
    static uint32_t position(ParserBuilder* builder) { return builder->runningPosition(); }

    // A new text begins: line 1, offset 0, the builder's running position
    // moves on by one, and the builder gets addPosition (position, 0, 1,
    // path).
    // This and advance throw TypeException "Model text too long" when
    // the running position would pass `limit`.
    static void beginText(ParserBuilder* builder, const std::string& path);
    // `length` characters are read: the builder's position becomes their
    // span and its running position moves past them. Returns the running
    // position they start at.
    static uint32_t advance(ParserBuilder* builder, uint32_t length);
    // `count` line ends were read: addPosition for the next line's start.
    static void newLines(ParserBuilder* builder, int count);
};

// Makes the grammar start token of the part code (`part_t`, for the
// current or the older syntax) the scanner's next answer; a code outside
// 0..12 changes nothing.
void setStartToken(int part, bool newSyntax);

// The error of a number beyond 2147483648, and of 2147483648 without a
// unary minus in front of it, at its digits.
constexpr const char* integerTooLarge = "Integer constant too large";

// Reports `message` as an error at the span of the last lexeme the
// scanner matched (at the text's start before any). Used for the
// scanner's own errors and the parser's syntax errors.
void parseError(const char* message);

// Runs the grammar over the scanner's input; 0 when it accepted the text.
int runGrammar();

// ---- The scanner's state, shared with the parser and the entry points ----
namespace scanner {
// The builder and syntax mask of the parse under way.
extern ParserBuilder* builder;
extern int syntax;

// The name stored under `index` by the scanner during this parse.
const char* name(uint32_t index);

// Make a buffer holding a copy of `text`, or a block-read buffer over
// `stream`, the one the scanner reads.
void readString(const char* text);
void readStream(FILE* stream);
// Deletes the buffer being read (if any) and returns the scanner to
// its state between parses: normal scanning, no pending start token,
// no names kept.
void finish();
}
}

#endif
