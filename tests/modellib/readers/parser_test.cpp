// The text parser against a recording builder: one table of texts, each read
// with a syntax and a part code, against the exact calls (and messages) the
// builder receives and the entry point's result.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "modellib/readers/parser_entry.h"
#include "recording_builder.h"

using namespace ZEVO;
using testing_readers::RecordingBuilder;

namespace {
// Selects how a case is read. NEW and OLD both go through parseFragment, with NEW passed as true
// and OLD as false, so each picks one of two model grammars. PROP goes through parsePropertyString
// instead, which takes no part code. A property can still be read under NEW with part code 12, as
// one row near the end of the table shows.
enum Syntax { NEW, OLD, PROP };

// One row of the table: a text, how to read it, and the exact outcome expected. Every row is
// checked against a fresh RecordingBuilder, so each case is independent of the others.
struct Case {
    // Chooses both the entry point and the grammar flag in parse(). For PROP rows the part field
    // below is never read.
    Syntax syntax;
    // Part code handed to parseFragment; it picks which piece of a model the text is read as. The
    // table's descriptions use 0 for a whole system, 1 for declarations, 2 for local declarations,
    // 3 for instantiations, 4 for the system line, 5 for parameters, 6 for an invariant, 7 for a
    // select list, 8 for a guard, 9 for a sync, 10 for an assignment, 11 for a lone expression and
    // 12 for properties. Code 13 is expected to be rejected as a syntax error with result -1.
    int part;
    // Source text fed to the parser exactly as written. It may be empty, or hold CR LF pairs, a
    // lone carriage return, a backslash line continuation or a byte above 127. Scanner rows use
    // these to check which characters are accepted.
    const char* text;
    // Expected recording: builder call names with their arguments, separated by single spaces,
    // with error messages written in as error(...) at the point they were reported. It is compared
    // as one whole string, so order, spacing and every argument must match exactly. Rows split it
    // over adjacent literals, which the compiler joins; a missing space at a join changes the
    // expected text. An empty string means the builder must receive no call at all.
    const char* calls;
    // Expected return value of the entry point. The table uses only 0 and -1. A row can log syntax
    // errors and still expect 0 when the parser recovered, for example at a ';'. It expects -1
    // when the parser gave up, as when input ends while recovering or text follows a complete
    // guard.
    int result;
    // Short description of what the row checks. It is printed with the text when an expectation
    // fails, and PrintTo shows it as the parameter value.
    const char* why;
};

// Googletest finds this overload by argument-dependent lookup in Case's namespace and uses it when
// it prints a parameter. A failing case is then shown by its description rather than by a dump of
// the struct's bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.why; }

// Runs one case against the given builder and returns the entry point's result unchanged. Every
// builder call made during parsing lands in builder.calls, which the test reads afterwards.
int parse(const Case& c, RecordingBuilder& builder)
{
    // Property text goes through its own entry point, which takes only the text and the builder.
    // The part code and the NEW/OLD choice play no part here.
    if (c.syntax == PROP) return parsePropertyString(c.text, &builder);
    // NEW and OLD differ only in the boolean argument; the part code selects the start rule. The
    // last argument is the same constant for every row, so no case depends on varying it.
    return parseFragment(c.text, &builder, c.syntax == NEW, c.part, "");
}

// Table of all cases, grouped by topic; each row becomes one test named by its index. For example,
// "int x, y[3] = {1, 2, 3};" expects one typeInt(0) for the shared base type. Each declarator gets
// its own typeDuplicate: declVar(x,0) has no initialiser, declVar(y,1) has one. y's three elements
// each end in declFieldInit() and are gathered by declInitialieserList(3), and one typePop closes
// the declaration. Number rows follow the 32-bit limit: 2147483647 is exprNar(2147483647), while
// 2147483648 is recorded as exprNar(-2147483648) plus an error unless a unary minus directly
// precedes it.
const Case cases[] = {
    // ---- Declarations, types and array declarators ----
    {NEW, 1, "int x, y[3] = {1, 2, 3};",
     "typeInt(0) typeDuplicate declVar(x,0) typeDuplicate exprNar(3) typeArrayOfSize(0) "
     "exprNar(1) declFieldInit() exprNar(2) declFieldInit() exprNar(3) declFieldInit() "
     "declInitialieserList(3) declVar(y,1) typePop",
     0, "declaration pattern with positional initialisers"},
    {NEW, 1, "typedef int[0,5] T; T v;",
     "exprNar(0) exprNar(5) typeBoundedInt(0) typeDuplicate declTypeDef(T) typePop "
     "typeName(0,T) typeDuplicate declVar(v,0) typePop",
     0, "a typedef makes the next use a type name"},
    {NEW, 1, "int a[2][T][3];",
     "typeInt(0) typeDuplicate exprNar(2) typeName(0,T) exprNar(3) typeArrayOfSize(1) "
     "typeArrayOfType(1) typeArrayOfSize(0) declVar(a,0) typePop",
     0, "dimensions innermost first, counting type-indexed ones"},
    {NEW, 1, "int a[T][U];",
     "typeInt(0) typeDuplicate typeName(0,T) typeName(0,U) typeArrayOfType(2) "
     "typeArrayOfType(1) declVar(a,0) typePop",
     0, "two type-indexed dimensions"},
    {NEW, 1, "const clock c; int y;",
     "error(syntax error, unexpected T_CLOCK) typeInt(0) typeDuplicate declVar(y,0) typePop", 0,
     "clock takes no prefix; recovery at ';'"},
    {NEW, 1, "urgent broadcast chan c;", "typeChannel(6) typeDuplicate declVar(c,0) typePop", 0,
     "urgent broadcast prefix"},
    {NEW, 1,
     "meta int m; const bool b = true; scalar[3] s; const scalar[2] t; chan c; urgent chan u; "
     "broadcast chan bc; clock k; meta T t2; void v;",
     "typeInt(8) typeDuplicate declVar(m,0) typePop typeBool(1) typeDuplicate exprTrue "
     "declVar(b,1) typePop exprNar(3) typeScalar(0) typeDuplicate declVar(s,0) typePop "
     "exprNar(2) typeScalar(1) typeDuplicate declVar(t,0) typePop typeChannel(0) "
     "typeDuplicate declVar(c,0) typePop typeChannel(2) typeDuplicate declVar(u,0) typePop "
     "typeChannel(4) typeDuplicate declVar(bc,0) typePop typeClock typeDuplicate declVar(k,0) "
     "typePop typeName(8,T) typeDuplicate declVar(t2,0) typePop typeVoid typeDuplicate "
     "declVar(v,0) typePop",
     0, "every type and prefix"},
    {NEW, 1, "const int[1,N] x = 2;",
     "exprNar(1) exprId(N) typeBoundedInt(1) typeDuplicate exprNar(2) declVar(x,1) typePop", 0,
     "bounded integer with prefix"},
    {NEW, 1, "struct { int a, b[2]; bool c; } s;",
     "typeInt(0) typeDuplicate structField(a) typeDuplicate exprNar(2) typeArrayOfSize(0) "
     "structField(b) typePop typeBool(0) typeDuplicate structField(c) typePop typeStruct(0,3) "
     "typeDuplicate declVar(s,0) typePop",
     0, "structure fields are counted over all field declarations"},
    {NEW, 1, "const struct { } s;",
     "error(syntax error, unexpected '}') typeStruct(1,0) typeDuplicate declVar(s,0) typePop", 0,
     "a structure whose fields are in error has none"},
    {NEW, 1, "S s = { a: 1, b: { 2, 3 } };",
     "typeName(0,S) typeDuplicate exprNar(1) declFieldInit(a) exprNar(2) declFieldInit() "
     "exprNar(3) declFieldInit() declInitialieserList(2) declFieldInit(b) "
     "declInitialieserList(2) declVar(s,1) typePop",
     0, "named and nested initialisers"},
    {NEW, 1, "int x y; int z;",
     "typeInt(0) typeDuplicate declVar(x,0) error(syntax error, unexpected T_ID, expecting ';' or "
     "',') "
     "typeInt(0) typeDuplicate declVar(z,0) typePop",
     0, "message with expected tokens; recovery at ';'"},
    {NEW, 1, "int x y",
     "typeInt(0) typeDuplicate declVar(x,0) error(syntax error, unexpected T_ID, expecting ';' or "
     "',')",
     -1, "end of input while recovering gives up"},
    {NEW, 1, "int a[;]; int b;",
     "typeInt(0) typeDuplicate error(syntax error, unexpected ';') declVar(a,0) typePop "
     "typeInt(0) typeDuplicate declVar(b,0) typePop",
     0, "a dimension in error reports nothing"},
    {NEW, 1, "typedef ; int b;",
     "error(syntax error, unexpected ';') typeInt(0) typeDuplicate declVar(b,0) typePop", 0,
     "typedef error production"},
    {NEW, 1, "int T[2]; T v;",
     "typeInt(0) typeDuplicate exprNar(2) typeArrayOfSize(0) declVar(T,0) typePop typeName(0,T) "
     "typeDuplicate declVar(v,0) typePop",
     0, "a type name may be declared again as a variable"},
    {NEW, 1, "before_update { x = 1 } after_update { y = 2, z = 3 }",
     "exprId(x) exprNar(1) exprAssignment(ASSIGN) beforeUpdate exprId(y) exprNar(2) "
     "exprAssignment(ASSIGN) exprId(z) exprNar(3) exprAssignment(ASSIGN) exprComma afterUpdate",
     0, "update hooks"},
    {NEW, 1, "chan priority a, b < c;",
     "exprId(a) chanPriority exprId(b) chanPriority incChanPriority exprId(c) chanPriority", 0,
     "channel priorities"},
    {NEW, 1, "chan priority default < a[1]; chan priority ; int x;",
     "defaultChanPriority incChanPriority exprId(a) exprNar(1) exprArray chanPriority "
     "error(syntax error, unexpected ';', expecting T_DEFAULT or T_ID) typeInt(0) typeDuplicate "
     "declVar(x,0) typePop",
     0, "default channel priority; priority list in error"},

    // ---- Functions and statements ----
    {NEW, 1, "void f() { int i; for (i = 0; i < 3; i++) ; }",
     "typeVoid declFuncBegin(f) typeInt(0) typeDuplicate declVar(i,0) typePop exprId(i) "
     "exprNar(0) exprAssignment(ASSIGN) exprId(i) exprNar(3) exprBinary(LT) exprId(i) "
     "exprPostIncrement forBegin emptyStatement forEnd declFuncEnd",
     0, "a function body reports no block operations"},
    {NEW, 1, "void f() { i = 1; int j; }",
     "typeVoid declFuncBegin(f) exprId(i) exprNar(1) exprAssignment(ASSIGN) exprStatement "
     "error(syntax error, unexpected T_INT) declFuncEnd",
     0, "declarations come before statements"},
    {NEW, 1, "void f() { break; continue; }",
     "typeVoid declFuncBegin(f) exprId(break) exprStatement exprId(continue) exprStatement "
     "declFuncEnd",
     0, "break and continue are names"},
    {NEW, 1, "void f() { if (a) if (b) x; else y; }",
     "typeVoid declFuncBegin(f) ifBegin exprId(a) ifBegin exprId(b) exprId(x) exprStatement "
     "ifElse exprId(y) exprStatement ifEnd(1) ifEnd(0) declFuncEnd",
     0, "else belongs to the nearest if"},
    {NEW, 1,
     "int f(int a, int &b[2]) { { int c; return a; } while (a) a--; do ; while (b); return; }",
     "typeInt(0) typeInt(0) declParameter(a,0) typeInt(0) exprNar(2) typeArrayOfSize(0) "
     "declParameter(b,1) declFuncBegin(f) blockBegin typeInt(0) typeDuplicate declVar(c,0) "
     "typePop exprId(a) returnStatement(1) blockEnd whileBegin exprId(a) exprId(a) "
     "exprPostDecrement exprStatement whileEnd doWhileBegin emptyStatement exprId(b) doWhileEnd "
     "returnStatement(0) declFuncEnd",
     0, "parameters, nested block, while, do-while, return"},
    {NEW, 1, "void f() { for (i : int[0,2]) x; for (T : T) ; }",
     "typeVoid declFuncBegin(f) exprNar(0) exprNar(2) typeBoundedInt(0) iterationBegin(i) "
     "exprId(x) exprStatement iterationEnd(i) typeName(0,T) iterationBegin(T) emptyStatement "
     "iterationEnd(T) declFuncEnd",
     0, "iteration statements"},
    {NEW, 1, "void f() { for (;;) x; while (;) y; z; }",
     "typeVoid declFuncBegin(f) error(syntax error, unexpected ';') exprId(x) exprStatement "
     "error(syntax error, unexpected ';') exprId(y) exprStatement exprId(z) exprStatement "
     "declFuncEnd",
     0, "for and while with error heads keep their bodies; no marker before an error head"},
    {NEW, 1, "void f() { default: ; }",
     "typeVoid declFuncBegin(f) error(syntax error, unexpected T_DEFAULT) declFuncEnd", 0,
     "no default statement"},
    {NEW, 1, "void f() { case 1: ; }",
     "typeVoid declFuncBegin(f) exprId(case) error(syntax error, unexpected T_NAT) exprDiscard "
     "declFuncEnd",
     0, "case is a name"},
    {NEW, 1, "void f() { switch (x) { } }",
     "typeVoid declFuncBegin(f) exprId(switch) exprCallBegin exprId(x) exprCallEnd(1) "
     "error(syntax error, unexpected '{') exprDiscard",
     -1, "switch is a call followed by a block start"},
    {NEW, 2, "int x; void g() { }",
     "typeInt(0) typeDuplicate declVar(x,0) typePop typeVoid declFuncBegin(g) declFuncEnd", 0,
     "local declarations of a template"},

    // ---- Templates ----
    {NEW, 1,
     "process P() { state a, b { x < 3 }; commit b; init a; trans a -> b { guard x > 1; "
     "sync c!; assign x = 0; }, -> a { }; }",
     "procBegin(P) procState(a,0) exprId(x) exprNar(3) exprBinary(LT) procState(b,1) "
     "procStateCommit(b) procStateInit(a) procEdgeBegin(a,b,1) exprId(x) exprNar(1) "
     "exprBinary(GT) procGuard exprId(c) procSync(1) exprId(x) exprNar(0) "
     "exprAssignment(ASSIGN) procUpdate procEdgeEnd(a,b) procEdgeBegin(a,a,1) procEdgeEnd(a,a) "
     "procEnd",
     0, "template with locations, flags and edges; shorthand edge"},
    {NEW, 1,
     "process P(int a) { int v; state s, t; urgent s, t; winning s; losing t; init s; "
     "trans s -u-> t { select i : int[0,1], j : T; sync c?; }, -u-> s { }, t -> s { }; }",
     "typeInt(0) declParameter(a,0) procBegin(P) typeInt(0) typeDuplicate declVar(v,0) typePop "
     "procState(s,0) procState(t,0) procStateUrgent(s) procStateUrgent(t) procStateWinning(s) "
     "procStateLosing(t) procStateInit(s) procEdgeBegin(s,t,0) exprNar(0) exprNar(1) "
     "typeBoundedInt(0) procSelect(i) typeName(0,T) procSelect(j) exprId(c) procSync(0) "
     "procEdgeEnd(s,t) procEdgeBegin(s,s,0) procEdgeEnd(s,s) procEdgeBegin(t,s,1) "
     "procEdgeEnd(t,s) procEnd",
     0, "uncontrollable edges, select, receive"},
    {NEW, 1, "process P() { state a { ; }; init a; }",
     "procBegin(P) error(syntax error, unexpected ';') procState(a,0) procStateInit(a) procEnd", 0,
     "invariant in error"},
    {NEW, 1, "process P() { state a; init a; trans a -> a { guard x y; sync c x!; }; }",
     "procBegin(P) procState(a,0) procStateInit(a) procEdgeBegin(a,a,1) exprId(x) "
     "error(syntax error, unexpected T_ID) procGuard exprId(c) error(syntax error, unexpected "
     "T_ID) "
     "procSync(1) procEdgeEnd(a,a) procEnd",
     0, "guard and sync with stray tokens are still reported"},
    {NEW, 1, "process P { state a; init a; }", "error(syntax error, unexpected '{', expecting '(')",
     -1, "the current syntax requires a parameter list"},
    {NEW, 1, "process P() { init a; }", "procBegin(P) error(syntax error, unexpected T_INIT)", -1,
     "locations and the initial location are required"},

    {NEW, 1, "process P() { state a; init a; trans a -> a { guard ; sync ; assign ; }; }",
     "procBegin(P) procState(a,0) procStateInit(a) procEdgeBegin(a,a,1) "
     "error(syntax error, unexpected ';') procEdgeEnd(a,a) procEnd",
     0, "labels in error; later errors within three tokens are silent"},
    {NEW, 1, "process P() { state a; init a; trans a -> ; }",
     "procBegin(P) procState(a,0) procStateInit(a) error(syntax error, unexpected ';', expecting "
     "T_ID) "
     "procEnd",
     0, "transition list in error"},
    {NEW, 1, "void f(;) { } int x;",
     "typeVoid error(syntax error, unexpected ';') declFuncBegin(f) declFuncEnd typeInt(0) "
     "typeDuplicate declVar(x,0) typePop",
     0, "parameter list in error"},
    // ---- Instantiations, system line, whole systems ----
    {NEW, 3, "p1 = P(1, 2); p2(int a) = Q();",
     "instantiationBegin(p1,0,P) exprNar(1) exprNar(2) instantiationEnd(p1,0,P,2) typeInt(0) "
     "declParameter(a,0) instantiationBegin(p2,1,Q) instantiationEnd(p2,1,Q,0)",
     0, "instantiations with and without parameters"},
    {NEW, 3, "p() = P();", "instantiationBegin(p,0,P) instantiationEnd(p,0,P,0)", 0,
     "empty instance parameter list"},
    {NEW, 4, "system P, Q < R;", "process(P) process(Q) incProcPriority process(R)", 0,
     "system line with priorities, no done"},
    {NEW, 4, "system ;", "error(syntax error, unexpected ';', expecting T_ID)", 0,
     "system line in error"},
    {NEW, 0, "int x; system P; progress { x : x + 1; x; }",
     "typeInt(0) typeDuplicate declVar(x,0) typePop process(P) exprId(x) exprId(x) exprNar(1) "
     "exprBinary(PLUS) declProgress(1) exprId(x) declProgress(0) done",
     0, "whole system ends with done"},
    {NEW, 5, "int a, int &b", "typeInt(0) declParameter(a,0) typeInt(0) declParameter(b,1)", 0,
     "parameter list"},
    {NEW, 6, "x < 3", "exprId(x) exprNar(3) exprBinary(LT)", 0, "invariant leaves the expression"},
    {NEW, 7, "i : int[0,3], j : T",
     "exprNar(0) exprNar(3) typeBoundedInt(0) procSelect(i) typeName(0,T) procSelect(j)", 0,
     "select list"},
    {NEW, 8, "x > 1", "exprId(x) exprNar(1) exprBinary(GT) procGuard", 0, "guard"},
    {NEW, 8, "x > 1 y",
     "exprId(x) exprNar(1) exprBinary(GT) procGuard error(syntax error, unexpected T_ID, expecting "
     "$end)",
     -1, "text after a complete guard"},
    {NEW, 9, "c[1]?", "exprId(c) exprNar(1) exprArray procSync(0)", 0, "synchronisation"},
    {NEW, 10, "a = 1, b = 2",
     "exprId(a) exprNar(1) exprAssignment(ASSIGN) exprId(b) exprNar(2) exprAssignment(ASSIGN) "
     "exprComma procUpdate",
     0, "assignment list is one comma expression"},
    {NEW, 13, "x", "error(syntax error, unexpected T_ID)", -1, "no start token for code 13"},

    // ---- Empty texts ----
    {NEW, 0, "", "error(syntax error, unexpected $end)", -1, "empty system"},
    {NEW, 1, "", "", 0, "empty declarations"},
    {NEW, 2, "", "", 0, "empty local declarations"},
    {NEW, 3, "", "", 0, "empty instantiations"},
    {NEW, 4, "", "error(syntax error, unexpected $end)", -1, "empty system line"},
    {NEW, 5, "", "error(syntax error, unexpected $end)", -1, "empty parameters"},
    {NEW, 6, "", "error(syntax error, unexpected $end)", -1, "empty invariant"},
    {NEW, 7, "", "error(syntax error, unexpected $end, expecting T_ID or T_TYPENAME)", -1,
     "empty select"},
    {NEW, 8, "", "error(syntax error, unexpected $end)", -1, "empty guard"},
    {NEW, 9, "", "error(syntax error, unexpected $end)", -1, "empty sync"},
    {NEW, 10, "", "error(syntax error, unexpected $end)", -1, "empty assignment"},
    {OLD, 3, "", "", 0, "empty older instantiations"},

    // ---- Expressions and precedence ----
    {NEW, 11, "a + b * c", "exprId(a) exprId(b) exprId(c) exprBinary(MULT) exprBinary(PLUS)", 0,
     "multiplication binds tighter"},
    {NEW, 11, "a - b - c", "exprId(a) exprId(b) exprBinary(MINUS) exprId(c) exprBinary(MINUS)", 0,
     "left associative"},
    {NEW, 11, "a || b && c | d ^ e & f == g < h <? i << j + k * l",
     "exprId(a) exprId(b) exprId(c) exprId(d) exprId(e) exprId(f) exprId(g) exprId(h) exprId(i) "
     "exprId(j) exprId(k) exprId(l) exprBinary(MULT) exprBinary(PLUS) exprBinary(BIT_LSHIFT) "
     "exprBinary(MIN) exprBinary(LT) exprBinary(EQ) exprBinary(BIT_AND) exprBinary(BIT_XOR) "
     "exprBinary(BIT_OR) exprBinary(AND) exprBinary(OR)",
     0, "each level binds tighter than the one before"},
    {NEW, 11, "a * b + c << d >? e >= f != g & h ^ i | j && k || l",
     "exprId(a) exprId(b) exprBinary(MULT) exprId(c) exprBinary(PLUS) exprId(d) "
     "exprBinary(BIT_LSHIFT) exprId(e) exprBinary(MAX) exprId(f) exprBinary(GEQ) exprId(g) "
     "exprBinary(NEQ) exprId(h) exprBinary(BIT_AND) exprId(i) exprBinary(BIT_XOR) exprId(j) "
     "exprBinary(BIT_OR) exprId(k) exprBinary(AND) exprId(l) exprBinary(OR)",
     0, "each level binds looser than the one before"},
    {NEW, 11, "a / b % c - d >> e <= f > g",
     "exprId(a) exprId(b) exprBinary(DIV) exprId(c) exprBinary(MOD) exprId(d) exprBinary(MINUS) "
     "exprId(e) exprBinary(BIT_RSHIFT) exprId(f) exprBinary(LEQ) exprId(g) exprBinary(GT)",
     0, "the remaining operators"},
    {NEW, 11, "x = y += 1",
     "exprId(x) exprId(y) exprNar(1) exprAssignment(ASSPLUS) exprAssignment(ASSIGN)", 0,
     "assignments are right associative"},
    {NEW, 11, "a -= b *= c /= d %= e |= f &= g ^= h <<= i >>= j := k",
     "exprId(a) exprId(b) exprId(c) exprId(d) exprId(e) exprId(f) exprId(g) exprId(h) exprId(i) "
     "exprId(j) exprId(k) exprAssignment(ASSIGN) exprAssignment(ASSRSHIFT) "
     "exprAssignment(ASSLSHIFT) exprAssignment(ASSXOR) exprAssignment(ASSAND) "
     "exprAssignment(ASSOR) exprAssignment(ASSMOD) exprAssignment(ASSDIV) "
     "exprAssignment(ASSMULT) exprAssignment(ASSMINUS)",
     0, "every assignment operator"},
    {NEW, 11, "-x++", "exprId(x) exprPostIncrement exprUnary(MINUS)", 0, "postfix binds tighter"},
    {NEW, 11, "+x", "exprId(x) exprUnary(PLUS)", 0, "unary plus is reported"},
    {NEW, 11, "!a && -b * c",
     "exprId(a) exprUnary(NOT) exprId(b) exprUnary(MINUS) exprId(c) exprBinary(MULT) "
     "exprBinary(AND)",
     0, "prefix operators bind tighter than binary ones"},
    {NEW, 11, "++a-- + --b",
     "exprId(a) exprPostDecrement exprPreIncrement exprId(b) exprPreDecrement exprBinary(PLUS)", 0,
     "prefix and postfix increments"},
    {NEW, 11, "a imply b", "exprId(a) exprUnary(NOT) exprId(b) exprBinary(OR)", 0,
     "imply is not-or"},
    {NEW, 11, "a imply b or c",
     "exprId(a) exprUnary(NOT) exprId(b) exprBinary(OR) exprId(c) exprBinary(OR)", 0,
     "imply and or share the loosest level"},
    {NEW, 11, "not a || b", "exprId(a) exprId(b) exprBinary(OR) exprUnary(NOT)", 0,
     "not binds looser than ||"},
    {NEW, 11, "not a and b", "exprId(a) exprUnary(NOT) exprId(b) exprBinary(AND)", 0,
     "not binds tighter than and"},
    {NEW, 11, "a = b and c", "exprId(a) exprId(b) exprAssignment(ASSIGN) exprId(c) exprBinary(AND)",
     0, "keyword operators bind looser than assignment"},
    {NEW, 11, "a = b ? c : d",
     "exprId(a) exprId(b) exprId(c) exprId(d) exprInlineIf exprAssignment(ASSIGN)", 0,
     "assignment of a conditional"},
    {NEW, 11, "a ? b : c ? d : e",
     "exprId(a) exprId(b) exprId(c) exprId(d) exprId(e) exprInlineIf exprInlineIf", 0,
     "conditional groups to the right"},
    {NEW, 11, "f(1, 2)(3)",
     "exprId(f) exprCallBegin exprNar(1) exprNar(2) exprCallEnd(2) exprCallBegin exprNar(3) "
     "exprCallEnd(1)",
     0, "calls"},
    {NEW, 11, "x' == 1", "exprId(x) exprUnary(RATE) exprNar(1) exprBinary(EQ)", 0, "rate"},
    {NEW, 11, "a.b.c[1]++",
     "exprId(a) exprDot(b) exprDot(c) exprNar(1) exprArray exprPostIncrement", 0,
     "postfix operators left to right"},
    {NEW, 11, "(a + b) * c", "exprId(a) exprId(b) exprBinary(PLUS) exprId(c) exprBinary(MULT)", 0,
     "parentheses only group"},
    {NEW, 11, "true || false", "exprTrue exprFalse exprBinary(OR)", 0, "constants"},
    {NEW, 11, "forall (i : int[0,3]) a[i] && b",
     "exprNar(0) exprNar(3) typeBoundedInt(0) exprForAllBegin(i) exprId(a) exprId(i) exprArray "
     "exprId(b) exprBinary(AND) exprForAllEnd(i)",
     0, "a quantifier's body reaches to the end"},
    {NEW, 11, "exists (T : T) true || x",
     "typeName(0,T) exprExistsBegin(T) exprTrue exprId(x) exprBinary(OR) exprExistsEnd(T)", 0,
     "exists over a type name"},
    {NEW, 11, "deadlock", "exprId(_deadlock)", 0, "deadlock is a property keyword only"},
    {NEW, 11, "a, b", "exprId(a) error(syntax error, unexpected ',', expecting $end)", -1,
     "an expression text is no list"},
    {NEW, 11, "x y", "exprId(x) error(syntax error, unexpected T_ID, expecting $end)", -1,
     "text after the expression"},
    {NEW, 11, "f(;)", "exprId(f) exprCallBegin error(syntax error, unexpected ';') exprCallEnd(0)",
     0, "a call whose arguments are in error"},
    {NEW, 11, "(;) + a[;]",
     "error(syntax error, unexpected ';') exprFalse exprId(a) error(syntax error, unexpected ';') "
     "exprDiscard exprFalse exprBinary(PLUS)",
     0, "errors in parentheses and subscripts"},
    {NEW, 11, "a[1 + ;]",
     "exprId(a) exprNar(1) error(syntax error, unexpected ';') exprDiscard exprDiscard exprFalse",
     0, "a subscript in error drops its partial index and the array for one placeholder"},
    {NEW, 11, "f(1, ;)",
     "exprId(f) exprCallBegin exprNar(1) error(syntax error, unexpected ';') exprDiscard "
     "exprCallEnd(0)",
     0, "a call in error drops the arguments read before the error"},
    {NEW, 11, "(1 + ;) * 2",
     "exprNar(1) error(syntax error, unexpected ';') exprDiscard exprFalse exprNar(2) "
     "exprBinary(MULT)",
     0, "parentheses in error drop their partial content"},
    {NEW, 1, "int x[2] = { 1, b[] };",
     "typeInt(0) typeDuplicate exprNar(2) typeArrayOfSize(0) exprNar(1) declFieldInit() exprId(b) "
     "error(syntax error, unexpected ']') exprDiscard exprFalse declFieldInit() "
     "declInitialieserList(2) "
     "declVar(x,1) typePop",
     0, "a subscript in error in a later initialiser element leaves one operand"},
    {NEW, 11, "(;) + (;)",
     "error(syntax error, unexpected ';') exprFalse error(syntax error, unexpected ';') exprFalse "
     "exprBinary(PLUS)",
     0, "a new message after three shifted tokens"},
    {NEW, 11, "(;)[;]", "error(syntax error, unexpected ';') exprFalse exprDiscard exprFalse", 0,
     "no message before three tokens were shifted"},
    {NEW, 11, "i-->0", "exprId(i) error(syntax error, unexpected T_LEADSTO, expecting $end)", -1,
     "--> is always leads-to"},

    // ---- The scanner ----
    {NEW, 11, "x /* a // b */ c", "exprId(x) error(Unclosed comment.)", 0,
     "a line comment inside a block comment hides its end"},
    {NEW, 11, "x // y /* z\n+ 1", "exprId(x) exprNar(1) exprBinary(PLUS)", 0,
     "a block comment start inside a line comment opens nothing"},
    {NEW, 11, "x /* y\n */ + 1", "exprId(x) exprNar(1) exprBinary(PLUS)", 0, "block comment"},
    {NEW, 11, "a \\  \t\n+ b", "exprId(a) exprId(b) exprBinary(PLUS)", 0, "line continuation"},
    {NEW, 11, "a \\ b",
     "exprId(a) error(Unknown symbol) error(syntax error, unexpected T_ERROR, expecting $end)", -1,
     "a backslash not before a line end"},
    {NEW, 11, "a\r\n\r\n+\r\nb", "exprId(a) exprId(b) exprBinary(PLUS)", 0, "CR LF line ends"},
    {NEW, 11, "a \r+ b",
     "exprId(a) error(Unknown symbol) error(syntax error, unexpected T_ERROR, expecting $end)", -1,
     "a lone carriage return"},
    {NEW, 11, "99999999999", "error(Integer constant too large) exprNar(2147483647)", 0,
     "a number beyond the integers is an error at its digits"},
    {NEW, 11, "2147483647 + 2147483648",
     "exprNar(2147483647) exprNar(-2147483648) error(Integer constant too large) "
     "exprBinary(PLUS)",
     0, "2147483648 without a unary minus"},
    {NEW, 11, "-2147483648 * 2", "exprNar(-2147483648) exprDiscard exprNar(-2147483648) exprNar(2) "
     "exprBinary(MULT)", 0, "a unary minus takes 2147483648 into one constant"},
    {NEW, 11, "- -2147483648",
     "exprNar(-2147483648) exprDiscard exprNar(-2147483648) exprUnary(MINUS)", 0,
     "only the minus right before the number"},
    {NEW, 11, "-(2147483648)", "exprNar(-2147483648) error(Integer constant too large) "
     "exprUnary(MINUS)", 0, "a parenthesised number is no operand of the minus"},
    {NEW, 11, "x - 2147483648", "exprId(x) exprNar(-2147483648) error(Integer constant too large) "
     "exprBinary(MINUS)", 0, "a binary minus takes no 2147483648"},
    {NEW, 11, "2147483648", "exprNar(-2147483648) error(Integer constant too large)", 0,
     "the last number of a text"},
    {NEW, 11, "0x1f", "exprNar(0) error(syntax error, unexpected T_ID, expecting $end)", -1,
     "no hexadecimal numbers"},
    {NEW, 11, "1.5", "exprNar(1) error(syntax error, unexpected T_NAT, expecting T_ID) exprDiscard",
     -1, "no fractions"},
    {NEW, 11, "a<?b >? c", "exprId(a) exprId(b) exprBinary(MIN) exprId(c) exprBinary(MAX)", 0,
     "minimum and maximum"},
    {NEW, 11, "a =< b",
     "exprId(a) error(Unknown symbol) error(syntax error, unexpected T_ERROR, expecting $end)", -1,
     "=< is no operator of the current syntax"},
    {NEW, 11, "A [ 1 ] + E[1]",
     "exprId(A) exprNar(1) exprArray exprId(E) exprNar(1) exprArray exprBinary(PLUS)", 0,
     "quantifier tokens need their exact characters"},
    {NEW, 11, "a_$#1 + _b", "exprId(a_$#1) exprId(_b) exprBinary(PLUS)", 0, "name characters"},
    {NEW, 11, "#a", "error(Unknown symbol) error(syntax error, unexpected T_ERROR)", -1,
     "# cannot begin a name"},
    {NEW, 11, "a \x80",
     "exprId(a) error(Unknown symbol) error(syntax error, unexpected T_ERROR, expecting $end)", -1,
     "bytes above 127"},
    {NEW, 1, "int a = ~ ~ 1; int b;",
     "typeInt(0) typeDuplicate error(Unknown symbol) error(syntax error, unexpected T_ERROR) "
     "error(Unknown symbol) typeInt(0) typeDuplicate declVar(b,0) typePop",
     0, "the scanner reports every unknown symbol; the parser stays silent"},
    {NEW, 11,
     "abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghij + "
     "abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghiX",
     "exprId(abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghij) "
     "exprId(abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghiX) "
     "exprBinary(PLUS)",
     0, "long names are kept whole"},

    // ---- Properties ----
    {PROP, 12, "E<> x > 1\nA[] not deadlock",
     "exprId(x) exprNar(1) exprBinary(GT) property(EF) exprDeadlock exprUnary(NOT) property(AG)", 0,
     "one property per line"},
    {PROP, 12, "A<> x\n\n\nE[] y\n", "exprId(x) property(AF) exprId(y) property(EG)", 0,
     "blank lines and a final line end"},
    {PROP, 12, "", "", 0, "empty property text"},
    {PROP, 12, "\n\n", "", 0, "blank lines only"},
    {PROP, 12, "x --> y", "exprId(x) exprId(y) property(LEADSTO)", 0, "leads-to"},
    {PROP, 12, "x + 1 --> y || z",
     "exprId(x) exprNar(1) exprBinary(PLUS) exprId(y) exprId(z) exprBinary(OR) property(LEADSTO)",
     0, "leads-to binds loosest"},
    {PROP, 12, "E<> a A[] b",
     "exprId(a) property(EF) error(syntax error, unexpected T_AG, expecting $end)", -1,
     "two properties on one line"},
    {PROP, 12, "E<> for + bool", "exprId(_for) exprId(_bool) exprBinary(PLUS) property(EF)", 0,
     "words of the model syntax are names"},
    {PROP, 12, "A[] forall (i : int[0,2]) x[i]",
     "exprNar(0) exprNar(2) typeBoundedInt(0) exprForAllBegin(i) exprId(x) exprId(i) exprArray "
     "exprForAllEnd(i) property(AG)",
     0, "quantified property"},
    {PROP, 12, "x", "exprId(x) error(syntax error, unexpected $end) exprDiscard", -1,
     "a bare expression is no property"},

    // ---- The older syntax ----
    {OLD, 1, "const N 5, M[2] { 1, 2 };",
     "typeInt(1) typeDuplicate exprNar(5) declVar(N,1) typeDuplicate exprNar(2) "
     "typeArrayOfSize(0) exprNar(1) declFieldInit() exprNar(2) declFieldInit() "
     "declInitialieserList(2) declVar(M,1) typePop",
     0, "older constants"},
    {OLD, 1, "process P { state a; init a; }",
     "procBegin(P) procState(a,0) procStateInit(a) procEnd", 0, "template without parameters"},
    {OLD, 0, "const N 5; process P(int a, b; const c) { state s; init s; } p1 := P(); system p1;",
     "typeInt(1) typeDuplicate exprNar(5) declVar(N,1) typePop typeInt(0) typeDuplicate "
     "declParameter(a,1) typeDuplicate declParameter(b,1) typePop typeInt(1) "
     "declParameter(c,0) procBegin(P) procState(s,0) procStateInit(s) procEnd "
     "instantiationBegin(p1,0,P) instantiationEnd(p1,0,P,0) process(p1) done",
     0, "older whole system"},
    {OLD, 1,
     "process P() { state a { x > 1, y < 2 }, b; commit b; init a; trans a -> b { guard x > 1, "
     "y < 2; sync c!; assign x := 0; }, -> c { }; }",
     "procBegin(P) exprId(x) exprNar(1) exprBinary(GT) exprId(y) exprNar(2) exprBinary(LT) "
     "exprBinary(AND) procState(a,1) procState(b,0) procStateCommit(b) procStateInit(a) "
     "procEdgeBegin(a,b,1) exprId(x) exprNar(1) exprBinary(GT) exprId(y) exprNar(2) "
     "exprBinary(LT) exprBinary(AND) procGuard exprId(c) procSync(1) exprId(x) exprNar(0) "
     "exprAssignment(ASSIGN) procUpdate procEdgeEnd(a,b) procEdgeBegin(a,c,1) procEdgeEnd(a,c) "
     "procEnd",
     0, "older template: invariant and guard lists"},
    {OLD, 1, "process (int a) { state s; init s; }",
     "error(syntax error, unexpected '(', expecting T_ID or T_TYPENAME) procBegin(_) "
     "procState(s,0) procStateInit(s) procEnd",
     0, "older template without a name"},
    {OLD, 1, "process P(int a) b { state s; init s; }",
     "typeInt(0) typeDuplicate declParameter(a,1) typePop error(syntax error, unexpected T_ID, "
     "expecting '{') "
     "procBegin(P) procState(s,0) procStateInit(s) procEnd",
     0, "older template with junk after its parameters"},
    {OLD, 8, "x > 1, y < 2",
     "exprId(x) exprNar(1) exprBinary(GT) exprId(y) exprNar(2) exprBinary(LT) exprBinary(AND) "
     "procGuard",
     0, "older guard list"},
    {OLD, 6, "x < 1, y < 2",
     "exprId(x) exprNar(1) exprBinary(LT) exprId(y) exprNar(2) exprBinary(LT) exprBinary(AND)", 0,
     "older invariant list"},
    {OLD, 2, "int x; const C 1;",
     "typeInt(0) typeDuplicate declVar(x,0) typePop typeInt(1) typeDuplicate exprNar(1) "
     "declVar(C,1) typePop",
     0, "older local declarations"},
    {OLD, 5, "int a; const b, c",
     "typeInt(0) typeDuplicate declParameter(a,1) typePop typeInt(1) declParameter(b,0) "
     "typeInt(1) declParameter(c,0)",
     0, "older parameters"},
    {OLD, 10, "x := 1", "exprId(x) exprNar(1) exprAssignment(ASSIGN) procUpdate", 0,
     "older assignment"},
    {OLD, 3, "p = P(); q = Q(1);",
     "instantiationBegin(p,0,P) instantiationEnd(p,0,P,0) instantiationBegin(q,0,Q) exprNar(1) "
     "instantiationEnd(q,0,Q,1)",
     0, "older instantiations"},
    {OLD, 4, "system a, b;", "process(a) process(b)", 0, "older system line"},
    {OLD, 7, "i : int[0,1]", "exprNar(0) exprNar(1) typeBoundedInt(0) procSelect(i)", 0,
     "select uses the current start"},
    {OLD, 9, "c!", "exprId(c) procSync(1)", 0, "sync uses the current start"},
    {NEW, 12, "E<> x", "exprId(x) property(EF)", 0, "part code 12 selects the property start"},
    {OLD, 1, "process P(;) { state a { x y,, z }; init a; trans a -> a { guard x y; }; }",
     "error(syntax error, unexpected ';') procBegin(P) exprId(x) "
     "error(syntax error, unexpected T_ID) exprId(z) exprBinary(AND) procState(a,1) "
     "procStateInit(a) procEdgeBegin(a,a,1) exprId(x) "
     "error(syntax error, unexpected T_ID, expecting ';' or ',') procGuard procEdgeEnd(a,a) "
     "procEnd",
     0, "older recovery: parameters, invariant list and guard list"},
    {OLD, 1, "process P() { state ; init a; trans ; }",
     "procBegin(P) error(syntax error, unexpected ';', expecting T_ID) procStateInit(a) "
     "error(syntax error, unexpected ';', expecting T_ID) procEnd",
     0, "older locations and transitions in error"},
    {OLD, 11, "select + 1", "exprId(_select) exprNar(1) exprBinary(PLUS)", 0,
     "select is a name in the older syntax"},
    {OLD, 11, "a =< b && c => d",
     "exprId(a) exprId(b) exprBinary(LEQ) exprId(c) exprId(d) exprBinary(GEQ) exprBinary(AND)", 0,
     "older comparison spellings"},
    {OLD, 1, "const int x; int y;",
     "error(syntax error, unexpected T_INT, expecting T_ID) typeInt(0) typeDuplicate declVar(y,0) "
     "typePop",
     0, "const is the older constant keyword"},
    {OLD, 1, "typedef int T;", "error(syntax error, unexpected T_ID, expecting $end)", -1,
     "typedef is a name in the older syntax"},
};

// Empty parameterised fixture: all per-case work happens in the test body. Its parameter type is
// Case, so each table row reaches the test through GetParam().
class TextParser : public ::testing::TestWithParam<Case> {};
}

