// Templates, locations, edges and instances read from documents: the less
// common paths (location marks, references across templates, select types,
// element names) and texts that end early, whose scopes must not outlive
// them, and template declarations that declare templates of their own.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "modellib/readers/parser_entry.h"
#include "modellib/readers/system_builder.h"
#include "modellib/readers/xml_reader.h"

using namespace ZEVO;

namespace {
// Reads an XML document into its own system and keeps each error as formatted by operator<<,
// which, as the expected strings show, adds the element path and a line and column span.
struct Document {
    TimedAutomataSystem system;
    std::vector<std::string> errors;

    explicit Document(const std::string& text)
    {
        SystemBuilder builder(&system);
        // Problems in the document are collected in system; tests compare the formatted list
        // exactly.
        readXMLBuffer(text.c_str(), &builder, true);
        for (const ZEVO::error_t& error : system.getErrors()) {
            std::ostringstream out;
            out << error;
            errors.push_back(out.str());
        }
    }

    // First template with that name; a missing name throws instead of returning a bad reference.
    template_t& templ(const std::string& name)
    {
        for (template_t& t : system.getTemplates()) {
            if (t.uid.getName() == name) {
                return t;
            }
        }
        throw std::logic_error("no template " + name);
    }
};

std::string nta(const std::string& body) { return "<nta>" + body + "</nta>"; }

// The name, marks and invariant of every location, "a:(committed (location)):x < 2".
std::vector<std::string> locations(template_t& t)
{
    std::vector<std::string> out;
    for (state_t& state : t.states) {
        out.push_back(state.uid.getName() + ":" + state.uid.getType().toString() + ":" +
                      state.invariant.toString());
    }
    return out;
}

// Every edge as "source->target [guard]".
std::vector<std::string> edges(template_t& t)
{
    std::vector<std::string> out;
    for (edge_t& edge : t.edges) {
        // Each edge reaches its locations through the src and dst pointers.
        out.push_back(edge.src->uid.getName() + "->" + edge.dst->uid.getName() + " [" +
                      edge.guard.toString() + "]");
    }
    return out;
}

// A location with id and name a plus the init reference to it, pasted into templates that need one
// valid location.
const std::string locationA = "<location id=\"a\"><name>a</name></location><init ref=\"a\"/>";
// Opens a self-loop on a and leaves the transition open, so each use appends its own labels and
// the closing tag.
const std::string loopA = "<transition><source ref=\"a\"/><target ref=\"a\"/>";
}

