/* The grammar of the model text language, its older syntax and the property
   language: one LALR(1) grammar whose start is chosen by the first token,
   which the scanner supplies from the part code of the text.

   The parser builds nothing: every production that stands for a construct
   reports it to the current builder (postfix order, operands first), after
   setting the builder's position to the span of the symbols named. Every
   builder operation except setPosition is guarded: a TypeException it raises
   is reported as an error at that span and parsing goes on.

   The expected-token lists of syntax errors depend on the tables, so every
   production stays here even where no text can reach it (the scanner never
   produces T_BREAK, T_CONTINUE, T_SWITCH or T_CASE). The token order below is
   the order of those lists. */

%code requires {
#include <cstdint>

#include "modellib/model/position.h"
}

%code {
#include <string>

#include "modellib/model/exceptions.h"
#include "modellib/model/kinds.h"
#include "modellib/readers/builder.h"
#include "modellib/readers/lexer.h"

int zevo_lex();
#define yylex zevo_lex

void yyerror(const char *message)
{
    ZEVO::parseError(message);
}

namespace
{
    using namespace ZEVO;

    // The states, values and locations stacks have this many entries and do
    // not grow: the nesting depth of a text is bounded by it.
    constexpr int stackEntries = 200;

    // Number of type-indexed dimensions of the array declarator being read
    // that are not yet reported.
    int dimensions = 0;

    // Source location of the last complete edge written with its source;
    // an edge written as arrow and target only starts there.
    std::string lastEdgeSource;

    ParserBuilder *builder()
    {
        return scanner::builder;
    }

    const char *name(uint32_t index)
    {
        return scanner::name(index);
    }

    // The span of a number 2147483648 whose expression no unary minus has
    // taken yet; its end is negative when there is none. Any builder
    // operation but that minus leaves the number beyond the integers.
    position_t unnegatedNumber(0, -1);

    void reportUnnegatedNumber()
    {
        if (unnegatedNumber.end >= 0) {
            builder()->setPosition(unnegatedNumber.start, unnegatedNumber.end);
            unnegatedNumber = position_t(0, -1);
            builder()->reportError("%s", integerTooLarge);
        }
    }

    void at(const position_t &first, const position_t &last)
    {
        reportUnnegatedNumber();
        builder()->setPosition(first.start, last.end);
    }

    // Runs one builder operation; a model error it raises becomes an error at
    // the current span, its message passed as text.
    template <typename Operation>
    void guarded(Operation operation)
    {
        try {
            operation();
        } catch (const TypeException &e) {
            builder()->reportError("%s", e.what());
        }
    }

    // Takes `count` expressions that an abandoned phrase left on the
    // builder's stack.
    void discardExpressions(int count)
    {
        for (int i = 0; i < count; ++i) {
            guarded([&] { builder()->exprDiscard(); });
        }
    }

    // Bison names a full stack "memory exhausted"; here it is the fixed limit.
    const char *parserMessage(const char *message)
    {
        return std::string(message) == "memory exhausted" ? "parser stack overflow" : message;
    }
}

#define YY_(message) parserMessage(message)
#define YYINITDEPTH stackEntries
#define YYMAXDEPTH stackEntries

// Span of a production: from its first symbol's start to its last symbol's
// end; an empty one sits at the end of the symbol before it.
#define YYLLOC_DEFAULT(Current, Rhs, N)                                 \
    do {                                                                \
        if (N) {                                                        \
            (Current).start = YYRHSLOC(Rhs, 1).start;                   \
            (Current).end = YYRHSLOC(Rhs, N).end;                       \
        } else {                                                        \
            (Current).start = (Current).end = YYRHSLOC(Rhs, 0).end;     \
        }                                                               \
    } while (0)

// CALL(first, last, op): set the span of the symbols first..last, then run
// the builder operation op guarded.
#define CALL(first, last, op)                       \
    do {                                            \
        at(first, last);                            \
        guarded([&] { builder()->op; });            \
    } while (0)
}

/* The bodies of forall and exists reach as far as possible: their productions
   have no precedence, so every operator after one is shifted (41 tokens in
   each of two states); and an else belongs to the nearest if. */
%expect 83

%define parse.error verbose
%define api.location.type {ZEVO::position_t}
%locations

%union {
    int32_t number;   /* a number, count, flag, kind or prefix code */
    uint32_t name;    /* a name, by its index in the scanner's store */
}

