/*
 * Tests for TimedAutomataSystem, the model of globals, templates, instances and processes. Model
 * builds a fixture with a global int, a clock array, a record, a typedef, a function, template P
 * with parameter k, a clock x, two locations and three edges, instances Q and R, and processes for
 * both. RecordingVisitor logs each SystemVisitor callback to check the order accept walks in.
 * Other tests check instance argument binding, duplicate-name errors raised after the item was
 * stored, priority flags, and how errors and warnings map offsets through the position table.
 */
#include "modellib/model/system.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace system_test {

using namespace ZEVO;

namespace {
// Writes one line per visitor call: "operation name".
struct RecordingVisitor : SystemVisitor {
    std::vector<std::string> log;
    // When a template's name equals this, visitTemplateBefore returns false and accept skips that
    // template's contents.
    std::string skip;  // a template whose contents are skipped

    void visitSystemBefore(TimedAutomataSystem*) override { log.push_back("systemBefore"); }
    void visitSystemAfter(TimedAutomataSystem*) override { log.push_back("systemAfter"); }
    void visitVariable(variable_t& v) override { log.push_back("variable " + v.uid.getName()); }
    bool visitTemplateBefore(template_t& t) override
    {
        log.push_back("templateBefore " + t.uid.getName());
        // The return value decides whether the template's variables, states, edges and its
        // visitTemplateAfter call are visited.
        return t.uid.getName() != skip;
    }
    void visitTemplateAfter(template_t& t) override
    {
        log.push_back("templateAfter " + t.uid.getName());
    }
    void visitState(state_t& s) override
    {
        log.push_back("state " + s.uid.getName() + " " + std::to_string(s.nr));
    }
    void visitEdge(edge_t& e) override
    {
        log.push_back("edge " + std::to_string(e.nr) + " " + e.src->uid.getName() + "->" +
                      e.dst->uid.getName());
    }
    void visitInstance(instance_t& i) override { log.push_back("instance " + i.uid.getName()); }
    void visitProcess(instance_t& p) override { log.push_back("process " + p.uid.getName()); }
    void visitFunction(function_t& f) override { log.push_back("function " + f.uid.getName()); }
    void visitTypeDef(symbol_t s) override { log.push_back("typedef " + s.getName()); }
};

type_t prim(kind_t kind) { return type_t::createPrimitive(kind); }

std::string messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no exception)";
}

// int n = 2; clock c[2]; struct {int a;} s; typedef int T; void f() {}
// template P(int k) { clock x; A, B: edges A->B, B->A, A->A }
// Q = P(1); system Q, R where R = P with k free.
struct Model {
    TimedAutomataSystem system;
    template_t* P;
    instance_t* Q;
    instance_t* R;
    // Parameter symbol of P, kept so tests can compare frame entries and look up instance
    // mappings.
    symbol_t k;

    Model()
    {
        declarations_t& globals = system.getGlobals();
        system.addVariable(globals, prim(INT), "n", expression_t::createConstant(2));
        system.addVariable(
            globals,
            type_t::createArray(prim(CLOCK),
                                type_t::createRange(prim(INT), expression_t::createConstant(0),
                                                    expression_t::createConstant(1))),
            "c", expression_t());
        system.addVariable(globals, type_t::createRecord({prim(INT)}, {"a"}), "s", expression_t());
        globals.frame.addSymbol("T", type_t::createTypeDef("T", prim(INT)));
        function_t* f = nullptr;
        globals.addFunction(type_t::createFunction(prim(VOID_TYPE), {}, {}), "f", f);

        // Sub-frame of the globals so the template frame's parent is the global frame; addTemplate
        // is expected to keep k first.
        frame_t parameters = frame_t::createSubFrame(globals.frame);
        k = parameters.addSymbol("k", prim(INT));
        P = system.addTemplate("P", parameters);
        system.addVariable(*P, prim(CLOCK), "x", expression_t());
        state_t* A = P->addState("A", expression_t());
        state_t* B = P->addState("B", expression_t());
        // The last argument sets each edge's control flag: A->B true, B->A false, A->A true.
        P->addEdge(A->uid, B->uid, true);
        P->addEdge(B->uid, A->uid, false);
        P->addEdge(A->uid, A->uid, true);

        Q = system.addInstance("Q", P, frame_t::createSubFrame(globals.frame),
                               {expression_t::createConstant(1)});
        R = system.addInstance("R", P, frame_t::createSubFrame(globals.frame), {});
        // unbound counts parameters left open; 1 is expected to make R's process a process set.
        R->unbound = 1;  // R leaves k free
        system.addProcess(*Q);
        system.addProcess(*R);
    }
};
}

