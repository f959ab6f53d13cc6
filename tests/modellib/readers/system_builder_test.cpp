// The system builder under the model text parser: the messages of
// declarations, functions, templates, instances and the system line, and the
// records they leave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modellib/readers/parser_entry.h"
#include "modellib/readers/system_builder.h"

namespace system_builder_test {

using namespace ZEVO;

namespace {
// One-location template P, used by cases that need an existing template to instantiate or list.
const char* const tinyTemplate = "process P() { state s; init s; }\n";

// Bare messages without positions, in the order the system holds them, so cases compare only the
// texts.
std::vector<std::string> messages(TimedAutomataSystem& system)
{
    std::vector<std::string> out;
    for (const ZEVO::error_t& error : system.getErrors()) {
        out.push_back(error.message);
    }
    return out;
}

// Parses a whole model text into its own system on construction; the lookups below read that
// finished system.
struct Text {
    TimedAutomataSystem system;

    explicit Text(const std::string& text)
    {
        // The builder lives only for the parse; afterwards just the system remains to inspect.
        SystemBuilder builder(&system);
        // Problems in the text end up as errors in system, which is what `messages` reads.
        parseSystemString(text.c_str(), &builder, true);
    }

    symbol_t global(const std::string& name)
    {
        symbol_t symbol;
        // The resolve result is ignored; callers only ask for names the text declares.
        system.getGlobals().frame.resolve(name, symbol);
        return symbol;
    }

    variable_t& variable(const std::string& name)
    {
        // The cast assumes the symbol's data is a variable_t, so call this only for variables.
        return *static_cast<variable_t*>(global(name).getData());
    }

    // Linear search by name; a missing instance throws, so the test fails visibly instead of
    // reading a bad reference.
    instance_t& instance(const std::string& name)
    {
        for (instance_t& instance : system.getInstances()) {
            if (instance.uid.getName() == name) {
                return instance;
            }
        }
        throw std::logic_error("no instance " + name);
    }