%token T_END 0 "$end"
%token T_ASSIGNMENT T_ASSPLUS T_ASSMINUS T_ASSMULT T_ASSDIV T_ASSMOD T_ASSOR
%token T_ASSAND T_ASSXOR T_ASSLSHIFT T_ASSRSHIFT
%token T_EXCLAM T_INCREMENT T_DECREMENT T_PLUS T_MINUS T_MULT T_DIV T_MIN T_MAX
%token T_MOD T_OR T_XOR T_LSHIFT T_RSHIFT T_BOOL_AND T_BOOL_OR
%token T_KW_AND T_KW_OR T_KW_IMPLY T_KW_NOT T_FORALL T_EXISTS
%token T_LT T_LEQ T_EQ T_NEQ T_GEQ T_GT
%token T_FOR T_WHILE T_DO T_BREAK T_CONTINUE T_SWITCH T_IF T_ELSE T_CASE
%token T_DEFAULT T_RETURN T_PRIORITY T_TYPEDEF T_STRUCT T_CONST T_OLDCONST
%token T_URGENT T_BROADCAST T_TRUE T_FALSE T_META T_SYSTEM T_PROCESS T_STATE
%token T_COMMIT T_INIT T_TRANS T_SELECT T_GUARD T_SYNC T_ASSIGN T_BEFORE T_AFTER
%token T_PROGRESS T_ARROW T_UNCONTROL_ARROW T_WINNING T_LOSING T_DEADLOCK
%token T_EF T_EG T_AF T_AG T_LEADSTO T_ERROR
%token <name> T_ID T_TYPENAME
%token <number> T_NAT
%token T_BOOL T_INT T_CHAN T_CLOCK T_VOID T_SCALAR
%token T_NEW T_NEW_DECLARATION T_NEW_LOCAL_DECL T_NEW_INST T_NEW_SYSTEM
%token T_NEW_PARAMETERS T_NEW_INVARIANT T_NEW_GUARD T_NEW_SYNC T_NEW_ASSIGN
%token T_NEW_SELECT
%token T_OLD T_OLD_DECLARATION T_OLD_LOCAL_DECL T_OLD_INST T_OLD_PARAMETERS
%token T_OLD_INVARIANT T_OLD_GUARD T_OLD_ASSIGN
%token T_PROPERTY T_EXPRESSION
%token '?' ':' '&' UOPERATOR '(' ')' '[' ']' '.' '\'' ';' ',' '{' '}' '\n'

/* Loosest first. */
%left T_KW_IMPLY T_KW_OR
%left T_KW_AND
%precedence T_KW_NOT
%right T_ASSIGNMENT T_ASSPLUS T_ASSMINUS T_ASSMULT T_ASSDIV T_ASSMOD T_ASSOR T_ASSAND T_ASSXOR T_ASSLSHIFT T_ASSRSHIFT
%right '?' ':'
%left T_BOOL_OR
%left T_BOOL_AND
%left T_OR
%left T_XOR
%left '&'
%left T_EQ T_NEQ
%left T_LT T_LEQ T_GEQ T_GT
%left T_MIN T_MAX
%left T_LSHIFT T_RSHIFT
%left T_PLUS T_MINUS
%left T_MULT T_DIV T_MOD
%precedence UOPERATOR
%precedence T_INCREMENT T_DECREMENT '(' '[' '.' '\''

%type <name> Id
%type <number> OptionalInstanceParameterList ParameterList FieldInitList
%type <number> FieldDeclIdList FieldDecl FieldDeclList VarInit TypePrefix
%type <number> ArgList AssignOp UnaryOp Quantifier

/* A phrase that error recovery pops, or that a failed parse leaves on the
   stack, has reported expressions that no later operation takes: each such
   symbol hands back what it left on the builder's expression stack, so that
   the stack stays balanced for the phrase that recovery resumes. Symbols are
   popped top first, the order in which their expressions lie on the stack. */
%destructor { discardExpressions(1); }
    Expression Assignment ExprList ChanExpression Initializer FieldInit OldInvariant OldGuardList
%destructor { discardExpressions($$); } ArgList FieldInitList VarInit

%start Kelvor

%%

/* ---- Starts, chosen by the part code ---- */

Kelvor
    : T_NEW ZRN                         { CALL(@2, @2, done()); }
    | T_NEW_DECLARATION Declarations
    | T_NEW_LOCAL_DECL ProcLocalDeclList
    | T_NEW_INST Declarations
    | T_NEW_SYSTEM ZRN
    | T_NEW_PARAMETERS ParameterList
    | T_NEW_INVARIANT Expression
    | T_NEW_SELECT SelectList
    | T_NEW_GUARD Expression            { CALL(@2, @2, procGuard()); }
    | T_NEW_SYNC SyncExpr
    | T_NEW_ASSIGN ExprList             { CALL(@2, @2, procUpdate()); }
    | T_OLD OldZRN                      { CALL(@2, @2, done()); }
    | T_OLD_DECLARATION OldDeclaration
    | T_OLD_LOCAL_DECL OldVarDeclList
    | T_OLD_INST Instantiations
    | T_OLD_PARAMETERS OldProcParamList
    | T_OLD_INVARIANT OldInvariant
    | T_OLD_GUARD OldGuardList          { CALL(@2, @2, procGuard()); }
    | T_OLD_ASSIGN ExprList             { CALL(@2, @2, procUpdate()); }
    | T_PROPERTY PropertyList
    | T_EXPRESSION Expression
    ;

/* ---- Whole system, instantiations, system line, priorities, progress ---- */

