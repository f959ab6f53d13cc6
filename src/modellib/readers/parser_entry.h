// The entry points that parse a model text or a property text.
//
// Each entry point runs the one process-wide scanner and parser over a new
// input buffer against a builder, which receives every construct read, every
// position entry and every error. The result is 0 when the parser accepted
// the text and -1 when it gave up (an unrecoverable syntax error, the stack
// limit, an operation the builder does not support, a failure of the
// scanner's own machinery such as a failed stream read or no memory, or a
// model too long for the running position: every one of them is reported as
// an error of the model, and nothing is thrown out); errors after which
// the parser resumed are only reported to the builder, so callers look at the
// builder's error list, not only at the result.
//
// A model-text parse selects the grammar start by its part code (`part_t`
// below) and reads the current syntax when `newSyntax` is set, else the
// older one. `path` names the text in the position entries (the element path
// of an XML element, or empty). Every text continues the running count of
// the builder's model (ParserBuilder::runningPosition): a model's first text,
// whole system or not, begins at running position 1.
// Parses run one at a time; a builder operation must not start another.
#ifndef MODELLIB_READERS_PARSER_ENTRY_H
#define MODELLIB_READERS_PARSER_ENTRY_H

#include <cstdio>
#include <string>

#include "modellib/readers/builder.h"

namespace ZEVO {
// Part codes: which kind of text a model-text parse reads.
enum part_t : int {
    PART_SYSTEM = 0,
    PART_DECLARATIONS = 1,
    PART_LOCAL_DECLARATIONS = 2,
    PART_INSTANTIATIONS = 3,
    PART_SYSTEM_LINE = 4,
    PART_PARAMETERS = 5,
    PART_INVARIANT = 6,
    PART_SELECT = 7,
    PART_GUARD = 8,
    PART_SYNC = 9,
    PART_ASSIGN = 10,
    PART_EXPRESSION = 11,
    PART_PROPERTY = 12
};

// The core of every model-text parse, reading the buffer already made
// current by one of the functions below.
int parseModelText(ParserBuilder* builder, bool newSyntax, int part, const std::string& path);

// Parses a copy of the zero-terminated `text`.
int parseFragment(const char* text, ParserBuilder* builder, bool newSyntax, int part,
                  const std::string& path);
// A whole system (part code 0, empty path) from a string or a stream.
int parseSystemString(const char* text, ParserBuilder* builder, bool newSyntax);
int parseSystemStream(FILE* stream, ParserBuilder* builder, bool newSyntax);

// The core of a property parse (property syntax, part code 12, empty path).
int parseProperty(ParserBuilder* builder);
int parsePropertyString(const char* text, ParserBuilder* builder);
int parsePropertyStream(FILE* stream, ParserBuilder* builder);
}

#endif
