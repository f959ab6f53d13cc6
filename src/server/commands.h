// The fixed command table of the server and the command loop.
//
// Each command word has a number and a handler. A handler takes no arguments,
// reads what follows its command line from standard input itself, writes its
// whole answer to standard output (a successful answer begins with "ok"), and
// reports failure by throwing ProtocolError or InputError.
#pragma once

#include <iosfwd>

namespace server {

using Handler = void (*)();

struct Command {
    const char* word;
    int number;
    Handler handler;  // null for quit
};

/// Longest command line the loop stores; longer lines are cut to this.
constexpr int maxCommandLine = 18;

/// The command of this exact word (case-sensitive, nothing trimmed), or null.
const Command* lookupCommand(const char* word, unsigned length);

/// Writes the version answer: "ok", then the version text as a block.
void version();

/// Runs one handler and answers its failure: ProtocolError and InputError
/// with "error", the message and "."; memory exhaustion with a fixed text,
/// after which the cached model checker is released (the next command that
/// needs one builds it again); any
/// other std::exception with "CAUGHT EXCEPTION: " and its message, after which
/// the process ends with status 1. What the handler wrote before it threw
/// stays written.
void runHandler(Handler handler);

/// Exit status when an answer cannot be written (the client is gone, standard
/// output is closed or its device full). The conversation cannot go on and
/// the answers asked for were lost, so the server ends as it does after an
/// unexpected failure rather than with the status of an orderly end.
constexpr int outputFailedStatus = 1;

/// Runs the command loop on standard input and output until `quit` or the end
/// of input, answering every failure of a handler. Returns the exit status: 0
/// at `quit` and at the end of input, outputFailedStatus as soon as flushing
/// an answer fails (nothing more is read); an unexpected exception ends the
/// process with status 1.
int serve();

}  // namespace server