ZRN
    : Declarations System
    ;

Instantiations
    : %empty
    | Instantiations Instantiation
    | error ';'
    ;

Instantiation
    : T_ID OptionalInstanceParameterList T_ASSIGNMENT T_ID '('
          { CALL(@1, @4, instantiationBegin(name($1), $2, name($4))); }
      ArgList ')' ';'
          { CALL(@1, @9, instantiationEnd(name($1), $2, name($4), $7)); }
    ;

OptionalInstanceParameterList
    : %empty                     { $$ = 0; }
    | '(' ')'                           { $$ = 0; }
    | '(' ParameterList ')'             { $$ = $2; }
    ;

System
    : SysDecl Progress
    ;

SysDecl
    : T_SYSTEM ProcessList ';'
    | T_SYSTEM error ';'
    ;

ProcessList
    : T_ID                              { CALL(@1, @1, process(name($1))); }
    | ProcessList ',' T_ID              { CALL(@3, @3, process(name($3))); }
    | ProcessList ProcLessThan T_ID     { CALL(@3, @3, process(name($3))); }
    ;

ProcLessThan
    : T_LT                              { CALL(@1, @1, incProcPriority()); }
    ;

PriorityDecl
    : T_CHAN T_PRIORITY ChannelList ';'
    | T_CHAN T_PRIORITY error ';'
    ;

ChannelList
    : ChanElement
    | ChannelList ',' ChanElement
    | ChannelList ChanLessThan ChanElement
    ;

ChanLessThan
    : T_LT                              { CALL(@1, @1, incChanPriority()); }
    ;

ChanElement
    : ChanExpression                    { CALL(@1, @1, chanPriority()); }
    | T_DEFAULT                         { CALL(@1, @1, defaultChanPriority()); }
    ;

ChanExpression
    : T_ID                              { CALL(@1, @1, exprId(name($1))); }
    | ChanExpression '[' Expression ']' { CALL(@1, @4, exprArray()); }
    ;

Progress
    : %empty
    | T_PROGRESS '{' ProgressMeasureList '}'
    ;

ProgressMeasureList
    : %empty
    | ProgressMeasureList Expression ':' Expression ';'
                                        { CALL(@2, @4, declProgress(true)); }
    | ProgressMeasureList Expression ';'
                                        { CALL(@2, @2, declProgress(false)); }
    ;

BeforeUpdateDecl
    : T_BEFORE '{' ExprList '}'         { CALL(@3, @3, beforeUpdate()); }
    ;

AfterUpdateDecl
    : T_AFTER '{' ExprList '}'          { CALL(@3, @3, afterUpdate()); }
    ;

/* ---- Declarations of the current syntax ---- */

Declarations
    : %empty
    | Declarations FunctionDecl
    | Declarations VariableDecl
    | Declarations TypeDecl
    | Declarations ProcDecl
    | Declarations BeforeUpdateDecl
    | Declarations AfterUpdateDecl
    | Declarations Instantiation
    | Declarations PriorityDecl
    | error ';'
    ;

ProcLocalDeclList
    : %empty
    | ProcLocalDeclList FunctionDecl
    | ProcLocalDeclList VariableDecl
    | ProcLocalDeclList TypeDecl
    ;

FunctionDecl
    : Type Id OptionalParameterList '{'
          { CALL(@1, @2, declFuncBegin(name($2))); }
      BlockLocalDeclList StatementList '}'
          { CALL(@8, @8, declFuncEnd()); }
    ;

OptionalParameterList
    : '(' ')'
    | '(' ParameterList ')'
    | '(' error ')'
    ;

ParameterList
    : Parameter                         { $$ = 1; }
    | ParameterList ',' Parameter       { $$ = $1 + 1; }
    ;

Parameter
    : Type '&' T_ID ArrayDecl           { CALL(@1, @4, declParameter(name($3), true)); }
    | Type T_ID ArrayDecl               { CALL(@1, @3, declParameter(name($2), false)); }
    ;

VariableDecl
    : Type DeclIdList ';'               { CALL(@1, @3, typePop()); }
    ;

DeclIdList
    : DeclId
    | DeclIdList ',' DeclId
    ;

DeclId
    : Id { CALL(@1, @1, typeDuplicate()); } ArrayDecl VarInit
                                        { CALL(@1, @4, declVar(name($1), $4)); }
    ;

VarInit
    : %empty                     { $$ = 0; }
    | T_ASSIGNMENT Initializer          { $$ = 1; }
    ;

Initializer
    : Expression
    | '{' FieldInitList '}'             { CALL(@1, @3, declInitialieserList($2)); }
    ;

FieldInitList
    : FieldInit                         { $$ = 1; }
    | FieldInitList ',' FieldInit       { $$ = $1 + 1; }
    ;

FieldInit
    : Id ':' Initializer                { CALL(@1, @3, declFieldInit(name($1))); }
    | Initializer                       { CALL(@1, @1, declFieldInit("")); }
    ;