// Single test body shared by every row: parse the row's text, then compare both the recorded calls
// and the returned value with the row. EXPECT is used rather than ASSERT, so a wrong recording and
// a wrong result are both reported for the same case.
TEST_P(TextParser, ReportsCallsAndMessages)
{
    // The table row for this test instance; its text, syntax and part code drive the parse, and
    // its calls and result are the expectations.
    const Case& c = GetParam();
    // A new builder per test, so calls recorded by one case never appear in the expected string of
    // another.
    RecordingBuilder builder;
    // Names the builder treats as existing type names. Rows such as "int a[T][U];" and "S s = { a:
    // 1, b: { 2, 3 } };" declare none of these, yet expect typeName calls for them, so they rely
    // on this list. Any name outside it and not declared by the text itself is read as a plain
    // identifier and recorded with exprId.
    builder.types = {"T", "U", "S"};
    // Parsing must happen before either check; builder.calls is filled only as a side effect of
    // this call.
    int result = parse(c, builder);
    // Compares the full recording, error messages included, against the row's string. The failure
    // message adds the row's description and its source text so a failing index can be traced back
    // to its row.
    EXPECT_EQ(c.calls, builder.calls) << c.why << ": " << c.text;
    // Checked separately from the recording: many rows log errors yet expect 0 because the parser
    // recovered, while others stop early and expect -1.
    EXPECT_EQ(c.result, result) << c.why << ": " << c.text;
}

// Creates one test per element of the cases array, in table order, under the instance prefix
// Table. Adding a row adds a test; no other registration is needed.
INSTANTIATE_TEST_SUITE_P(Table, TextParser, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // Test names come from the row's index, giving case0, case1 and so
                             // on, because the descriptions contain spaces and punctuation that
                             // googletest does not allow in test names. Inserting or removing a
                             // row renumbers every later test.
                             return "case" + std::to_string(info.index);
                         });
