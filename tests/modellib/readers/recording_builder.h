// A builder that records every call the readers make, as one line of text.
//
// Each operation appends one word to `calls`: its name, followed by its
// arguments in parentheses when it has any ("declVar(x,1)", "exprBinary(MULT)",
// "declFieldInit()"); flags are written 0/1 and kinds by their names. Errors
// are logged as "error(message)" in the order they arrive. setPosition is not
// logged but kept in `spans` relative to the start of the first text (the
// running position of the first addPosition), as are the position entries.
// A name is a type name when it was declared with declTypeDef or listed in
// `types`. An operation named in `throwing` raises TypeException("<op> fails")
// (or `throwText`) after logging itself; one named in `unsupported` falls back to the default,
// which raises NotSupportedException.
#ifndef TESTS_MODELLIB_READERS_RECORDING_BUILDER_H
#define TESTS_MODELLIB_READERS_RECORDING_BUILDER_H

#include <set>
#include <string>
#include <vector>

#include "modellib/model/exceptions.h"
#include "modellib/readers/builder.h"

namespace testing_readers {
// One position entry as handed to addPosition, with the position rebased so tests can compare it
// without knowing where the reader's text started.
struct Entry {
    int position;  // relative to the first text's start
    int offset;
    int line;
    std::string path;
};

// Each override records the call and, unless asked to fail, does nothing else; tests compare
// `calls` against an expected sentence of words, so each word's spelling and argument order is
// what those tests check.
class RecordingBuilder : public ZEVO::AbstractBuilder {
public:
    // Space-separated words, one per logged call, including calls that then throw, since log
    // appends before it checks `throwing`.
    std::string calls;
    // Messages only, in arrival order; pushed after the message is logged, so "error" listed in
    // `throwing` leaves this and errorSpans unchanged.
    std::vector<std::string> errors;
    std::vector<ZEVO::position_t> errorSpans;  // relative spans of the errors
    // Appended by addPosition in call order; nothing here removes entries.
    std::vector<Entry> entries;
    // Seeded by the test and grown by declTypeDef; isType answers from it alone.
    std::set<std::string> types;
    // Operation names, as logged, that make log throw once the word has been written.
    std::set<std::string> throwing;
    // Checked only by typeInt, blockBegin and exprBinary, the three overrides that use
    // RB_UNSUPPORTED.
    std::set<std::string> unsupported;
    std::string throwText;  // message of the raised TypeException, if set
    // Set by the first addPosition and never cleared, so a builder reused across texts keeps the
    // first text's base.
    bool haveBase = false;
    // Absolute position of the first addPosition; subtracted from every later position.
    uint32_t base = 0;

    // Rebases a signed position the same way addPosition does: with base 100, p = 130 gives 30,
    // and p = 90 wraps in unsigned arithmetic and comes back as -10.
    int relative(int32_t p) const { return static_cast<int>(static_cast<uint32_t>(p) - base); }

    // Appends op, then "(args)" when hasArgs, then throws if op is listed in `throwing`; hasArgs
    // is what separates "declFieldInit()" from a bare word, since args may be empty either way.
    void log(const std::string& op, const std::string& args = std::string(), bool hasArgs = false)
    {
        // No space before the first word, so an untouched log stays empty and a single call gives
        // exactly its word.
        if (!calls.empty()) calls += ' ';
        calls += op;
        if (hasArgs) calls += "(" + args + ")";
        // The throw comes after the append, so the failing call is still visible in `calls`; work
        // an override does after log, such as declTypeDef's insert, is skipped when it throws.
        if (throwing.count(op))
            throw ZEVO::TypeException(throwText.empty() ? op + " fails" : throwText);
    }
    // A call that always shows parentheses, e.g. log1("declVar", "x,1") gives "declVar(x,1)".
    void log1(const std::string& op, const std::string& a) { log(op, a, true); }
    // Booleans print as single digits, e.g. declParameter("a", true) logs "declParameter(a,1)".
    static std::string flag(bool b) { return b ? "1" : "0"; }
    // Names an operator or property code for the log; codes without a name print as their decimal
    // value.
    static std::string kind(int k);