ArrayDecl
    : { dimensions = 0; } ArrayDecl2
    ;

ArrayDecl2
    : %empty
    | '[' Expression ']' ArrayDecl2     { CALL(@1, @3, typeArrayOfSize(dimensions)); }
    | '[' Type ']' { ++dimensions; } ArrayDecl2
          {
              at(@1, @3);
              int n = dimensions--;
              guarded([&] { builder()->typeArrayOfType(n); });
          }
    | '[' error ']' ArrayDecl2
    ;

TypeDecl
    : T_TYPEDEF Type TypeIdList ';'     { CALL(@1, @4, typePop()); }
    | T_TYPEDEF error ';'
    ;

TypeIdList
    : TypeId
    | TypeIdList ',' TypeId
    ;

TypeId
    : Id { CALL(@1, @1, typeDuplicate()); } ArrayDecl
                                        { CALL(@1, @3, declTypeDef(name($1))); }
    ;

/* ---- Types ---- */

Type
    : T_TYPENAME                        { CALL(@1, @1, typeName(0, name($1))); }
    | TypePrefix T_TYPENAME             { CALL(@1, @2, typeName($1, name($2))); }
    | T_STRUCT '{' FieldDeclList '}'    { CALL(@1, @4, typeStruct(0, $3)); }
    | TypePrefix T_STRUCT '{' FieldDeclList '}'
                                        { CALL(@1, @5, typeStruct($1, $4)); }
    | T_STRUCT '{' error '}'            { CALL(@1, @4, typeStruct(0, 0)); }
    | TypePrefix T_STRUCT '{' error '}' { CALL(@1, @5, typeStruct($1, 0)); }
    | T_BOOL                            { CALL(@1, @1, typeBool(0)); }
    | TypePrefix T_BOOL                 { CALL(@1, @2, typeBool($1)); }
    | T_INT                             { CALL(@1, @1, typeInt(0)); }
    | TypePrefix T_INT                  { CALL(@1, @2, typeInt($1)); }
    | T_INT '[' Expression ',' Expression ']'
                                        { CALL(@1, @6, typeBoundedInt(0)); }
    | TypePrefix T_INT '[' Expression ',' Expression ']'
                                        { CALL(@1, @7, typeBoundedInt($1)); }
    | T_CHAN                            { CALL(@1, @1, typeChannel(0)); }
    | TypePrefix T_CHAN                 { CALL(@1, @2, typeChannel($1)); }
    | T_CLOCK                           { CALL(@1, @1, typeClock()); }
    | T_VOID                            { CALL(@1, @1, typeVoid()); }
    | T_SCALAR '[' Expression ']'       { CALL(@1, @4, typeScalar(0)); }
    | TypePrefix T_SCALAR '[' Expression ']'
                                        { CALL(@1, @5, typeScalar($1)); }
    ;

Id
    : T_ID                              { $$ = $1; }
    | T_TYPENAME                        { $$ = $1; }
    ;

FieldDeclList
    : FieldDecl                         { $$ = $1; }
    | FieldDeclList FieldDecl           { $$ = $1 + $2; }
    ;

FieldDecl
    : Type FieldDeclIdList ';'          { $$ = $2; CALL(@1, @3, typePop()); }
    ;

FieldDeclIdList
    : FieldDeclId                       { $$ = 1; }
    | FieldDeclIdList ',' FieldDeclId   { $$ = $1 + 1; }
    ;

FieldDeclId
    : Id { CALL(@1, @1, typeDuplicate()); } ArrayDecl
                                        { CALL(@1, @3, structField(name($1))); }
    ;

TypePrefix
    : T_URGENT                          { $$ = PREFIX_URGENT; }
    | T_BROADCAST                       { $$ = PREFIX_BROADCAST; }
    | T_URGENT T_BROADCAST              { $$ = PREFIX_URGENT_BROADCAST; }
    | T_CONST                           { $$ = PREFIX_CONST; }
    | T_META                            { $$ = PREFIX_META; }
    ;

/* ---- Templates of the current syntax ---- */

ProcDecl
    : T_PROCESS Id OptionalParameterList '{'
          { CALL(@1, @4, procBegin(name($2))); }
      ProcBody '}'
          { CALL(@6, @7, procEnd()); }
    ;

ProcBody
    : ProcLocalDeclList States LocFlags Init Transitions
    ;

States
    : T_STATE StateDeclList ';'
    | error ';'
    ;

StateDeclList
    : StateDecl
    | StateDeclList ',' StateDecl
    ;

StateDecl
    : T_ID                              { CALL(@1, @1, procState(name($1), false)); }
    | T_ID '{' Expression '}'           { CALL(@1, @4, procState(name($1), true)); }
    | T_ID '{' error '}'                { CALL(@1, @4, procState(name($1), false)); }
    ;

LocFlags
    : %empty
    | LocFlags Commit
    | LocFlags Urgent
    | LocFlags Winning
    | LocFlags Losing
    ;

Commit
    : T_COMMIT CStateList ';'
    | T_COMMIT error ';'
    ;