TEST(TemplateAndInstanceChecks, ErrorsOfLessCommonPaths)
{
    struct Case {
        const char* why;
        std::string document;
        std::vector<std::string> errors;
    };
    // Each case gives the reason shown on failure, a document, and the exact formatted errors in
    // order.
    const Case cases[] = {
        {"marks refused in document order",
         nta("<template><name>P</name><location "
             "id=\"a\"><urgent/><committed/><winning/><losing/></location>"
             "<init ref=\"a\"/></template><system>system P;</system>"),
         {"States cannot be committed and urgent at the same time in /nta/template[1]/location[1] "
          "at line 1 column 0 to line 1 column 1",
          "States cannot be winning and losing at the same time in /nta/template[1]/location[1] "
          "at line 1 column 0 to line 1 column 1"}},
        // Marks out of order end the reading where they stand.
        {"marks out of order",
         nta("<template><name>P</name><location id=\"a\"><committed/><urgent/></location><init "
             "ref=\"a\"/>"
             "</template><system>system P;</system>"),
         {"Missing initial state in /nta/template[1] at line 1 column 0 to line 1 column 1",
          "Missing system tag in /nta at line 1 column 0 to line 1 column 1"}},
        // Ids are known across templates, names only in their own.
        {"init names another template's location",
         nta("<template><name>P</name>" + locationA +
             "</template>"
             "<template><name>Q</name><location id=\"b\"/><init "
             "ref=\"a\"/></template><system>system P;</system>"),
         {"Location expected in /nta/template[2] at line 1 column 0 to line 1 column 1"}},
        {"edge from another template's location",
         nta("<template><name>P</name>" + locationA +
             "</template>"
             "<template><name>Q</name><location id=\"b\"/><init ref=\"b\"/>"
             "<transition><source ref=\"a\"/><target "
             "ref=\"b\"/></transition></template><system>system P;</system>"),
         {"No such location (source) in /nta/template[2] at line 1 column 0 to line 1 column 1"}},
        {"edge to another template's location",
         nta("<template><name>P</name>" + locationA +
             "</template>"
             "<template><name>Q</name><location id=\"b\"/><init ref=\"b\"/>"
             "<transition><source ref=\"b\"/><target "
             "ref=\"a\"/></transition></template><system>system P;</system>"),
         {"No such location (destination) in /nta/template[2] at line 1 column 0 to line 1 column "
          "1"}},
        {"template name taken",
         nta("<template><name>P</name>" + locationA + "</template><template><name>P</name>" +
             locationA + "</template><system>system P;</system>"),
         {"Identifier defined multiple times in /nta/template[2] at line 1 column 0 to line 1 "
          "column 1"}},
        {"select types",
         nta("<template><name>P</name><declaration>typedef scalar[2] S;</declaration>" + locationA +
             loopA +
             "<label kind=\"select\">i : int[0,2], s : S, b : bool, k : clock, j : const "
             "int</label>"
             "<label kind=\"guard\">i &gt; 0 &amp;&amp; s == s &amp;&amp; j &gt; "
             "0</label></transition>" +
             loopA +
             "<label kind=\"guard\">i &gt; 0</label></transition></template><system>system "
             "P;</system>"),
         {"Scalar set or integer expected in /nta/template[1]/transition[1]/label[1] at line 1 "
          "column 21 to line 1 column 29",
          "Scalar set or integer expected in /nta/template[1]/transition[1]/label[1] at line 1 "
          "column 31 to line 1 column 40",
          "Range expected in /nta/template[1]/transition[1]/label[1] at line 1 column 42 to line 1 "
          "column 55",
          "Unknown identifier: j in /nta/template[1]/transition[1]/label[2] at line 1 column 19 to "
          "line 1 column 20",
          "Unknown identifier: i in /nta/template[1]/transition[2]/label[1] at line 1 column 0 to "
          "line 1 column 1"}},
        {"names with $ and #, blanks, a dash, and a format",
         nta("<template><name>a$b#c</name><location id=\"a\"><name> _x1 </name></location>"
             "<location id=\"b\"><name>a-b</name></location><location "
             "id=\"c\"><name>%s%d</name></location>"
             "<init ref=\"a\"/></template><system>system a$b#c;</system>"),
         {"Invalid identifier in /nta/template[1]/location[2]/name at line 1 column 0 to line 1 "
          "column 3",
          "Invalid identifier in /nta/template[1]/location[3]/name at line 1 column 0 to line 1 "
          "column 4"}},
        {"namespace prefixes are ignored",
         "<x:nta xmlns:x=\"urn:x\"><x:template><x:name>P</x:name><x:location id=\"a\"/><x:init "
         "ref=\"a\"/>"
         "</x:template><x:system>system P;</x:system></x:nta>",
         {}},
        {"names are compared with their case",
         "<NTA><system>system P;</system></NTA>",
         {"Unknown tag in XML file in /nta at line 1 column 0 to line 1 column 1"}},
    };
    // A fresh Document per case, so no state carries over between cases.
    for (const Case& c : cases) {
        Document read(c.document);
        EXPECT_EQ(read.errors, c.errors) << c.why;
    }
}

TEST(TemplateAndInstanceChecks, RefusedMarksLeaveTheFirstMark)
{
    Document read(nta("<template><name>P</name><location "
                      "id=\"a\"><urgent/><committed/><winning/><losing/></location>"
                      "<location id=\"b\"><urgent/><losing/></location>"
                      "<init ref=\"a\"/></template><system>system P;</system>"));
    // a keeps committed over urgent and winning over losing, while b's urgent and losing do not
    // conflict and both stay; these nameless locations show as their id prefixed with an
    // underscore.
    EXPECT_EQ(locations(read.templ("P")),
              (std::vector<std::string>{"_a:(winning (committed (location))):",
                                        "_b:(losing (urgent (location))):"}));
}