    // The first call fixes base, so the first entry always records position 0; e.g. positions 100
    // then 112 record 0 and 12.
    void addPosition(uint32_t position, int offset, int line, std::string path) override
    {
        if (!haveBase) {
            haveBase = true;
            base = position;
        }
        // A position below base wraps in the unsigned subtraction before the cast, so it appears
        // as a negative value rather than a large one.
        entries.push_back({static_cast<int>(position - base), offset, line, path});
    }
    void setPosition(uint32_t start, uint32_t end) override
    {
        // Spans are not logged; the call only reaches the base class, leaving `calls` unchanged.
        AbstractBuilder::setPosition(start, end);
    }
    void handleError(std::string message) override
    {
        // Logged first so the word lands in `calls` in step with the other operations; if "error"
        // is in `throwing`, the throw skips both pushes below.
        log1("error", message);
        errors.push_back(message);
        // Pushed together with errors, so errorSpans[i] belongs to errors[i]; the value is the
        // inherited `position` at the moment of the error.
        errorSpans.push_back(position);
    }
    void handleWarning(std::string message) override { log1("warning", message); }
    // Answers only from `types`, which includes every name that declTypeDef has already seen in
    // the same run.
    bool isType(const char* name) override { return types.count(name) != 0; }

// Expands to a bare if-statement at the top of an override: when the operation is listed in
// `unsupported`, it logs the bare name without arguments and hands the call to the base class. If
// the name is also in `throwing`, log throws before the base class is reached.
#define RB_UNSUPPORTED(op, ...)                                                                    \
    if (unsupported.count(#op)) {                                                                  \
        log(#op);                                                                                  \
        AbstractBuilder::op(__VA_ARGS__);                                                          \
    }
    void typeDuplicate() override { log("typeDuplicate"); }
    void typePop() override { log("typePop"); }
    void typeBool(int p) override { log1("typeBool", std::to_string(p)); }
    void typeInt(int p) override
    {
        // With "typeInt" in `unsupported`, the log shows a bare "typeInt" before anything else
        // from this call.
        RB_UNSUPPORTED(typeInt, p);
        log1("typeInt", std::to_string(p));
    }
    void typeBoundedInt(int p) override { log1("typeBoundedInt", std::to_string(p)); }
    void typeChannel(int p) override { log1("typeChannel", std::to_string(p)); }
    void typeClock() override { log("typeClock"); }
    void typeVoid() override { log("typeVoid"); }
    void typeArrayOfSize(int n) override { log1("typeArrayOfSize", std::to_string(n)); }
    void typeArrayOfType(int n) override { log1("typeArrayOfType", std::to_string(n)); }
    void typeScalar(int p) override { log1("typeScalar", std::to_string(p)); }
    void typeName(int p, const char* n) override { log1("typeName", std::to_string(p) + "," + n); }
    void typeStruct(int p, int n) override
    {
        log1("typeStruct", std::to_string(p) + "," + std::to_string(n));
    }
    void structField(const char* n) override { log1("structField", n); }
    void declTypeDef(const char* n) override
    {
        log1("declTypeDef", n);
        // Reached only when the log did not throw, so a failing declTypeDef does not make the name
        // a type.
        types.insert(n);
    }
    void declVar(const char* n, bool init) override
    {
        log1("declVar", std::string(n) + "," + flag(init));
    }
    void declInitialieserList(int n) override { log1("declInitialieserList", std::to_string(n)); }
    void declFieldInit(const char* n) override { log1("declFieldInit", n); }
    void declProgress(bool g) override { log1("declProgress", flag(g)); }
    void declParameter(const char* n, bool ref) override
    {
        log1("declParameter", std::string(n) + "," + flag(ref));
    }
    void declFuncBegin(const char* n) override { log1("declFuncBegin", n); }
    void declFuncEnd() override { log("declFuncEnd"); }
    void procBegin(const char* n) override { log1("procBegin", n); }
    void procEnd() override { log("procEnd"); }
    void procState(const char* n, bool inv) override
    {
        log1("procState", std::string(n) + "," + flag(inv));
    }
    void procStateCommit(const char* n) override { log1("procStateCommit", n); }
    void procStateUrgent(const char* n) override { log1("procStateUrgent", n); }
    void procStateWinning(const char* n) override { log1("procStateWinning", n); }
    void procStateLosing(const char* n) override { log1("procStateLosing", n); }
    void procStateInit(const char* n) override { log1("procStateInit", n); }
    void procEdgeBegin(const char* f, const char* t, bool c) override
    {
        log1("procEdgeBegin", std::string(f) + "," + t + "," + flag(c));
    }
    void procEdgeEnd(const char* f, const char* t) override
    {
        log1("procEdgeEnd", std::string(f) + "," + t);
    }
    void procSelect(const char* n) override { log1("procSelect", n); }
    void procGuard() override { log("procGuard"); }
    void procSync(int d) override { log1("procSync", std::to_string(d)); }
    void procUpdate() override { log("procUpdate"); }
    void blockBegin() override
    {
        // The unsupported check runs before the normal log line.
        RB_UNSUPPORTED(blockBegin);
        log("blockBegin");
    }
    void blockEnd() override { log("blockEnd"); }
    void emptyStatement() override { log("emptyStatement"); }
    void forBegin() override { log("forBegin"); }
    void forEnd() override { log("forEnd"); }
    void iterationBegin(const char* n) override { log1("iterationBegin", n); }
    void iterationEnd(const char* n) override { log1("iterationEnd", n); }
    void whileBegin() override { log("whileBegin"); }
    void whileEnd() override { log("whileEnd"); }
    void doWhileBegin() override { log("doWhileBegin"); }
    void doWhileEnd() override { log("doWhileEnd"); }
    void ifBegin() override { log("ifBegin"); }
    void ifElse() override { log("ifElse"); }
    void ifEnd(bool e) override { log1("ifEnd", flag(e)); }
    void breakStatement() override { log("breakStatement"); }
    void continueStatement() override { log("continueStatement"); }
    void switchStatement() override { log("switchStatement"); }
    void switchEnd() override { log("switchEnd"); }
    void caseBegin() override { log("caseBegin"); }
    void caseEnd() override { log("caseEnd"); }
    void defaultBegin() override { log("defaultBegin"); }
    void defaultEnd() override { log("defaultEnd"); }
    void exprStatement() override { log("exprStatement"); }
    void returnStatement(bool v) override { log1("returnStatement", flag(v)); }
    void exprFalse() override { log("exprFalse"); }
    void exprTrue() override { log("exprTrue"); }
    void exprId(const char* n) override { log1("exprId", n); }
    void exprNar(int v) override { log1("exprNar", std::to_string(v)); }
    void exprCallBegin() override { log("exprCallBegin"); }
    void exprCallEnd(int n) override { log1("exprCallEnd", std::to_string(n)); }
    void exprArray() override { log("exprArray"); }
    void exprPostIncrement() override { log("exprPostIncrement"); }
    void exprPreIncrement() override { log("exprPreIncrement"); }
    void exprPostDecrement() override { log("exprPostDecrement"); }
    void exprPreDecrement() override { log("exprPreDecrement"); }
    void exprAssignment(int k) override { log1("exprAssignment", kind(k)); }
    void exprUnary(int k) override { log1("exprUnary", kind(k)); }
    void exprBinary(int k) override
    {
        // The unsupported check runs before the operator's code is named in the log.
        RB_UNSUPPORTED(exprBinary, k);
        log1("exprBinary", kind(k));
    }
    void exprInlineIf() override { log("exprInlineIf"); }
    void exprComma() override { log("exprComma"); }
    void exprDot(const char* n) override { log1("exprDot", n); }
    void exprDeadlock() override { log("exprDeadlock"); }
    void exprForAllBegin(const char* n) override { log1("exprForAllBegin", n); }
    void exprForAllEnd(const char* n) override { log1("exprForAllEnd", n); }
    void exprExistsBegin(const char* n) override { log1("exprExistsBegin", n); }
    void exprExistsEnd(const char* n) override { log1("exprExistsEnd", n); }
    void exprDiscard() override { log("exprDiscard"); }
    void instantiationBegin(const char* n, int p, const char* t) override
    {
        log1("instantiationBegin", std::string(n) + "," + std::to_string(p) + "," + t);
    }
    void instantiationEnd(const char* n, int p, const char* t, int a) override
    {
        log1("instantiationEnd",
             std::string(n) + "," + std::to_string(p) + "," + t + "," + std::to_string(a));
    }
    void process(const char* n) override { log1("process", n); }
    void done() override { log("done"); }
    void property(int k) override { log1("property", kind(k)); }
    void beforeUpdate() override { log("beforeUpdate"); }
    void afterUpdate() override { log("afterUpdate"); }
    void incProcPriority() override { log("incProcPriority"); }
    void incChanPriority() override { log("incChanPriority"); }
    void chanPriority() override { log("chanPriority"); }
    void procPriority(const char* n) override { log1("procPriority", n); }
    void defaultChanPriority() override { log("defaultChanPriority"); }
#undef RB_UNSUPPORTED
};

// Names only the codes listed; e.g. kind(2) gives "MULT" and an unlisted kind(15) gives "15", so
// an unexpected code still appears in the log instead of failing.
inline std::string RecordingBuilder::kind(int k)
{
    switch (k) {
    case 0: return "PLUS";
    case 1: return "MINUS";
    case 2: return "MULT";
    case 3: return "DIV";
    case 4: return "MOD";
    case 5: return "BIT_AND";
    case 6: return "BIT_OR";
    case 7: return "BIT_XOR";
    case 8: return "BIT_LSHIFT";
    case 9: return "BIT_RSHIFT";
    case 10: return "AND";
    case 11: return "OR";
    case 12: return "MIN";
    case 13: return "MAX";
    case 14: return "RATE";
    case 20: return "LT";
    case 21: return "LEQ";
    case 22: return "EQ";
    case 23: return "NEQ";
    case 24: return "GEQ";
    case 25: return "GT";
    case 30: return "NOT";
    case 40: return "ASSIGN";
    case 41: return "ASSPLUS";
    case 42: return "ASSMINUS";
    case 43: return "ASSDIV";
    case 44: return "ASSMOD";
    case 45: return "ASSMULT";
    case 46: return "ASSAND";
    case 47: return "ASSOR";
    case 48: return "ASSXOR";
    case 49: return "ASSLSHIFT";
    case 50: return "ASSRSHIFT";
    case 60: return "EF";
    case 61: return "EG";
    case 62: return "AF";
    case 63: return "AG";
    case 64: return "LEADSTO";
    default: return std::to_string(k);
    }
}
}

#endif
