/*
 * Implements the shared diagnostic formatting of every builder and the default behaviour of
 * AbstractBuilder. reportError and reportWarning turn printf-style arguments into a bounded string
 * and pass it to the virtual handleError or handleWarning, so each builder decides where
 * diagnostics end up. AbstractBuilder records the current span and answers its queries with false.
 * Almost every construct operation throws NotSupportedException through one helper, so a subclass
 * overrides only what it supports; done and exprDiscard do nothing instead.
 */
#include "modellib/readers/builder.h"

#include <cstdarg>
#include <cstdio>

namespace ZEVO {
namespace {
// Messages are formatted into a fixed buffer: at most this many
// characters reach handleError / handleWarning.
constexpr size_t reportLength = 256;

// Reads the va_list exactly once, so the caller must call va_start before and va_end after.
// vsnprintf writes at most reportLength - 1 = 255 characters plus the terminating NUL. A
// 300-character message therefore arrives with only its first 255 characters, and no error is
// raised.
std::string format(const char* fmt, va_list args)
{
    char buffer[reportLength];
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    // The returned std::string is built from the buffer up to its first NUL, so it holds only the
    // formatted text and not the rest of the array.
    return buffer;
}

// Being [[noreturn]] lets every void default below end in this call without a return path. The
// exception stores its own std::string copy of the message, so a string literal or a temporary can
// be passed.
[[noreturn]] void unsupported(const char* message) { throw NotSupportedException(message); }
}

// Formats first and reports afterwards; an override of handleError decides whether parsing
// continues.
void ParserBuilder::reportError(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    // The format text is interpreted, so any '%' in it starts a conversion. Text that came from
    // elsewhere, such as a caught exception's message, must go in as an argument to "%s".
    std::string message = format(fmt, args);
    // va_end runs before the handler is called, so the argument list is released even when
    // handleError throws.
    va_end(args);
    // The message is moved into the by-value parameter, so no second copy of the string is made.
    handleError(std::move(message));
}

// Takes the same path as reportError; only the handler that receives the message differs.
void ParserBuilder::reportWarning(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string message = format(fmt, args);
    va_end(args);
    // Moved for the same reason as in reportError.
    handleWarning(std::move(message));
}

// Replaces the whole span each time it is called; no earlier span is kept.
void AbstractBuilder::setPosition(uint32_t start, uint32_t end)
{
    // The unsigned running positions are stored as int32_t, and values up to 2^31 - 1 keep their
    // value. For example, setPosition(10, 15) stores the span (10, 15), where 15 is just past the
    // last character.
    position = position_t(static_cast<int32_t>(start), static_cast<int32_t>(end));
}

// With no scopes kept, every name reads as a non-type. A builder that declares type names must
// override this, or the name of a typedef is never reported as a type.
bool AbstractBuilder::isType(const char*) { return false; }
// Returns false for any name, whatever has been reported so far.
bool AbstractBuilder::isLocation(const char*) { return false; }
// Does nothing, so a builder with nothing to complete at the end of a model does not need to
// override it.
void AbstractBuilder::done() {}

// Every other operation is not supported by default. blockBegin and
// blockEnd name the template operations, and the priority and property
// group carries bare names: clients match these texts.
void AbstractBuilder::typeDuplicate() { unsupported("typeDuplicate is not supported"); }
// Throws rather than popping, because the default keeps no type stack to pop.
void AbstractBuilder::typePop() { unsupported("typePop is not supported"); }
void AbstractBuilder::typeBool(int) { unsupported("typeBool is not supported"); }
void AbstractBuilder::typeInt(int) { unsupported("typeInt is not supported"); }
void AbstractBuilder::typeBoundedInt(int) { unsupported("typeBoundedInt is not supported"); }
void AbstractBuilder::typeChannel(int) { unsupported("typeChannel is not supported"); }
void AbstractBuilder::typeClock() { unsupported("typeClock is not supported"); }
void AbstractBuilder::typeVoid() { unsupported("typeVoid is not supported"); }
void AbstractBuilder::typeArrayOfSize(int) { unsupported("typeArrayOfSize is not supported"); }
void AbstractBuilder::typeArrayOfType(int) { unsupported("typeArrayOfType is not supported"); }
void AbstractBuilder::typeScalar(int) { unsupported("typeScalar is not supported"); }
void AbstractBuilder::typeName(int, const char*) { unsupported("typeName is not supported"); }
void AbstractBuilder::typeStruct(int, int) { unsupported("typeStruct is not supported"); }
void AbstractBuilder::structField(const char*) { unsupported("structField is not supported"); }
void AbstractBuilder::declTypeDef(const char*) { unsupported("declTypeDef is not supported"); }
void AbstractBuilder::declVar(const char*, bool) { unsupported("declVar is not supported"); }
// The operation's own spelling is repeated in the message, because the message names the operation
// exactly as it is declared.
void AbstractBuilder::declInitialieserList(int)
{
    unsupported("declInitialieserList is not supported");
}
void AbstractBuilder::declFieldInit(const char*) { unsupported("declFieldInit is not supported"); }
void AbstractBuilder::declProgress(bool) { unsupported("declProgress is not supported"); }
void AbstractBuilder::declParameter(const char*, bool)
{
    unsupported("declParameter is not supported");
}
void AbstractBuilder::declFuncBegin(const char*) { unsupported("declFuncBegin is not supported"); }
void AbstractBuilder::declFuncEnd() { unsupported("declFuncEnd is not supported"); }
void AbstractBuilder::procBegin(const char*) { unsupported("procBegin is not supported"); }
void AbstractBuilder::procEnd() { unsupported("procEnd is not supported"); }
void AbstractBuilder::procState(const char*, bool) { unsupported("procState is not supported"); }
void AbstractBuilder::procStateCommit(const char*)
{
    unsupported("procStateCommit is not supported");
}
void AbstractBuilder::procStateUrgent(const char*)
{
    unsupported("procStateUrgent is not supported");
}
void AbstractBuilder::procStateWinning(const char*)
{
    unsupported("procStateWinning is not supported");
}
void AbstractBuilder::procStateLosing(const char*)
{
    unsupported("procStateLosing is not supported");
}
void AbstractBuilder::procStateInit(const char*) { unsupported("procStateInit is not supported"); }
void AbstractBuilder::procEdgeBegin(const char*, const char*, bool)
{
    unsupported("procEdgeBegin is not supported");
}
void AbstractBuilder::procEdgeEnd(const char*, const char*)
{
    unsupported("procEdgeEnd is not supported");
}
void AbstractBuilder::procSelect(const char*) { unsupported("procSelect is not supported"); }
void AbstractBuilder::procGuard() { unsupported("procGuard is not supported"); }
void AbstractBuilder::procSync(int) { unsupported("procSync is not supported"); }
void AbstractBuilder::procUpdate() { unsupported("procUpdate is not supported"); }
void AbstractBuilder::blockBegin() { unsupported("procBegin is not supported"); }
void AbstractBuilder::blockEnd() { unsupported("procEnd is not supported"); }
void AbstractBuilder::emptyStatement() { unsupported("emptyStatement is not supported"); }
void AbstractBuilder::forBegin() { unsupported("forBegin is not supported"); }
void AbstractBuilder::forEnd() { unsupported("forEnd is not supported"); }
void AbstractBuilder::iterationBegin(const char*)
{
    unsupported("iterationBegin is not supported");
}
void AbstractBuilder::iterationEnd(const char*) { unsupported("iterationEnd is not supported"); }
void AbstractBuilder::whileBegin() { unsupported("whileBegin is not supported"); }
void AbstractBuilder::whileEnd() { unsupported("whileEnd is not supported"); }
void AbstractBuilder::doWhileBegin() { unsupported("doWhileBegin is not supported"); }
void AbstractBuilder::doWhileEnd() { unsupported("doWhileEnd is not supported"); }
void AbstractBuilder::ifBegin() { unsupported("ifBegin is not supported"); }
void AbstractBuilder::ifElse() { unsupported("ifElse is not supported"); }
void AbstractBuilder::ifEnd(bool) { unsupported("ifEnd is not supported"); }
void AbstractBuilder::breakStatement() { unsupported("breakStatement is not supported"); }
void AbstractBuilder::continueStatement() { unsupported("continueStatement is not supported"); }
void AbstractBuilder::switchStatement() { unsupported("switchStatement is not supported"); }
void AbstractBuilder::switchEnd() { unsupported("switchEnd is not supported"); }
void AbstractBuilder::caseBegin() { unsupported("caseBegin is not supported"); }
void AbstractBuilder::caseEnd() { unsupported("caseEnd is not supported"); }
void AbstractBuilder::defaultBegin() { unsupported("defaultBegin is not supported"); }
void AbstractBuilder::defaultEnd() { unsupported("defaultEnd is not supported"); }
void AbstractBuilder::exprStatement() { unsupported("exprStatement is not supported"); }
void AbstractBuilder::returnStatement(bool) { unsupported("returnStatement is not supported"); }
void AbstractBuilder::exprFalse() { unsupported("exprFalse is not supported"); }
void AbstractBuilder::exprTrue() { unsupported("exprTrue is not supported"); }
void AbstractBuilder::exprId(const char*) { unsupported("exprId is not supported"); }
void AbstractBuilder::exprNar(int) { unsupported("exprNar is not supported"); }
void AbstractBuilder::exprCallBegin() { unsupported("exprCallBegin is not supported"); }
void AbstractBuilder::exprCallEnd(int) { unsupported("exprCallEnd is not supported"); }
void AbstractBuilder::exprArray() { unsupported("exprArray is not supported"); }
void AbstractBuilder::exprPostIncrement() { unsupported("exprPostIncrement is not supported"); }
void AbstractBuilder::exprPreIncrement() { unsupported("exprPreIncrement is not supported"); }
void AbstractBuilder::exprPostDecrement() { unsupported("exprPostDecrement is not supported"); }
void AbstractBuilder::exprPreDecrement() { unsupported("exprPreDecrement is not supported"); }
void AbstractBuilder::exprAssignment(int) { unsupported("exprAssignment is not supported"); }
void AbstractBuilder::exprUnary(int) { unsupported("exprUnary is not supported"); }
void AbstractBuilder::exprBinary(int) { unsupported("exprBinary is not supported"); }
void AbstractBuilder::exprInlineIf() { unsupported("exprInlineIf is not supported"); }
void AbstractBuilder::exprComma() { unsupported("exprComma is not supported"); }
void AbstractBuilder::exprDot(const char*) { unsupported("exprDot is not supported"); }
void AbstractBuilder::exprDeadlock() { unsupported("exprDeadlock is not supported"); }
void AbstractBuilder::exprForAllBegin(const char*)
{
    unsupported("exprForAllBegin is not supported");
}
void AbstractBuilder::exprForAllEnd(const char*) { unsupported("exprForAllEnd is not supported"); }
void AbstractBuilder::exprExistsBegin(const char*)
{
    unsupported("exprExistsBegin is not supported");
}
void AbstractBuilder::exprExistsEnd(const char*) { unsupported("exprExistsEnd is not supported"); }
// Unlike its neighbours it does not throw. Error recovery in the parser therefore never raises
// NotSupportedException on a builder that supports no expressions.
void AbstractBuilder::exprDiscard() {}
void AbstractBuilder::instantiationBegin(const char*, int, const char*)
{
    unsupported("instantiationBegin is not supported");
}
void AbstractBuilder::instantiationEnd(const char*, int, const char*, int)
{
    unsupported("instantiationEnd is not supported");
}
void AbstractBuilder::process(const char*) { unsupported("process is not supported"); }
// From here to the end, what() returns only the operation name, for example "property" rather than
// "property is not supported".
void AbstractBuilder::property(int) { unsupported("property"); }
void AbstractBuilder::beforeUpdate() { unsupported("beforeUpdate"); }
void AbstractBuilder::afterUpdate() { unsupported("afterUpdate"); }
void AbstractBuilder::incProcPriority() { unsupported("incProcPriority"); }
void AbstractBuilder::incChanPriority() { unsupported("incChanPriority"); }
void AbstractBuilder::chanPriority() { unsupported("chanPriority"); }
void AbstractBuilder::procPriority(const char*) { unsupported("procPriority"); }
// This is the last default, and it ends with the same bare-name message as the group above.
void AbstractBuilder::defaultChanPriority() { unsupported("defaultChanPriority"); }
}
