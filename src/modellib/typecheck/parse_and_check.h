// Reading a model (or one expression) and type-checking it in one call.
//
// Each entry point makes the builder it needs, hands it to one of the
// readers, and runs the type checker over the system only when reading left
// the system's error list empty. Errors and warnings of the model are never
// thrown: the caller reads them from the system's lists (getErrors,
// getWarnings) afterwards. What the readers themselves throw (a failed
// stream read) passes through.
//
// `newSyntax` selects the current syntax of the model text (true) or the
// older one (false) and is passed to the reader unchanged.
#ifndef MODELLIB_TYPECHECK_PARSE_AND_CHECK_H
#define MODELLIB_TYPECHECK_PARSE_AND_CHECK_H

#include "modellib/model/expression.h"
#include "modellib/model/system.h"

#include <cstddef>
#include <cstdio>

namespace ZEVO {

// An XML model held in memory, or in a file. The answer is the reader's: 0
// once a reader could be made over the document (whatever the model's
// errors), -1 when none could be made (the checker then does not run).
int parseXMLBuffer(const char* buffer, TimedAutomataSystem* system, bool newSyntax);
// The same for a document of `length` bytes, which may hold NUL characters.
int parseXMLBuffer(const char* buffer, std::size_t length, TimedAutomataSystem* system,
                   bool newSyntax);
int parseXMLFile(const char* filename, TimedAutomataSystem* system, bool newSyntax);

// A whole model in the text language, from a string or an open stream. True
// when the system has no errors after reading and checking.
bool parseModelTextBuffer(const char* buffer, TimedAutomataSystem* system, bool newSyntax);
bool parseModelTextFile(FILE* file, TimedAutomataSystem* system, bool newSyntax);

// One expression over the system's global declarations, type-checked when
// the system has no errors. The empty expression when the text did not parse
// into one.
expression_t parseExpression(const char* text, TimedAutomataSystem* system, bool newSyntax);

}  // namespace ZEVO

#endif