TEST(System, NewSystemHoldsOnlyTheGlobalClock)
{
    TimedAutomataSystem system;
    EXPECT_FALSE(system.hasErrors());
    EXPECT_FALSE(system.hasWarnings());
    EXPECT_FALSE(system.hasPriorityDeclaration());
    EXPECT_EQ(system.getDefaultChanPriority(), 0);
    frame_t globals = system.getGlobals().frame;
    ASSERT_EQ(globals.getSize(), 1u);
    // Every new system holds this one clock in its globals, with no initialiser and a variable_t
    // record as its data.
    EXPECT_EQ(globals[0].getName(), "t(0)");
    EXPECT_EQ(globals[0].getType().getKind(), CLOCK);
    EXPECT_FALSE(globals.hasParent());
    auto* clock = static_cast<variable_t*>(globals[0].getData());
    ASSERT_NE(clock, nullptr);
    EXPECT_TRUE(clock->expr.empty());

    RecordingVisitor visitor;
    system.accept(visitor);
    EXPECT_EQ(visitor.log,
              (std::vector<std::string>{"systemBefore", "variable t(0)", "systemAfter"}));
}

TEST(System, WalkOrder)
{
    Model m;
    RecordingVisitor visitor;
    m.system.accept(visitor);
    // Walk order: globals as variables, typedefs, then functions; then each template's contents;
    // then every instance, the template P itself included; then processes.
    EXPECT_EQ(visitor.log,
              (std::vector<std::string>{"systemBefore", "variable t(0)",    "variable n",
                                        "variable c",   "variable s",       "typedef T",
                                        "function f",   "templateBefore P", "variable x",
                                        "state A 0",    "state B 1",        "edge 0 A->B",
                                        "edge 1 B->A",  "edge 2 A->A",      "templateAfter P",
                                        "instance P",   "instance Q",       "instance R",
                                        "process Q",    "process R",        "systemAfter"}));

    RecordingVisitor skipping;
    skipping.skip = "P";
    m.system.accept(skipping);
    // Skipping P drops its contents and its templateAfter call, but P still appears as an
    // instance.
    EXPECT_EQ(skipping.log,
              (std::vector<std::string>{"systemBefore", "variable t(0)", "variable n", "variable c",
                                        "variable s", "typedef T", "function f", "templateBefore P",
                                        "instance P", "instance Q", "instance R", "process Q",
                                        "process R", "systemAfter"}));
}

TEST(System, TemplatesInstancesAndProcesses)
{
    Model m;
    template_t& P = *m.P;
    EXPECT_EQ(P.templ, &P);
    EXPECT_EQ(P.unbound, 1);
    // A template is its own instance: it points at itself, has one unbound parameter and no
    // arguments.
    EXPECT_EQ(P.arguments, 0);
    EXPECT_TRUE(P.frame.getParent() == m.system.getGlobals().frame);
    EXPECT_TRUE(P.frame[0] == m.k);  // parameters first
    EXPECT_EQ(P.uid.getType().toString(), "(instance k:(int))");
    EXPECT_EQ(P.uid.getData(), static_cast<instance_t*>(&P));

    instance_t& Q = *m.Q;
    EXPECT_EQ(Q.templ, &P);
    EXPECT_EQ(Q.arguments, 1);
    EXPECT_EQ(Q.unbound, 0);
    EXPECT_EQ(Q.uid.getType().toString(), "(instance)");
    ASSERT_EQ(Q.mapping.size(), 1u);
    // The mapping binds k to Q's argument 1 and holds one entry per bound parameter.
    EXPECT_EQ(Q.mapping[m.k].getValue(), 1);
    EXPECT_TRUE(Q.parameters[0] == m.k);  // the source's parameters follow its own

    auto& processes = m.system.getProcesses();
    ASSERT_EQ(processes.size(), 2u);
    instance_t& q = processes.front();
    instance_t& r = processes.back();
    // The process type lists parameters, then variables, then locations.
    EXPECT_EQ(q.uid.getType().toString(), "(process k:(int) x:(clock) A:(location) B:(location))");
    // R leaves k unbound, so its process type is PROCESSSET, not a plain process.
    EXPECT_EQ(r.uid.getType().getKind(), PROCESSSET);
    EXPECT_EQ(q.uid.getData(), &q);
    // The name now leads to the process symbol, the instance symbol stays.
    symbol_t found;
    ASSERT_TRUE(m.system.getGlobals().frame.resolve("Q", found));
    EXPECT_TRUE(found == q.uid);
    // addProcess adds a new process symbol under the name Q that hides the instance's symbol in
    // the global frame.
    EXPECT_FALSE(found == Q.uid);
}

TEST(System, InstanceWithMoreArgumentsThanParametersBindsOnlyTheParameters)
{
    Model m;
    instance_t* over =
        m.system.addInstance("O", m.P, frame_t::createSubFrame(m.system.getGlobals().frame),
                             {expression_t::createConstant(5), expression_t::createConstant(6)});
    EXPECT_EQ(over->arguments, 2);
    EXPECT_EQ(over->mapping.size(), 1u);
    // Binding stops at the last parameter: both arguments are counted, but only 5 is bound, to k;
    // 6 is ignored.
    EXPECT_EQ(over->mapping[m.k].getValue(), 5);
}