TEST(TemplateAndInstanceChecks, ScopesOfAnAbandonedTextEndWithIt)
{
    // Each first text ends early inside a scope of its own (a quantifier, a
    // function body); what follows must neither see its names nor be
    // declared into it.
    struct Case {
        const char* why;
        std::string document;
        std::vector<std::string> errors;
        // How many processes the system line should yield once the reader has recovered from the
        // broken text.
        size_t processes;
    };
    // The guard stops after ">", so the quantifier over i never closes.
    const std::string guardLeftOpen =
        loopA + "<label kind=\"guard\">forall (i : int[0,2]) i &gt;</label></transition>";
    // The first case expects two processes, P and v, since P's v is not global; the third expects
    // the instance i because the function's local i did not leak; the fourth expects none because
    // P never became global.
    const Case cases[] = {
        {"guard left inside a quantifier",
         nta("<template><name>P</name><declaration>int v;</declaration>" + locationA +
             guardLeftOpen + loopA +
             "<label kind=\"guard\">i &gt; 0</label></transition></template>"
             "<instantiation>v = P();</instantiation><system>system P, v;</system>"),
         {"syntax error, unexpected $end in /nta/template[1]/transition[1]/label[1] at line 1 "
          "column 24 to line 1 column 25",
          "Unknown identifier: i in /nta/template[1]/transition[2]/label[1] at line 1 column 0 to "
          "line 1 column 1"},
         2},
        {"invariant left inside a quantifier",
         nta("<template><name>P</name><location id=\"a\"><label kind=\"invariant\">forall (i : "
             "int[0,2]) i &gt;"
             "</label></location><location id=\"b\"><label kind=\"invariant\">i &gt; "
             "0</label></location>"
             "<init ref=\"a\"/></template><system>system P;</system>"),
         {"syntax error, unexpected $end in /nta/template[1]/location[1]/label[1] at line 1 column "
          "24 to line 1 column 25",
          "Unknown identifier: i in /nta/template[1]/location[2]/label[1] at line 1 column 0 to "
          "line 1 column 1"},
         1},
        {"declarations left inside a function, then an instance",
         nta("<declaration>int f() { int i; </declaration>"
             "<template><name>P</name>" +
             locationA +
             "</template><instantiation>i = P();</instantiation><system>system i;</system>"),
         {"syntax error, unexpected $end in /nta/declaration at line 1 column 16 to line 1 column "
          "17"},
         1},
        {"declarations left inside a function, then the system line",
         nta("<declaration>int f() { int P; </declaration><system>system P;</system>"),
         {"syntax error, unexpected $end in /nta/declaration at line 1 column 16 to line 1 column "
          "17",
          "No such process: P in /nta/system at line 1 column 7 to line 1 column 8"},
         0},
    };
    for (const Case& c : cases) {
        Document read(c.document);
        EXPECT_EQ(read.errors, c.errors) << c.why;
        // The counts show which later declarations were made at the global scope.
        EXPECT_EQ(read.system.getProcesses().size(), c.processes) << c.why;
        // The edge after the abandoned guard still belongs to P.
        for (template_t& t : read.system.getTemplates()) {
            for (edge_t& edge : t.edges) {
                EXPECT_EQ(edge.select.getSize(), 0u) << c.why;
            }
        }
    }
}

TEST(TemplateAndInstanceChecks, TemplateDeclaredInsideATemplate)
{
    // A template's declarations are read like the global ones; a template
    // declared there is a global template, and the enclosing one goes on.
    Document read(nta(
        "<template><name>P</name><declaration>int v; process R() { int w; state s; init s; } "
        "Q = R(); int u = v;</declaration>"
        "<location id=\"a\"><label kind=\"invariant\">v == u</label></location><init ref=\"a\"/>" +
        loopA +
        "<label kind=\"guard\">v &gt; 0</label></transition></template>"
        "<system>system P, R, Q;</system>"));
    // A template inside a template's declarations reads without errors.
    EXPECT_EQ(read.errors, std::vector<std::string>{});
    template_t& p = read.templ("P");
    // u, declared after R and Q in the same declaration, is still P's variable, so P's invariant
    // can read it.
    EXPECT_EQ(locations(p), std::vector<std::string>{"_a:(location):v == u"});
    EXPECT_EQ(edges(p), std::vector<std::string>{"_a->_a [v > 0]"});
    EXPECT_EQ(p.init.getName(), "_a");
    std::vector<std::string> variables;
    for (variable_t& variable : p.variables) {
        variables.push_back(variable.uid.getName());
    }
    // P keeps only v and u; w stays with R.
    EXPECT_EQ(variables, (std::vector<std::string>{"v", "u"}));
    // R is read as a template of its own, with location s.
    EXPECT_EQ(locations(read.templ("R")), std::vector<std::string>{"s:(location):"});
    // P, R and Q from the system line all become processes.
    EXPECT_EQ(read.system.getProcesses().size(), 3u);
    // Nothing of either template is seen at the global scope.
    symbol_t symbol;
    // None of the names declared inside P or R, nor P's location _a, resolves at the global scope.
    for (const char* name : {"v", "w", "u", "s", "_a"}) {
        EXPECT_FALSE(read.system.getGlobals().frame.resolve(name, symbol)) << name;
    }
}

