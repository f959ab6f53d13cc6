// The modelCheck command: one property checked against the current model
// under the current options, answered with a verdict letter and, when the
// options asked for one and the verdict allows it, a diagnostic trace.
//
// The answer without a trace is three lines: "ok", the letter ("T" holds,
// "F" does not hold, "M" undecided) and "-1 0 " (with its trailing blank).
// With a trace the third line is the header "N L" (the steps of the whole
// trace and of its loop), then the first state in the minimal form, then for
// every step the number of edges, one line per edge (process index, edge
// number plus 1), ".", and the state reached; a final "." ends the answer.
//
// Errors belong to the check that made them: the errors and warnings a
// property adds to the model's lists while it is parsed, type-checked or
// run are answered and then removed again, so that a bad property does not
// refuse every later check of the same model.
#pragma once

#include <iosfwd>
#include <string>

#include "checker/model_checker.h"
#include "server/jobs.h"
#include "states/errors.h"

namespace server {

/// An error of the model's text in the model library's form: the message,
/// the element path, and the line and column of both ends of its span.
std::string placedMessage(ZEVO::TimedAutomataSystem& model, const SpannedError& error);

/// Reads the property block from `in`, checks it and writes the answer to
/// `out`. Refusals are thrown: ProtocolError "No system received",
/// "Protocol violation when receiving property", "Can only handle one
/// property at a time", the model checker's own refusals, "The initial state
/// is undefined", and a run-time error of the search with its position (or,
/// alike, of the trace's replay); InputError with the property's first
/// error. A check refused after its search began leaves none of its states
/// to later checks (ModelChecker::discardSearch).
void modelCheck(std::istream& in, std::ostream& out);
void modelCheck();  // standard input and output

/// writeVerdict, for a job checked by modelCheck: a replay of the trace that
/// meets a run-time error of the model or a limit of the engine is refused
/// as the search refuses it (ProtocolError with the error's position, or the
/// limit's message), and the checker's search is discarded.
void writeCheckedVerdict(ModelChecker& checker, Job& job, std::ostream& out);

/// Writes the verdict letter and the trace (or "-1 0 ") of a finished job;
/// Bug "Internal error" for a status that is no verdict.
void writeVerdict(ModelChecker& checker, Job& job, std::ostream& out);

/// Writes the job's trace replayed from the initial state. A replay that
/// yields no path is written as "-1 0 ", the answer without a trace.
void writeTrace(ModelChecker& checker, Job& job, std::ostream& out);

}  // namespace server
