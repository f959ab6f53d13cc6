// One model with two templates, parameters, an instantiation, channel and
// process priorities: read as an XML document, walked, and compared with the
// same model read as one model text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modellib/readers/parser_entry.h"
#include "modellib/readers/system_builder.h"
#include "modellib/readers/xml_reader.h"

using namespace ZEVO;

namespace {
// The same model as modelDocument, written as one text; the text-and-document test requires both
// to give identical descriptions.
const char* const modelText = R"(chan a, b;
int[0,3] n = 1;
chan priority a < b;
int f(int p) { int r = p; for (i : int[0,2]) { r += i; } if (r > 2) return r; else return 0; }
process T(const int[0,3] k, int &v) {
  clock x;
  state idle { x <= 5 }, busy;
  commit busy;
  init idle;
  trans idle -> busy { select i : int[0,2]; guard x > k && i < 2; sync a!; assign v = f(k), x = 0; },
        busy -> idle { sync b?; };
}
process U() {
  state s;
  init s;
  trans s -> s { sync a?; };
}
T1 = T(1, n);
system T1 < U;
)";

// Labels escape <, > and & as entities; the coordinates, the nail and the query carry nothing into
// the description, so the document must still match the plain text.
const char* const modelDocument = R"(<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE nta>
<nta>
  <declaration>chan a, b;
int[0,3] n = 1;
chan priority a &lt; b;
int f(int p) { int r = p; for (i : int[0,2]) { r += i; } if (r &gt; 2) return r; else return 0; }</declaration>
  <template>
    <name x="0" y="0">T</name>
    <parameter>const int[0,3] k, int &amp;v</parameter>
    <declaration>clock x;</declaration>
    <location id="id0" x="0" y="0"><name>idle</name><label kind="invariant">x &lt;= 5</label></location>
    <location id="id1" x="0" y="0"><name>busy</name><committed/></location>
    <init ref="id0"/>
    <transition>
      <source ref="id0"/><target ref="id1"/>
      <label kind="select">i : int[0,2]</label>
      <label kind="guard">x &gt; k &amp;&amp; i &lt; 2</label>
      <label kind="synchronisation">a!</label>
      <label kind="assignment">v = f(k), x = 0</label>
      <nail x="1" y="1"/>
    </transition>
    <transition>
      <source ref="id1"/><target ref="id0"/>
      <label kind="synchronisation">b?</label>
    </transition>
  </template>
  <template>
    <name>U</name>
    <location id="s"><name>s</name></location>
    <init ref="s"/>
    <transition><source ref="s"/><target ref="s"/><label kind="synchronisation">a?</label></transition>
  </template>
  <instantiation>T1 = T(1, n);</instantiation>
  <system>// processes
system T1 &lt; U;</system>
  <queries><query><formula>E&lt;&gt; T1.busy</formula></query></queries>
</nta>
)";

// A description of everything the walk meets, without source positions.
class Describe : public SystemVisitor {
public:
    // Lines are appended in the order the walk calls the visitor, so comparing vectors also checks
    // that order.
    std::vector<std::string> lines;

    // Channel priorities first, then the default, then "declared" only when a priority declaration
    // was read; "chan priority a < b" gives "a:0 b:1 default:0 declared".
    void visitSystemBefore(TimedAutomataSystem* system) override
    {
        std::string line = "priorities";
        for (const chan_priority_t& entry : system->getChanPriorities()) {
            line += " " + entry.chan.toString() + ":" + std::to_string(entry.priority);
        }
        line += " default:" + std::to_string(system->getDefaultChanPriority());
        line += system->hasPriorityDeclaration() ? " declared" : "";
        lines.push_back(line);
    }
    // Runs after the whole walk, one line per process looked up by name; "system T1 < U" gives T1
    // priority 0 and U priority 1.
    void visitSystemAfter(TimedAutomataSystem* system) override
    {
        for (instance_t& process : system->getProcesses()) {
            lines.push_back("priority " + process.uid.getName() + " " +
                            std::to_string(system->getProcPriority(process.uid.getName())));
        }
    }
    // The initialiser is appended only when present, so "n" shows "= 1" and the clocks show none.
    void visitVariable(variable_t& variable) override
    {
        lines.push_back("variable " + variable.uid.getName() + " " +
                        variable.uid.getType().toString() +
                        (variable.expr.empty() ? "" : " = " + variable.expr.toString()));
    }
    // Parameters are joined with ", " and no separator before the first; returning true, the
    // expected lines show the template's variables, locations and edges after this header.
    bool visitTemplateBefore(template_t& templ) override
    {
        std::string line = "template " + templ.uid.getName() + " (";
        for (uint32_t i = 0; i < templ.parameters.getSize(); ++i) {
            line += (i > 0 ? ", " : "") + templ.parameters[i].getName() + ":" +
                    templ.parameters[i].getType().toString();
        }
        lines.push_back(line + ") init " + templ.init.getName());
        return true;
    }
    void visitTemplateAfter(template_t& templ) override
    {
        lines.push_back("end " + templ.uid.getName());
    }
    void visitState(state_t& state) override
    {
        // Location numbers restart at 0 in each template (idle 0, busy 1, then s 0 in U); a
        // missing invariant prints as empty braces.
        lines.push_back("location " + std::to_string(state.nr) + " " + state.uid.getName() + " " +
                        state.uid.getType().toString() + " {" + state.invariant.toString() + "}");
    }
    void visitEdge(edge_t& edge) override
    {
        // Each select variable is listed with its type; a missing guard or assignment prints as 1,
        // as in "edge 1 busy -> idle guard 1 sync b? assign 1".
        std::string line = "edge " + std::to_string(edge.nr) + " " + edge.src->uid.getName() +
                           " -> " + edge.dst->uid.getName();
        for (uint32_t i = 0; i < edge.select.getSize(); ++i) {
            line +=
                " select " + edge.select[i].getName() + ":" + edge.select[i].getType().toString();
        }
        line += " guard " + edge.guard.toString() + " sync " + edge.sync.toString() + " assign " +
                edge.assign.toString();
        lines.push_back(line);
    }
    void visitInstance(instance_t& instance) override
    {
        // T and U appear as instances of themselves; T keeps its two parameters unbound, while T1
        // binds k=1 and v=n and so has 0 unbound.
        std::string line = "instance " + instance.uid.getName() + " of " +
                           instance.templ->uid.getName() + " unbound " +
                           std::to_string(instance.unbound);
        for (const auto& binding : instance.mapping) {
            line += " " + binding.first.getName() + "=" + binding.second.toString();
        }
        lines.push_back(line);
    }
    void visitProcess(instance_t& process) override
    {
        lines.push_back("process " + process.uid.getName() + " " +
                        process.uid.getType().toString());
    }
    void visitFunction(function_t& function) override
    {
        // Only the counts of locals and body statements are shown, not the body itself.
        lines.push_back("function " + function.uid.getName() + " " +
                        function.uid.getType().toString() + " locals " +
                        std::to_string(function.variables.size()) + " statements " +
                        std::to_string(function.body->statements.size()));
    }
    void visitTypeDef(symbol_t symbol) override
    {
        lines.push_back("typedef " + symbol.getName() + " " + symbol.getType().toString());
    }
};