Urgent
    : T_URGENT UStateList ';'
    | T_URGENT error ';'
    ;

Winning
    : T_WINNING WStateList ';'
    | T_WINNING error ';'
    ;

Losing
    : T_LOSING LStateList ';'
    | T_LOSING error ';'
    ;

CStateList
    : T_ID                              { CALL(@1, @1, procStateCommit(name($1))); }
    | CStateList ',' T_ID               { CALL(@1, @3, procStateCommit(name($3))); }
    ;

UStateList
    : T_ID                              { CALL(@1, @1, procStateUrgent(name($1))); }
    | UStateList ',' T_ID               { CALL(@1, @3, procStateUrgent(name($3))); }
    ;

WStateList
    : T_ID                              { CALL(@1, @1, procStateWinning(name($1))); }
    | WStateList ',' T_ID               { CALL(@1, @3, procStateWinning(name($3))); }
    ;

LStateList
    : T_ID                              { CALL(@1, @1, procStateLosing(name($1))); }
    | LStateList ',' T_ID               { CALL(@1, @3, procStateLosing(name($3))); }
    ;

Init
    : T_INIT T_ID ';'                   { CALL(@1, @3, procStateInit(name($2))); }
    | error ';'
    ;

Transitions
    : %empty
    | T_TRANS TransitionList ';'
    | T_TRANS error ';'
    ;

TransitionList
    : Transition
    | TransitionList ',' TransitionOpt
    ;

Transition
    : T_ID T_ARROW T_ID '{'
          { CALL(@1, @3, procEdgeBegin(name($1), name($3), true)); }
      Select Guard Sync Assign '}'
          {
              lastEdgeSource = name($1);
              CALL(@1, @8, procEdgeEnd(name($1), name($3)));
          }
    | T_ID T_UNCONTROL_ARROW T_ID '{'
          { CALL(@1, @3, procEdgeBegin(name($1), name($3), false)); }
      Select Guard Sync Assign '}'
          {
              lastEdgeSource = name($1);
              CALL(@1, @8, procEdgeEnd(name($1), name($3)));
          }
    ;

TransitionOpt
    : T_ARROW T_ID '{'
          { CALL(@1, @2, procEdgeBegin(lastEdgeSource.c_str(), name($2), true)); }
      Select Guard Sync Assign '}'
          { CALL(@1, @7, procEdgeEnd(lastEdgeSource.c_str(), name($2))); }
    | T_UNCONTROL_ARROW T_ID '{'
          { CALL(@1, @2, procEdgeBegin(lastEdgeSource.c_str(), name($2), false)); }
      Select Guard Sync Assign '}'
          { CALL(@1, @7, procEdgeEnd(lastEdgeSource.c_str(), name($2))); }
    | Transition
    ;

Select
    : %empty
    | T_SELECT SelectList ';'
    ;

SelectList
    : Id ':' Type                       { CALL(@1, @3, procSelect(name($1))); }
    | SelectList ',' Id ':' Type        { CALL(@3, @5, procSelect(name($3))); }
    ;

Guard
    : %empty
    | T_GUARD Expression ';'            { CALL(@2, @2, procGuard()); }
    | T_GUARD Expression error ';'      { CALL(@2, @3, procGuard()); }
    | T_GUARD error ';'
    ;

Sync
    : %empty
    | T_SYNC SyncExpr ';'
    | T_SYNC error ';'
    ;

SyncExpr
    : Expression T_EXCLAM               { CALL(@1, @2, procSync(1)); }
    | Expression error T_EXCLAM         { CALL(@1, @2, procSync(1)); }
    | Expression '?'                    { CALL(@1, @2, procSync(0)); }
    | Expression error '?'              { CALL(@1, @2, procSync(0)); }
    ;

Assign
    : %empty
    | T_ASSIGN ExprList ';'             { CALL(@2, @2, procUpdate()); }
    | T_ASSIGN error ';'
    ;

/* ---- Blocks and statements ---- */

Block
    : '{' { CALL(@1, @1, blockBegin()); } BlockLocalDeclList StatementList '}'
                                        { CALL(@2, @4, blockEnd()); }
    ;

BlockLocalDeclList
    : %empty
    | BlockLocalDeclList VariableDecl
    | BlockLocalDeclList TypeDecl
    ;

StatementList
    : %empty
    | StatementList Statement
    | StatementList error ';'
    ;