TEST(TemplateAndInstanceChecks, InvariantTheParserRecoversFromCounts)
{
    Document read(
        nta("<template><name>P</name><declaration>clock x;</declaration>"
            "<location id=\"a\"><label kind=\"invariant\">(x &lt;) || x &lt;= 2</label></location>"
            "<init ref=\"a\"/></template><system>system P;</system>"));
    ASSERT_EQ(read.errors.size(), 1u);
    // Only the prefix of the message is fixed; rfind at position 0 is a starts-with test.
    EXPECT_EQ(read.errors[0].rfind("syntax error", 0), 0u) << read.errors[0];
    // The invariant is still built: the broken part prints as 0 and the rest is kept.
    EXPECT_EQ(locations(read.templ("P")), std::vector<std::string>{"_a:(location):0 || x <= 2"});
}

namespace {
// A system builder driven call by call, with a template P(int a, int b)
// and a global int v declared.
struct Calls {
    TimedAutomataSystem system;
    // system is declared before builder, so it is constructed first and the builder's pointer
    // refers to a live object.
    SystemBuilder builder{&system};

    Calls()
    {
        // A position entry and a span are given before any declaration, as a reader would give
        // them.
        builder.addPosition(1, 0, 1, "/nta/instantiation");
        builder.setPosition(1, 2);
        // Each declaration is preceded by its type call; declVar and declParameter take the type
        // that typeInt supplied.
        builder.typeInt(PREFIX_NONE);
        builder.declVar("v", false);
        // a and b are declared before procBegin, which gives P these two parameters.
        for (const char* parameter : {"a", "b"}) {
            builder.typeInt(PREFIX_NONE);
            builder.declParameter(parameter, false);
        }
        builder.procBegin("P");
        builder.procState("s", false);
        builder.procState("t", false);
        // s becomes P's initial location; t is a second one.
        builder.procStateInit("s");
        builder.procEnd();
    }

    // Messages only, without the position text Document adds.
    std::vector<std::string> errors()
    {
        std::vector<std::string> messages;
        for (const ZEVO::error_t& error : system.getErrors()) {
            messages.push_back(error.message);
        }
        return messages;
    }
};
}

TEST(TemplateAndInstanceChecks, InstantiationConsumesItsArgumentsOnEveryPath)
{
    struct Case {
        const char* name;
        const char* source;
        int arguments;
        std::vector<std::string> errors;
        // Instances expected after the begin and end calls.
        size_t instances;
    };
    // 2 arguments match P, 1 and 0 are too few, 3 too many; v is a variable and X is undeclared,
    // so both are "Not a template". Naming the instance v, already a global, is reported, yet the
    // instance is still created when the source is P; with X, nothing is created.
    const Case cases[] = {
        {"Q", "P", 2, {}, 1},
        {"Q", "P", 1, {"Too few arguments"}, 0},
        {"Q", "P", 3, {"Too many arguments"}, 0},
        {"Q", "P", 0, {"Too few arguments"}, 0},
        {"Q", "v", 1, {"Not a template"}, 0},
        {"Q", "X", 2, {"Not a template"}, 0},
        {"v", "P", 2, {"Identifier defined multiple times"}, 1},
        {"v", "X", 0, {"Identifier defined multiple times", "Not a template"}, 0},
    };
    for (const Case& c : cases) {
        // A fresh builder per case, so errors and instances do not accumulate.
        Calls b;
        // An instance parameter, read with the arguments in scope.
        b.builder.typeInt(PREFIX_NONE);
        // The instance's one parameter c, matching the count 1 passed to instantiationBegin.
        b.builder.declParameter("c", false);
        b.builder.instantiationBegin(c.name, 1, c.source);
        for (int i = 0; i < c.arguments; ++i) {
            // Each argument pushes one expression that instantiationEnd has to take off the stack.
            b.builder.exprId("c");
        }
        b.builder.instantiationEnd(c.name, 1, c.source, c.arguments);
        std::string why =
            std::string(c.name) + " = " + c.source + " with " + std::to_string(c.arguments);
        EXPECT_EQ(b.errors(), c.errors) << why;
        EXPECT_EQ(b.system.getInstances().size(), c.instances) << why;
        // An empty stack means every argument was consumed, whether or not the instance was
        // refused.
        EXPECT_EQ(b.builder.getExpressions().size(), 0u) << why;
        // The instance's parameter scope is closed again.
        symbol_t symbol;
        // c is visible only between instantiationBegin and instantiationEnd.
        EXPECT_FALSE(b.builder.resolve("c", symbol)) << why;
    }
}

