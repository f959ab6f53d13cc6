// A model that is correct in every respect: read and checked without any
// error or warning, and left in the form the compiler reads, with every
// operator of every expression typed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checked_model.h"

using namespace ZEVO;
using checked_model::Document;

namespace {

// Global declarations that use most of the language at once: typedefs sized by a constant, a
// record initialised by named fields out of order, a meta variable, channel priorities ending at
// default, functions with reference and constant parameters, for, ranged for, while and do loops,
// and a forall quantifier.
const char* const declarations = R"(
const int N = 3;
typedef int[0,N-1] id_t;
typedef struct { int a; bool b; int c[2]; } rec_t;
clock x, y;
chan c;
urgent chan u;
broadcast chan b;
chan cs[N];
int v = 2;
int a[N] = { 1, 2, 3 };
rec_t r = { b: true, c: { 4, 5 }, a: -1 };
meta int m;
chan priority c < cs[1], cs[N - 1] < default;
int f(int &w, const int q) { int l = q * 2; w = w + l; return w; }
void g(clock &z) { z = 0; }
bool h(const rec_t &s) {
    int i;
    int t = 0;
    for (i = 0; i < 2; i++) { t += s.c[i]; }
    for (j : id_t) { t = t + a[j]; }
    while (t > 10) { t--; }
    do { t++; } while (t < 0);
    if (t == 0) { return s.b; } else { return forall (k : id_t) a[k] >= 0; }
}
)";

// The template text goes into the XML as it is, so <, > and & are already written as entities. The
// edges combine select variables used in a guard and a channel index, function calls in
// assignments, a clock guard on a broadcast sender and an integer guard on an urgent edge.
const char* const templateParts = R"(<parameter>const id_t i, int &amp;w</parameter>
<declaration>int loc = i; clock z;</declaration>
<location id="l0"><name>idle</name><label kind="invariant">x &lt;= 5 &amp;&amp; z &lt;= 8</label></location>
<location id="l1"><name>busy</name><committed/></location>
<init ref="l0"/>
<transition><source ref="l0"/><target ref="l1"/>
<label kind="select">j : int[0,2], e : id_t</label>
<label kind="guard">x &gt;= 1 &amp;&amp; j &lt; 2 &amp;&amp; h(r)</label>
<label kind="synchronisation">cs[e]!</label>
<label kind="assignment">w = f(w, i), g(y), loc = (loc + j) % 5</label></transition>
<transition><source ref="l1"/><target ref="l0"/>
<label kind="synchronisation">c?</label><label kind="assignment">x = 0, m++</label></transition>
<transition><source ref="l1"/><target ref="l0"/>
<label kind="guard">v &gt; 0</label><label kind="synchronisation">u!</label></transition>
<transition><source ref="l0"/><target ref="l0"/>
<label kind="guard">y &gt; 3</label><label kind="synchronisation">b!</label></transition>
<transition><source ref="l0"/><target ref="l0"/><label kind="synchronisation">b?</label></transition>)";

// The system line orders the two processes by priority and gives progress measures with and
// without a guard, again with escaped < and >.
const char* const systemLine = "Q0 = P(0, v); Q1 = P(N - 1, a[1]);\n"
                               "system Q0 &lt; Q1;\n"
                               "progress { v &gt; 0 : v + 1; a[0]; }";

// Operator kinds: every node of these kinds must carry a type once checked.
bool isOperator(kind_t kind)
{
    // Relies on the order of kind_t: each range is inclusive between two named kinds, so any kind
    // declared between them counts as an operator too.
    return (kind >= PLUS && kind <= RATE) || (kind >= LT && kind <= GT) ||
           (kind >= NOT && kind <= EXISTS) || (kind >= ASSIGN && kind <= ASSRSHIFT) ||
           (kind >= ARRAY && kind <= UNARY_MINUS) || kind == INLINEIF || kind == COMMA;
}

// Collects the operators without a type, as text.
struct Untyped : public ExpressionVisitor {
    // Text of each operator node found without a type; empty when every operator checked is typed.
    std::vector<std::string> found;