Statement
    : Block
    | ';'                               { CALL(@1, @1, emptyStatement()); }
    | Expression ';'                    { CALL(@1, @2, exprStatement()); }
    | T_FOR '(' ExprList ';' ExprList ';' ExprList ')'
          { CALL(@1, @8, forBegin()); }
      Statement
          { CALL(@9, @9, forEnd()); }
    | T_FOR '(' Id ':' Type ')'
          { CALL(@1, @6, iterationBegin(name($3))); }
      Statement
          { CALL(@7, @7, iterationEnd(name($3))); }
    | T_FOR '(' error ')' Statement
    | T_WHILE '(' { CALL(@1, @2, whileBegin()); } ExprList ')' Statement
                                        { CALL(@3, @4, whileEnd()); }
    | T_WHILE '(' error ')' Statement
    | T_DO { CALL(@1, @1, doWhileBegin()); } Statement T_WHILE '(' ExprList ')' ';'
                                        { CALL(@2, @7, doWhileEnd()); }
    | T_IF '(' { CALL(@1, @2, ifBegin()); } ExprList ')' Statement ElsePart
    | T_BREAK ';'                       { CALL(@1, @2, breakStatement()); }
    | T_CONTINUE ';'                    { CALL(@1, @2, continueStatement()); }
    | T_SWITCH '(' ExprList ')' { CALL(@1, @4, switchStatement()); } '{' SwitchCaseList '}'
                                        { CALL(@5, @7, switchEnd()); }
    | T_RETURN Expression ';'           { CALL(@1, @3, returnStatement(true)); }
    | T_RETURN ';'                      { CALL(@1, @2, returnStatement(false)); }
    ;

ElsePart
    : %empty
          {
              builder()->setPosition(0, static_cast<uint32_t>(-1));
              guarded([&] { builder()->ifEnd(false); });
          }
    | T_ELSE { CALL(@1, @1, ifElse()); } Statement
                                        { CALL(@2, @2, ifEnd(true)); }
    ;

SwitchCaseList
    : SwitchCase
    | SwitchCaseList SwitchCase
    ;

SwitchCase
    : T_CASE Expression ':' { CALL(@1, @3, caseBegin()); } StatementList
                                        { CALL(@4, @4, caseEnd()); }
    | T_CASE error ':' { CALL(@1, @3, caseBegin()); } StatementList
                                        { CALL(@4, @4, caseEnd()); }
    | T_DEFAULT ':' { CALL(@1, @2, defaultBegin()); } StatementList
                                        { CALL(@3, @3, defaultEnd()); }
    | T_DEFAULT error ':' { CALL(@1, @3, defaultBegin()); } StatementList
                                        { CALL(@4, @4, defaultEnd()); }
    ;

/* ---- Expressions ---- */

ExprList
    : Expression
    | ExprList ',' Expression           { CALL(@1, @3, exprComma()); }
    ;

/* The call marker is one symbol shared by a call and a call whose arguments
   are in error, so that recovery can resume inside the parentheses. */
CallBegin
    : %empty                     { CALL(@-1, @0, exprCallBegin()); }
    ;