std::vector<std::string> describe(TimedAutomataSystem& system)
{
    Describe visitor;
    system.accept(visitor);
    return visitor.lines;
}

// Keeps only the message texts, so a failed comparison with an empty vector prints every error
// read.
std::vector<std::string> messages(TimedAutomataSystem& system)
{
    std::vector<std::string> out;
    for (const ZEVO::error_t& error : system.getErrors()) {
        out.push_back(error.message);
    }
    return out;
}
}

TEST(Model, ReadFromXMLAndWalked)
{
    TimedAutomataSystem system;
    {
        SystemBuilder builder(&system);
        // 0 is the success result; the builder's scope ends before the system is checked.
        ASSERT_EQ(readXMLBuffer(modelDocument, &builder, true), 0);
    }
    EXPECT_EQ(messages(system), std::vector<std::string>{});

    const std::string range03 = "(range (int) \"0\" \"3\")";
    // The range that plain int prints as, used for f's return type, its parameter p and the
    // reference parameter v.
    const std::string intRange = "(range (int) \"-32767\" \"32767\")";
    const std::vector<std::string> expected = {
        "priorities a:0 b:1 default:0 declared",
        "variable t(0) (clock)",
        "variable a (channel)",
        "variable b (channel)",
        "variable n " + range03 + " = 1",
        "function f (function (range (int) \"-32767\" \"32767\") p:" + intRange +
            ") locals 2 statements 2",
        "template T (k:(const " + range03 + "), v:(ref " + intRange + ")) init idle",
        "variable x (clock)",
        "location 0 idle (location) {x <= 5}",
        "location 1 busy (committed (location)) {}",
        "edge 0 idle -> busy select i:(const (range (int) \"0\" \"2\")) guard x > k && i < 2 sync "
        "a! "
        "assign v = f(k), x = 0",
        "edge 1 busy -> idle guard 1 sync b? assign 1",
        "end T",
        "template U () init s",
        "location 0 s (location) {}",
        "edge 0 s -> s guard 1 sync a? assign 1",
        "end U",
        "instance T of T unbound 2",
        "instance U of U unbound 0",
        "instance T1 of T unbound 0 k=1 v=n",
        "process T1 (process k:(const " + range03 + ") v:(ref " + intRange +
            ") x:(clock) idle:(location) "
            "busy:(committed (location)))",
        "process U (process s:(location))",
        "priority T1 0",
        "priority U 1",
    };
    EXPECT_EQ(describe(system), expected);
}

TEST(Model, TextAndDocumentGiveTheSameSystem)
{
    TimedAutomataSystem fromDocument, fromText;
    {
        SystemBuilder builder(&fromDocument);
        // The return value is not checked here; the test above already requires 0 for this
        // document.
        readXMLBuffer(modelDocument, &builder, true);
    }
    {
        SystemBuilder builder(&fromText);
        parseSystemString(modelText, &builder, true);
    }
    // Only the text's errors are checked, since the document was already read without errors
    // above.
    EXPECT_EQ(messages(fromText), std::vector<std::string>{});
    EXPECT_EQ(describe(fromText), describe(fromDocument));
}