TEST(System, DuplicateNamesThrowAfterAdding)
{
    Model m;
    EXPECT_EQ(messageOf([&] { m.P->addState("A", expression_t()); }), "Duplicate definition of A");
    EXPECT_EQ(m.P->states.size(), 3u);
    // The duplicate A is appended as state number 2 before the exception is thrown.
    EXPECT_EQ(m.P->states.back().nr, 2);

    declarations_t& globals = m.system.getGlobals();
    EXPECT_EQ(messageOf([&] {
                  m.system.addVariable(globals, prim(INT), "n", expression_t::createConstant(9));
              }),
              "Duplicate definition of identifier n");
    // The duplicate n is stored first, so the last global is named n but has no initialiser, as
    // addVariable throws before setting it.
    EXPECT_TRUE(globals.variables.back().expr.empty());  // no initialiser after the exception
    EXPECT_EQ(globals.variables.back().uid.getName(), "n");

    // A local shadowing a global is no duplicate: only the frame itself counts.
    function_t* f = &globals.functions.front();
    frame_t block = frame_t::createSubFrame(globals.frame);
    variable_t* local =
        m.system.addVariableToFunction(f, block, prim(INT), "n", expression_t::createConstant(3));
    EXPECT_EQ(local->expr.getValue(), 3);
    EXPECT_EQ(f->variables.size(), 1u);
}

TEST(System, Priorities)
{
    TimedAutomataSystem system;
    system.setDefaultChanPriority(2);
    system.setDefaultChanPriority(0);
    EXPECT_TRUE(system.hasPriorityDeclaration());
    // The flag stays set after the default channel priority returns to 0, and unknown processes
    // have priority 0.
    EXPECT_EQ(system.getDefaultChanPriority(), 0);
    EXPECT_EQ(system.getProcPriority("P"), 0);

    TimedAutomataSystem other;
    other.addChanPriority(expression_t::createConstant(0), 0);
    other.setProcPriority("P", 0);
    // Zero priorities leave the flag unset, while the channel entry is still recorded.
    EXPECT_FALSE(other.hasPriorityDeclaration());
    other.setProcPriority("P", 3);
    other.setProcPriority("P", 4);
    // Later settings replace earlier ones: 4 replaces 3 for the same process.
    EXPECT_EQ(other.getProcPriority("P"), 4);
    EXPECT_TRUE(other.hasPriorityDeclaration());
    EXPECT_EQ(other.getChanPriorities().size(), 1u);
}

TEST(System, ErrorsAndWarningsCarryTheirEntries)
{
    TimedAutomataSystem system;
    // An error needs the position table, so with no entries addError throws and nothing is
    // recorded.
    EXPECT_EQ(messageOf([&] { system.addError(0, 1, "e"); }), "No positions have been added");
    EXPECT_FALSE(system.hasErrors());

    system.addPosition(0, 0, 1, "/nta/declaration");
    system.addPosition(12, 12, 2, "/nta/declaration");
    system.addPosition(40, 0, 1, "/nta/template[1]/declaration");
    system.addError(17, 20, "Return statement expected");
    system.addError(position_t(), "everywhere");
    system.addWarning(5, 45, "w");

    ASSERT_EQ(system.getErrors().size(), 2u);
    std::ostringstream out;
    out << system.getErrors()[0];
    EXPECT_EQ(
        out.str(),
        "Return statement expected in /nta/declaration at line 2 column 5 to line 2 column 8");
    const ZEVO::error_t& everywhere = system.getErrors()[1];
    EXPECT_EQ(everywhere.start.position, 0u);
    // A default position_t spans from 0 to the last entry's position, 40.
    EXPECT_EQ(everywhere.end.position, 40u);
    std::ostringstream w;
    w << system.getWarnings()[0];
    EXPECT_EQ(w.str(), "w in /nta/declaration at line 1 column 5 to line 1 column 5");
    // Offset 41 is past the last entry, so the last entry's path is returned.
    EXPECT_EQ(system.findPosition(41).path, "/nta/template[1]/declaration");
    system.clearWarnings();
    EXPECT_FALSE(system.hasWarnings());
}

TEST(System, EdgesRecordTheirLocations)
{
    Model m;
    auto it = m.P->edges.begin();
    EXPECT_EQ(it->src, &m.P->states.front());
    EXPECT_TRUE(it->control);
    EXPECT_TRUE(it->guard.empty() && it->assign.empty() && it->sync.empty());
    // A new edge has empty guard, assignment and sync expressions and an empty select frame; src
    // and dst point into the template's state list.
    EXPECT_EQ(it->select, frame_t());
    ++it;
    EXPECT_FALSE(it->control);
    EXPECT_EQ(it->dst, &m.P->states.front());
}

}  // namespace system_test