Expression
    : T_FALSE                           { CALL(@1, @1, exprFalse()); }
    | T_TRUE                            { CALL(@1, @1, exprTrue()); }
    | T_NAT                             {
                                            CALL(@1, @1, exprNar($1));
                                            if ($1 == INT32_MIN) {
                                                unnegatedNumber = @1;
                                            }
                                        }
    | T_ID                              { CALL(@1, @1, exprId(name($1))); }
    | Expression '(' CallBegin ArgList ')'
                                        { CALL(@1, @5, exprCallEnd($4)); }
    | Expression '(' CallBegin error ')'
                                        { CALL(@1, @5, exprCallEnd(0)); }
    | Expression '[' Expression ']'     { CALL(@1, @4, exprArray()); }
    | Expression '[' error ']'
          {
              /* The subscript in error stands for the whole phrase: the
                 array goes, the placeholder takes its place. */
              CALL(@1, @4, exprDiscard());
              CALL(@1, @4, exprFalse());
          }
    | '(' Expression ')'
    | '(' error ')'                     { CALL(@1, @3, exprFalse()); }
    | Expression T_INCREMENT            { CALL(@1, @2, exprPostIncrement()); }
    | T_INCREMENT Expression %prec UOPERATOR
                                        { CALL(@1, @2, exprPreIncrement()); }
    | Expression T_DECREMENT            { CALL(@1, @2, exprPostDecrement()); }
    | T_DECREMENT Expression %prec UOPERATOR
                                        { CALL(@1, @2, exprPreDecrement()); }
    | UnaryOp Expression %prec UOPERATOR
                                        {
                                            // -2147483648 is one constant.
                                            if ($1 == MINUS && unnegatedNumber.end >= 0 &&
                                                unnegatedNumber.start == @2.start &&
                                                unnegatedNumber.end == @2.end) {
                                                unnegatedNumber = position_t(0, -1);
                                                CALL(@1, @2, exprDiscard());
                                                CALL(@1, @2, exprNar(INT32_MIN));
                                            } else {
                                                CALL(@1, @2, exprUnary($1));
                                            }
                                        }
    | Expression T_LT Expression        { CALL(@1, @3, exprBinary(LT)); }
    | Expression T_LEQ Expression       { CALL(@1, @3, exprBinary(LEQ)); }
    | Expression T_EQ Expression        { CALL(@1, @3, exprBinary(EQ)); }
    | Expression T_NEQ Expression       { CALL(@1, @3, exprBinary(NEQ)); }
    | Expression T_GT Expression        { CALL(@1, @3, exprBinary(GT)); }
    | Expression T_GEQ Expression       { CALL(@1, @3, exprBinary(GEQ)); }
    | Expression T_PLUS Expression      { CALL(@1, @3, exprBinary(PLUS)); }
    | Expression T_MINUS Expression     { CALL(@1, @3, exprBinary(MINUS)); }
    | Expression T_MULT Expression      { CALL(@1, @3, exprBinary(MULT)); }
    | Expression T_DIV Expression       { CALL(@1, @3, exprBinary(DIV)); }
    | Expression T_MOD Expression       { CALL(@1, @3, exprBinary(MOD)); }
    | Expression '&' Expression         { CALL(@1, @3, exprBinary(BIT_AND)); }
    | Expression T_OR Expression        { CALL(@1, @3, exprBinary(BIT_OR)); }
    | Expression T_XOR Expression       { CALL(@1, @3, exprBinary(BIT_XOR)); }
    | Expression T_LSHIFT Expression    { CALL(@1, @3, exprBinary(BIT_LSHIFT)); }
    | Expression T_RSHIFT Expression    { CALL(@1, @3, exprBinary(BIT_RSHIFT)); }
    | Expression T_BOOL_AND Expression  { CALL(@1, @3, exprBinary(AND)); }
    | Expression T_BOOL_OR Expression   { CALL(@1, @3, exprBinary(OR)); }
    | Expression T_KW_AND Expression    { CALL(@1, @3, exprBinary(AND)); }
    | Expression T_KW_OR Expression     { CALL(@1, @3, exprBinary(OR)); }
    | Expression T_MIN Expression       { CALL(@1, @3, exprBinary(MIN)); }
    | Expression T_MAX Expression       { CALL(@1, @3, exprBinary(MAX)); }
    | Expression '?' Expression ':' Expression
                                        { CALL(@1, @5, exprInlineIf()); }
    | Expression '.' T_ID               { CALL(@1, @3, exprDot(name($3))); }
    | Expression '\''                   { CALL(@1, @2, exprUnary(RATE)); }
    | T_DEADLOCK                        { CALL(@1, @1, exprDeadlock()); }
    | Expression T_KW_IMPLY { CALL(@1, @1, exprUnary(NOT)); } Expression
                                        { CALL(@3, @3, exprBinary(OR)); }
    | T_KW_NOT Expression               { CALL(@1, @2, exprUnary(NOT)); }
    | T_FORALL '(' Id ':' Type ')' { CALL(@1, @6, exprForAllBegin(name($3))); } Expression
                                        { CALL(@1, @8, exprForAllEnd(name($3))); }
    | T_EXISTS '(' Id ':' Type ')' { CALL(@1, @6, exprExistsBegin(name($3))); } Expression
                                        { CALL(@1, @8, exprExistsEnd(name($3))); }
    | Assignment
    ;

Assignment
    : Expression AssignOp Expression %prec T_ASSIGNMENT
                                        { CALL(@1, @3, exprAssignment($2)); }
    ;

AssignOp
    : T_ASSIGNMENT                      { $$ = ASSIGN; }
    | T_ASSPLUS                         { $$ = ASSPLUS; }
    | T_ASSMINUS                        { $$ = ASSMINUS; }
    | T_ASSMULT                         { $$ = ASSMULT; }
    | T_ASSDIV                          { $$ = ASSDIV; }
    | T_ASSMOD                          { $$ = ASSMOD; }
    | T_ASSOR                           { $$ = ASSOR; }
    | T_ASSAND                          { $$ = ASSAND; }
    | T_ASSXOR                          { $$ = ASSXOR; }
    | T_ASSLSHIFT                       { $$ = ASSLSHIFT; }
    | T_ASSRSHIFT                       { $$ = ASSRSHIFT; }
    ;

UnaryOp
    : T_MINUS                           { $$ = MINUS; }
    | T_PLUS                            { $$ = PLUS; }
    | T_EXCLAM                          { $$ = NOT; }
    ;

ArgList
    : %empty                     { $$ = 0; }
    | Expression                        { $$ = 1; }
    | ArgList ',' Expression            { $$ = $1 + 1; }
    ;

/* ---- Properties ---- */

PropertyList
    : PropertyList2 Property
    ;

PropertyList2
    : %empty
    | PropertyList2 Property '\n'
    ;

Property
    : %empty
    | Quantifier Expression             { CALL(@1, @2, property($1)); }
    | Expression T_LEADSTO Expression   { CALL(@1, @3, property(LEADSTO)); }
    ;

Quantifier
    : T_EF                              { $$ = EF; }
    | T_EG                              { $$ = EG; }
    | T_AF                              { $$ = AF; }
    | T_AG                              { $$ = AG; }
    ;

/* ---- The older syntax ---- */

OldZRN
    : OldDeclaration Instantiations System
    ;

OldDeclaration
    : %empty
    | OldDeclaration OldVarDecl
    | OldDeclaration OldProcDecl
    ;