    // Called by the statement walk for each expression of a function body, so body expressions are
    // checked like any other.
    void visitExpression(expression_t expr) override { check(expr); }
    void check(const expression_t& expr)
    {
        // Absent parts such as a missing guard or initialiser are empty expressions and are
        // skipped.
        if (expr.empty()) {
            return;
        }
        if (isOperator(expr.getKind()) && expr.getType().unknown()) {
            found.push_back(expr.toString());
        }
        // Every operand is visited, so an untyped node is reported even below a typed parent.
        for (uint32_t i = 0; i < expr.getSize(); i++) {
            check(expr[i]);
        }
    }
    void checkType(const type_t& type)
    {
        // Stops at unknown types; otherwise the type's own expression, such as a range bound or
        // array size, and each nested type are checked.
        if (type.unknown()) {
            return;
        }
        check(type.getExpression());
        for (uint32_t i = 0; i < type.getSize(); i++) {
            checkType(type[i]);
        }
    }
    // One scope: each variable's type and initialiser, each function body through the visitor, and
    // each progress guard and measure.
    void checkScope(declarations_t& scope)
    {
        for (variable_t& variable : scope.variables) {
            checkType(variable.uid.getType());
            check(variable.expr);
        }
        for (function_t& function : scope.functions) {
            function.body->accept(*this);
        }
        for (progress_t& progress : scope.progress) {
            check(progress.guard);
            check(progress.measure);
        }
    }
};

}  // namespace

TEST(CleanModel, CheckedWithoutErrorsAndFullyTyped)
{
    // The declarations are wrapped in CDATA, so the < and & in their code need no escaping.
    Document model(checked_model::nta(std::string("<declaration><![CDATA[") + declarations +
                                      "]]></declaration>"
                                      "<template><name>P</name>" +
                                      templateParts +
                                      "</template>"
                                      "<system>" +
                                      systemLine + "</system>"));
    EXPECT_EQ(model.result, 0);
    EXPECT_EQ(model.errors(), std::vector<std::string>{});
    EXPECT_EQ(model.warnings(), std::vector<std::string>{});

    TimedAutomataSystem& system = model.system;
    Untyped untyped;
    untyped.checkScope(system.getGlobals());
    for (template_t& templ : system.getTemplates()) {
        untyped.checkScope(templ);
        for (state_t& state : templ.states) {
            untyped.check(state.invariant);
        }
        for (edge_t& edge : templ.edges) {
            // An edge without a select holds a default frame, which is compared first so its size
            // is read only for a real select.
            for (uint32_t i = 0; edge.select != frame_t() && i < edge.select.getSize(); i++) {
                untyped.checkType(edge.select[i].getType());
            }
            untyped.check(edge.guard);
            untyped.check(edge.sync);
            untyped.check(edge.assign);
        }
    }
    // Each instance's mapping holds the argument expression bound to each parameter, and those
    // must be typed as well.
    for (instance_t& instance : system.getInstances()) {
        for (auto& bound : instance.mapping) {
            untyped.check(bound.second);
        }
    }
    for (chan_priority_t& entry : system.getChanPriorities()) {
        untyped.check(entry.chan);
    }
    EXPECT_EQ(untyped.found, std::vector<std::string>{});

    // The function sets: f writes nothing outside itself (w is a parameter),
    // h reads the global array.
    for (function_t& function : system.getGlobals().functions) {
        if (function.uid.getName() == "f") {
            // f reads only its parameters and its local l, so it also depends on no outside
            // symbol.
            EXPECT_TRUE(function.changes.empty());
            EXPECT_TRUE(function.depends.empty());
        }
        if (function.uid.getName() == "h") {
            EXPECT_TRUE(function.changes.empty());
            std::vector<std::string> read;
            // h reads the global a; s is a parameter and t, i, j and k are local to it, so a is
            // expected to be the only symbol it depends on.
            for (const symbol_t& symbol : function.depends) {
                read.push_back(symbol.getName());
            }
            EXPECT_EQ(read, std::vector<std::string>{"a"});
        }
    }
}
