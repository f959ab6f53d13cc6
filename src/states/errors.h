// Exceptions of the verification engine.
//
// The engine reports failures by throwing one of six classes, by value, to be
// caught by reference. Bug is an internal error, a state the engine should
// never reach. The five run-time errors report a problem that the model or the
// environment caused: a capacity limit of the engine (RuntimeError, or
// LimitExceeded when the limit is met at a place of the model), an expression
// that cannot be evaluated (CannotEvaluateExpression), a model construct the
// compiler rejects (CompileError), and an initial state that violates an
// invariant (InitialStateUndefinedException).
//
// CannotEvaluateExpression, CompileError and LimitExceeded carry the source
// span (first and last position, in the model library's position space) of
// the offending expression, so that the model checker can file them as errors
// of the model.
// No class overrides what(): it answers the message held by the standard base.
#ifndef KELVOR_STATES_ERRORS_H
#define KELVOR_STATES_ERRORS_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include <boost/format/format_fwd.hpp>

// A source span: (first position, last position).
using SourceSpan = std::pair<int32_t, int32_t>;

class Bug : public std::logic_error {
public:
    explicit Bug(const std::string& message) : std::logic_error(message) {}
    explicit Bug(const char* message) : std::logic_error(message) {}
    // The message is the formatted text ("%1%" placeholders substituted).
    explicit Bug(const boost::format& message);
};

class RuntimeError : public std::runtime_error {
public:
    explicit RuntimeError(const std::string& message) : std::runtime_error(message) {}
    explicit RuntimeError(const char* message) : std::runtime_error(message) {}
};

// The common part of the two errors that point into the model text.
class SpannedError : public std::runtime_error {
public:
    SourceSpan getSpan() const { return SourceSpan(start, end); }

protected:
    SpannedError(const std::string& message, int32_t start, int32_t end)
        : std::runtime_error(message), start(start), end(end)
    {}

private:
    int32_t start;
    int32_t end;
};

class CannotEvaluateExpression : public SpannedError {
public:
    CannotEvaluateExpression(const std::string& message, int32_t start, int32_t end)
        : SpannedError(message, start, end)
    {}
};

class CompileError : public SpannedError {
public:
    CompileError(const std::string& message, int32_t start, int32_t end)
        : SpannedError(message, start, end)
    {}
};

// A state that would take the search beyond a limit of the engine, met at
// the expression of the span (a broadcast with too many combinations of
// receivers).
class LimitExceeded : public SpannedError {
public:
    LimitExceeded(const std::string& message, int32_t start, int32_t end)
        : SpannedError(message, start, end)
    {}
};

// A state whose deadlocked part, or the rest of its zone, would be cut into
// more zones than the engine makes of one state (limitPieces). The limit
// has no place in the model: the command that met it answers the message.
class PieceLimitExceeded : public RuntimeError {
public:
    explicit PieceLimitExceeded(const std::string& message) : RuntimeError(message) {}
};

class InitialStateUndefinedException : public std::runtime_error {
public:
    InitialStateUndefinedException() : std::runtime_error("The initial state is undefined") {}
};

#endif