OldVarDeclList
    : %empty
    | OldVarDeclList OldVarDecl
    ;

OldVarDecl
    : VariableDecl
    | T_OLDCONST { CALL(@1, @1, typeInt(PREFIX_CONST)); } OldConstDeclIdList ';'
                                        { CALL(@1, @3, typePop()); }
    | T_OLDCONST error ';'
    ;

OldConstDeclIdList
    : OldConstDeclId
    | OldConstDeclIdList ',' OldConstDeclId
    ;

OldConstDeclId
    : T_ID { CALL(@1, @1, typeDuplicate()); } ArrayDecl Initializer
                                        { CALL(@1, @4, declVar(name($1), true)); }
    ;

OldProcDecl
    : T_PROCESS Id OldProcParams '{' { CALL(@1, @4, procBegin(name($2))); } OldProcBody '}'
                                        { CALL(@5, @6, procEnd()); }
    | T_PROCESS Id OldProcParams error '{' { CALL(@1, @5, procBegin(name($2))); } OldProcBody '}'
                                        { CALL(@6, @7, procEnd()); }
    | T_PROCESS Id error '{' { CALL(@1, @4, procBegin(name($2))); } OldProcBody '}'
                                        { CALL(@5, @6, procEnd()); }
    | T_PROCESS error '{' { CALL(@1, @3, procBegin("_")); } OldProcBody '}'
                                        { CALL(@4, @5, procEnd()); }
    | T_PROCESS Id '{' { CALL(@1, @3, procBegin(name($2))); } OldProcBody '}'
                                        { CALL(@4, @5, procEnd()); }
    ;

OldProcParams
    : '(' ')'
    | '(' OldProcParamList ')'
    | '(' error ')'
    ;

OldProcParamList
    : OldProcParam                      { CALL(@1, @1, typePop()); }
    | OldProcConstParam
    | OldProcParamList ';' OldProcParam { CALL(@1, @3, typePop()); }
    | OldProcParamList ';' OldProcConstParam
    ;

OldProcParam
    : Type { CALL(@1, @1, typeDuplicate()); } T_ID ArrayDecl
                                        { CALL(@1, @4, declParameter(name($3), true)); }
    | OldProcParam { CALL(@1, @1, typeDuplicate()); } ',' T_ID ArrayDecl
                                        { CALL(@1, @5, declParameter(name($4), true)); }
    ;

OldProcConstParam
    : T_OLDCONST { CALL(@1, @1, typeInt(PREFIX_CONST)); } T_ID ArrayDecl
                                        { CALL(@3, @4, declParameter(name($3), false)); }
    | OldProcConstParam ',' { CALL(@1, @1, typeInt(PREFIX_CONST)); } T_ID ArrayDecl
                                        { CALL(@4, @5, declParameter(name($4), false)); }
    ;

OldProcBody
    : OldVarDeclList OldStates LocFlags Init OldTransitions
    ;

OldStates
    : T_STATE OldStateDeclList ';'
    | error ';'
    ;

OldStateDeclList
    : OldStateDecl
    | OldStateDeclList ',' OldStateDecl
    ;

OldStateDecl
    : T_ID                              { CALL(@1, @1, procState(name($1), false)); }
    | T_ID '{' OldInvariant '}'         { CALL(@1, @4, procState(name($1), true)); }
    ;

OldInvariant
    : Expression
    | Expression error ','
    | OldInvariant ',' Expression       { CALL(@1, @3, exprBinary(AND)); }
    ;

OldTransitions
    : %empty
    | T_TRANS OldTransitionList ';'
    | T_TRANS error ';'
    ;

OldTransitionList
    : OldTransition
    | OldTransitionList ',' OldTransitionOpt
    ;

OldTransition
    : T_ID T_ARROW T_ID '{'
          { CALL(@1, @3, procEdgeBegin(name($1), name($3), true)); }
      OldGuard Sync Assign '}'
          {
              lastEdgeSource = name($1);
              CALL(@1, @8, procEdgeEnd(name($1), name($3)));
          }
    ;

OldTransitionOpt
    : T_ARROW T_ID '{'
          { CALL(@1, @2, procEdgeBegin(lastEdgeSource.c_str(), name($2), true)); }
      OldGuard Sync Assign '}'
          { CALL(@1, @7, procEdgeEnd(lastEdgeSource.c_str(), name($2))); }
    | OldTransition
    ;

OldGuard
    : %empty
    | T_GUARD OldGuardList ';'          { CALL(@2, @2, procGuard()); }
    | T_GUARD OldGuardList error ';'    { CALL(@2, @3, procGuard()); }
    ;

OldGuardList
    : Expression
    | OldGuardList ',' Expression       { CALL(@1, @3, exprBinary(AND)); }
    ;

%%

int ZEVO::runGrammar()
{
    unnegatedNumber = position_t(0, -1);
    int result = yyparse();
    reportUnnegatedNumber();
    return result;
}