TEST(TemplateAndInstanceChecks, LaterInitialLocationReplacesTheEarlier)
{
    Calls b;
    // P from the constructor, whose initial location is s.
    template_t& p = b.system.getTemplates().front();
    EXPECT_EQ(p.init.getName(), "s");
    b.builder.procBegin("R");
    b.builder.procState("u", false);
    b.builder.procState("w", false);
    b.builder.procStateInit("u");
    // The second init replaces u with w.
    b.builder.procStateInit("w");
    b.builder.procStateInit("v");  // a variable: refused, w stays
    b.builder.procEnd();
    // back() is R, the template just ended.
    EXPECT_EQ(b.system.getTemplates().back().init.getName(), "w");
    EXPECT_EQ(b.errors(), std::vector<std::string>{"Location expected"});
}

TEST(TemplateAndInstanceChecks, EveryCutDocumentGivesErrorsNotExceptions)
{
    // A model that uses every element and text kind; every proper prefix of
    // it is not well formed. Cut anywhere before its system line ends, it
    // must be answered with errors of the model, never with an exception;
    // so must the model with any one character missing.
    const std::string whole =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<nta><declaration>chan c; const int N = 2;<!-- globals --></declaration>"
        "<template><name x=\"1\">P</name><parameter>const int k</parameter>"
        "<declaration>clock x; int f(int a) { return a + k; }</declaration>"
        "<location id=\"id0\" x=\"0\"><name>a</name><label kind=\"invariant\">x &lt;= "
        "2</label><urgent/></location>"
        "<location id=\"id1\"><committed/><losing/></location>"
        "<init ref=\"id0\"/>"
        "<transition><source ref=\"id0\"/><target ref=\"id1\"/>"
        "<label kind=\"select\">i : int[0,N]</label><label kind=\"guard\">x &gt; i</label>"
        "<label kind=\"synchronisation\">c!</label><label kind=\"assignment\">x = f(i)</label>"
        "<nail x=\"1\" y=\"2\"/></transition>"
        "<transition><source ref=\"id1\"/><target ref=\"id0\"/><label "
        "kind=\"synchronisation\">c?</label>"
        "</transition></template>"
        "<instantiation>Q = P(1);</instantiation><system>system Q, P;</system></nta>";
    {
        Document read(whole);
        // The uncut model must read without errors, or the prefix checks would prove nothing.
        ASSERT_EQ(read.errors, std::vector<std::string>{});
    }
    // Cuts before this offset stop short of the end of the system line.
    const size_t systemEnd = whole.find("</system>");
    // cut runs from 0 to size - 1, so every proper prefix, the empty one included, is read, and
    // each character is deleted once.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        TimedAutomataSystem system;
        SystemBuilder builder(&system);
        std::string prefix = whole.substr(0, cut);
        // -2 is neither accepted result, so if readXMLBuffer throws, the result check fails as
        // well.
        int result = -2;
        EXPECT_NO_THROW(result = readXMLBuffer(prefix.c_str(), &builder, true)) << cut;
        EXPECT_TRUE(result == 0 || result == -1) << cut;
        // Only a reading that returned 0 must carry model errors; a -1 result passes without them.
        if (cut < systemEnd && result == 0) {
            EXPECT_FALSE(system.getErrors().empty()) << "cut at " << cut << ": " << prefix;
        }

        // The same document with one character missing: whatever it has
        // become, it is read without an exception.
        TimedAutomataSystem damagedSystem;
        SystemBuilder damagedBuilder(&damagedSystem);
        std::string damaged = whole;
        damaged.erase(cut, 1);
        EXPECT_NO_THROW(readXMLBuffer(damaged.c_str(), &damagedBuilder, true)) << damaged;
    }
}