    // The first template in declaration order; each test that uses it declares its template of
    // interest first.
    template_t& templ() { return system.getTemplates().front(); }
};

// Names in the order the std::set keeps its symbols.
std::vector<std::string> names(const std::set<symbol_t>& symbols)
{
    std::vector<std::string> out;
    for (const symbol_t& symbol : symbols) {
        out.push_back(symbol.getName());
    }
    return out;
}
}

// Each case is a complete text with its exact error messages in order; an empty list means the
// text must read without errors.
TEST(SystemBuilder, MessagesOfDeclarationsFunctionsTemplatesAndInstances)
{
    struct Case {
        std::string text;
        std::vector<std::string> errors;
    };
    const std::string p = tinyTemplate;
    // Cases expecting two messages show that one construct can report twice, e.g. a constant
    // struct field is refused and also lacks its initialiser.
    const Case cases[] = {
        // Declarations and types.
        {"int x = 5;", {}},
        {"clock c = 1;", {"Cannot have initialiser"}},
        {"const int c;", {"Constants must have an initialiser"}},
        {"const int c[2];", {"Constants must have an initialiser"}},
        {"int a = b;", {"Unknown identifier: b"}},
        {"int x; int x;", {"Duplicate definition of identifier x"}},
        {"int a[const int];", {"Array must be defined over an integer range or a scalar set"}},
        {"int a[int];", {}},
        {"typedef scalar[3] S; int a[S]; int b[S] = {1, 2, 3};", {"Cannot have initialiser"}},
        {"struct { clock c; } s;", {"Invalid type in structure"}},
        {"struct { const int c; } s;",
         {"Constant fields not allowed in struct", "Constants must have an initialiser"}},
        {"typedef struct { int a; } R; struct { R r[2]; } s;", {}},
        // Functions.
        {"int f() { }", {"Return statement expected"}},
        {"int f(bool c) { if (c) return 1; }", {"Return statement expected"}},
        {"int f(bool c) { if (c) return 1; else return 0; }", {}},
        {"int f(bool c) { do return 1; while (c); }", {}},
        {"int f(bool c) { while (c) return 1; }", {"Return statement expected"}},
        {"void f() { return 1; }", {"'return' with a value, in function returning void"}},
        {"int f() { return; }", {"`return' with no value, in function returning non-void"}},
        {"int f() { return f(); }", {"recursion is not allowed"}},
        {"void f() { chan c; clock x; }",
         {"Type is not allowed in functions", "Type is not allowed in functions"}},
        {"int f() { return 0; } int f() { return 1; }", {"Duplicate definition"}},
        {"int f(int a) { int b = a; { int a = b; b = a; } return b; }", {}},
        // Templates, locations and edges.
        {"process P() { state a; urgent a; commit a; init a; }",
         {"States cannot be committed and urgent at the same time"}},
        {"process P() { state a; winning a; losing a; init a; }",
         {"States cannot be winning and losing at the same time"}},
        {"int v; process P() { state a; urgent v; init a; }", {"Location expected"}},
        {"int v; process P() { state a; init v; }", {"Location expected"}},
        {"process P() { state a; init a; trans a -> b { }; }", {"No such location (destination)"}},
        {"int v; process P() { state a; init a; trans v -> a { }; }",
         {"No such location (source)"}},
        {"process P() { state a; init a; trans a -> a { select i : clock; }; }",
         {"Scalar set or integer expected"}},
        {"process P() { state a; init a; trans a -> a { select i : const int; guard i > 0; }; }",
         {"Range expected", "Unknown identifier: i"}},
        {"process P() { state a, a; init a; }", {"Duplicate definition of a"}},
        {"int P; process P() { state a; init a; }", {"Identifier defined multiple times"}},
        // Instances and the system line.
        {"process P(int a, int b) { state s; init s; } Q = P(1); system Q;",
         {"Too few arguments", "No such process: Q"}},
        {"process P(int a) { state s; init s; } Q = P(1, 2); system P;", {"Too many arguments"}},
        {"int v; Q = v(1); system Q;", {"Not a template", "No such process: Q"}},
        {p + "Q = P(); Q = P(); system Q;", {"Identifier defined multiple times"}},
        {"int v; system v;", {"Not a template: v"}},
        {p + "system P, R;", {"No such process: R"}},
        {p + "process Q(int a, int b) { state s; init s; } R(int c) = Q(c, 1); S = R(2); system S, "
             "P;",
         {}},
    };
    for (const Case& c : cases) {
        // Texts without a system line get one of their own.
        std::string text = c.text;
        // A text that mentions "system" anywhere is taken to have its own system line; the others
        // get a Main template and a system line, so every case is a complete model.
        if (text.find("system") == std::string::npos) {
            text += "\nprocess Main() { state s; init s; }\nsystem Main;";
        }
        Text read(text);
        // Streaming c.text names the failing case.
        EXPECT_EQ(messages(read.system), c.errors) << c.text;
    }
}

TEST(SystemBuilder, VariablesLandInTheirScopes)
{
    Text read("int g = 5;\n"
              "int f() { int l = 1; for (i : int[0,3]) { l += i; } return l; }\n"
              "process P() { int t = 2; state s; init s; }\n"
              "system P;");
    // The global's initialiser is kept as written.
    EXPECT_EQ(read.variable("g").expr.toString(), "5");
    // f is the only function, so front() is it.
    function_t& f = read.system.getGlobals().functions.front();
    std::vector<std::string> locals;
    for (variable_t& local : f.variables) {
        locals.push_back(local.uid.getName() + ":" + local.uid.getType().toString());
    }
    // Both the block-local l and the loop variable i are recorded in the function: l with the
    // default int range, i with a constant range from int[0,3].
    EXPECT_EQ(locals, (std::vector<std::string>{"l:(range (int) \"-32767\" \"32767\")",
                                                "i:(const (range (int) \"0\" \"3\"))"}));
    // The for loop and the return; the declaration of l does not count as a statement.
    ASSERT_EQ(f.body->statements.size(), 2u);
    EXPECT_NE(dynamic_cast<IterationStatement*>(f.body->statements[0].get()), nullptr);
    ASSERT_EQ(read.templ().variables.size(), 1u);
    EXPECT_EQ(read.templ().variables.front().uid.getName(), "t");
    symbol_t t;
    // t belongs to P alone and is not seen at the global scope.
    EXPECT_FALSE(read.system.getGlobals().frame.resolve("t", t));
}

TEST(SystemBuilder, ArraysListsAndProgress)
{
    Text read("int a[2][3];\n"
              "struct { int x; bool b; } r = { 1, b: true };\n"
              "int v;\n" +
              std::string(tinyTemplate) +
              "system P;\n"
              "progress { v; v > 1 : v + 1; }");
    // a[2][3] prints as an array of size 2 whose element is an array of size 3; the inner one
    // prints first, and sizes are kept as "n - 1" expressions rather than folded.
    EXPECT_EQ(read.global("a").getType().toString(),
              "(array (array (range (int) \"-32767\" \"32767\") (range (int) \"0\" \"3 - 1\")) "
              "(range (int) \"0\" \"2 - 1\"))");
    expression_t list = read.variable("r").expr;
    ASSERT_EQ(list.getKind(), LIST);
    // Positional and named initialisers mixed: the list's struct type keeps a label only where the
    // text gave one, so 1 prints as "(int)" and b: true as "b:(bool)".
    EXPECT_EQ(list.getType().toString(), "(struct (int) b:(bool))");
    EXPECT_EQ(list[0].getType().getKind(), INT);
    EXPECT_EQ(list[1].getType().getKind(), BOOL);
    std::vector<std::string> progress;
    for (progress_t& measure : read.system.getGlobals().progress) {
        progress.push_back(measure.guard.toString() + " : " + measure.measure.toString());
    }
    // A measure without a guard prints an empty guard, hence " : v".
    EXPECT_EQ(progress, (std::vector<std::string>{" : v", "v > 1 : v + 1"}));
    EXPECT_TRUE(messages(read.system).empty());
}

TEST(SystemBuilder, EdgesLocationsAndSelects)
{
    Text read("chan c;\n"
              "process P() { int x; state a { x < 3 }, b; urgent b; init a;\n"
              "  trans a -> b { select i : int[0,1]; guard i == 0; sync c!; },\n"
              "        b -u-> a { sync c?; assign x = 1; }; }\n"
              "system P;");
    EXPECT_TRUE(messages(read.system).empty());
    template_t& p = read.templ();
    EXPECT_EQ(p.init.getName(), "a");
    EXPECT_EQ(p.states.front().invariant.toString(), "x < 3");
    EXPECT_TRUE(p.states.back().invariant.empty());
    // The urgent mark lives in the location's type.
    EXPECT_TRUE(p.states.back().uid.getType().is(URGENT));
    ASSERT_EQ(p.edges.size(), 2u);
    edge_t& first = p.edges.front();
    edge_t& second = p.edges.back();
    // "->" gives a controllable edge and "-u->" an uncontrollable one.
    EXPECT_TRUE(first.control);
    EXPECT_FALSE(second.control);
    ASSERT_EQ(first.select.getSize(), 1u);
    // The guard i == 0 refers to the select's own symbol, not to a new i.
    EXPECT_EQ(first.guard[0].getSymbol(), first.select[0]);
    // c! records 1 and, below, c? records 0.
    EXPECT_EQ(first.sync.getSync(), 1);
    // Missing labels print as "1": here the first edge's assignment, below the second edge's
    // guard.
    EXPECT_EQ(first.assign.toString(), "1");
    EXPECT_EQ(second.sync.getSync(), 0);
    EXPECT_EQ(second.guard.toString(), "1");
    EXPECT_EQ(second.select.getSize(), 0u);
}

TEST(SystemBuilder, PrioritiesAndUpdates)
{
    Text read("chan a, b, c;\n"
              "chan priority a, b < c < default;\n"
              "before_update { a == a }\n"
              "before_update { b == b }\n"
              "after_update { c == c }\n" +
              std::string(tinyTemplate) +
              "Q = P(); R = P();\n"
              "system P, Q < R;");
    EXPECT_TRUE(messages(read.system).empty());
    std::vector<std::string> channels;
    for (const chan_priority_t& entry : read.system.getChanPriorities()) {
        channels.push_back(entry.chan.toString() + ":" + std::to_string(entry.priority));
    }
    // Channels joined by a comma share a level and each "<" starts the next, so a and b are at 0,
    // c at 1, and default ends up at 2.
    EXPECT_EQ(channels, (std::vector<std::string>{"a:0", "b:0", "c:1"}));
    EXPECT_EQ(read.system.getDefaultChanPriority(), 2);
    EXPECT_TRUE(read.system.hasPriorityDeclaration());
    // In "system P, Q < R", P and Q share level 0 and R is at 1.
    EXPECT_EQ(read.system.getProcPriority("P"), 0);
    EXPECT_EQ(read.system.getProcPriority("Q"), 0);
    EXPECT_EQ(read.system.getProcPriority("R"), 1);
    // The second before_update replaces the first.
    EXPECT_EQ(read.system.getBeforeUpdate().toString(), "b == b");
    EXPECT_EQ(read.system.getAfterUpdate().toString(), "c == c");
}

TEST(SystemBuilder, NoPriorityDeclared)
{
    Text read(std::string(tinyTemplate) + "Q = P(); system P, Q;");
    // With no "<" on the system line and no chan priority, no priority declaration is recorded.
    EXPECT_FALSE(read.system.hasPriorityDeclaration());
}

TEST(SystemBuilder, RestrictedParametersPassThroughInstances)
{
    Text read("const int K = 2;\n"
              "const int L = K;\n"
              "process P(const int N, const int M) { const int W = M + 1; int a[N]; scalar[W] s; "
              "state q; init q; }\n"
              "Q(const int J) = P(L + 1, J);\n"
              "R = Q(K);\n"
              "system R;");
    EXPECT_TRUE(messages(read.system).empty());
    // N sizes the array and W the scalar set; M is listed because W is computed from it.
    EXPECT_EQ(names(read.templ().restricted), (std::vector<std::string>{"N", "M", "W"}));
    // Q binds N to L + 1 and M to J, so the names these depend on are K, L and J.
    EXPECT_EQ(names(read.instance("Q").restricted), (std::vector<std::string>{"K", "L", "J"}));
    // R binds J to K, which leaves only K.
    EXPECT_EQ(names(read.instance("R").restricted), (std::vector<std::string>{"K"}));
}

TEST(SystemBuilder, PartialInstantiation)
{
    Text read("process P(int a, int b) { state s; init s; }\n"
              "Q(int c) = P(c, 1);\n"
              "R = Q(2);\n"
              "system R;");
    EXPECT_TRUE(messages(read.system).empty());
    instance_t& q = read.instance("Q");
    // Q leaves c open and passes two arguments to P.
    EXPECT_EQ(q.unbound, 1);
    EXPECT_EQ(q.arguments, 2);
    EXPECT_EQ(q.parameters.getSize(), 3u);  // c, then a and b of P
    instance_t& r = read.instance("R");
    EXPECT_EQ(r.unbound, 0);
    std::vector<std::string> bindings;
    for (const auto& binding : r.mapping) {
        bindings.push_back(binding.first.getName() + "=" + binding.second.toString());
    }
    // R binds c = 2 while a stays bound to c as Q wrote it; the binding is not substituted
    // through.
    EXPECT_EQ(bindings, (std::vector<std::string>{"a=c", "b=1", "c=2"}));
}

TEST(SystemBuilder, ProcessMembersSeenFromOutside)
{
    Text read("process P(const int N) { typedef scalar[N] S; S x; int y[N]; state l; init l; }\n"
              "Q = P(3);\n"
              "system Q;");
    EXPECT_TRUE(messages(read.system).empty());
    // Read member selections against the finished system.
    SystemBuilder builder(&read.system);
    struct Case {
        const char* text;
        std::string type;
    };
    const Case cases[] = {
        {"Q.l", "(bool)"},
        {"Q.x", "(label S:(label Q:::(label #scalarset0:(range (scalar) \"0\" \"3 - 1\"))))"},
        {"Q.y", "(array (range (int) \"-32767\" \"32767\") (range (int) \"0\" \"3 - 1\"))"},
    };
    for (const Case& c : cases) {
        parseFragment(c.text, &builder, true, 11, "");
        // Each fragment leaves its expression on the builder's stack, and back() is the newest.
        ASSERT_FALSE(builder.getExpressions().empty()) << c.text;
        expression_t selection = builder.getExpressions().back();
        EXPECT_EQ(selection.getKind(), DOT) << c.text;
        EXPECT_EQ(selection.getType().toString(), c.type) << c.text;
        // Popped so the next case reads its own expression.
        builder.getExpressions().pop(1);
    }
    // Reading the members added no errors to the system.
    EXPECT_TRUE(messages(read.system).empty());
}

}  // namespace system_builder_test