TEST(TemplateAndInstanceChecks, EmptyElements)
{
    // Empty declaration, parameter, name, label and nail elements are passed
    // over as if absent; an empty template and transition make nothing; an
    // empty location is a location; empty marks count.
    Document read(
        nta("<declaration/><template/>"
            "<template><name/><parameter/><declaration/>"
            "<location id=\"a\"><name/><label kind=\"invariant\"/><urgent/><winning/></location>"
            "<location id=\"b\"/><init ref=\"a\"/>"
            "<transition/>"
            "<transition><source ref=\"a\"/><target ref=\"b\"/><label/><label kind=\"guard\"/>"
            "<nail/><nail x=\"1\"/></transition></template>"
            "<template><name>R</name><location id=\"c\"/><init/></template>"
            "<instantiation/><system>system R;</system>"));
    // The only error comes from R, whose empty <init/> names no location.
    EXPECT_EQ(
        read.errors,
        std::vector<std::string>{
            "Missing initial state in /nta/template[3] at line 1 column 0 to line 1 column 1"});
    // <template/> makes nothing, leaving the unnamed template and R.
    ASSERT_EQ(read.system.getTemplates().size(), 2u);
    // The second template's <name/> leaves its name empty, which is how it is looked up here.
    template_t& unnamed = read.templ("");
    EXPECT_EQ(unnamed.parameters.getSize(), 0u);
    // The empty <urgent/> and <winning/> still mark a, and b with nothing inside is still a
    // location.
    EXPECT_EQ(locations(unnamed),
              (std::vector<std::string>{"_a:(winning (urgent (location))):", "_b:(location):"}));
    // <transition/> makes no edge; the other edge has an empty guard, printed as 1.
    EXPECT_EQ(edges(unnamed), std::vector<std::string>{"_a->_b [1]"});
    // Only R is listed on the system line.
    EXPECT_EQ(read.system.getProcesses().size(), 1u);
}

TEST(TemplateAndInstanceChecks, CopiedBindingsStayInProportionToTheText)
{
    // Every instance of Q copies Q's 600 parameters and bindings, for a few
    // bytes of text each. Past the bound, each further copy is an error
    // instead of memory.
    std::string parameters, arguments, instances;
    // 600 int parameters for T and a matching list of 600 arguments.
    for (int i = 0; i < 600; ++i) {
        parameters += (i ? ", int a" : "int a") + std::to_string(i);
        arguments += i ? ", 1" : "1";
    }
    // R0 to R999 each instantiate Q with no arguments.
    for (int k = 0; k < 1000; ++k) {
        instances += "R" + std::to_string(k) + " = Q();\n";
    }
    std::string text = "process T(" + parameters + ") { state s; init s; }\nQ = T(" + arguments +
                       ");\n" + instances + "system Q;";
    TimedAutomataSystem system;
    SystemBuilder builder(&system);
    parseSystemString(text.c_str(), &builder, true);
    size_t refused = 0;
    for (const ZEVO::error_t& error : system.getErrors()) {
        // Every error must be the bound's refusal and no other message.
        EXPECT_EQ(error.message, "Too many parameters bound in instances");
        refused += 1;
    }
    // At least one instance must be refused.
    EXPECT_GT(refused, 0u);
    // At 600 parameters plus 600 bindings, 1200 per instance, 2^18 = 262144 allows at most 218
    // instances.
    EXPECT_LE(system.getInstances().size() * 1200, size_t(1) << 18);
    // Q and the 1000 R's: each one is either created or refused.
    EXPECT_EQ(system.getInstances().size() + refused, 1001u);
}
