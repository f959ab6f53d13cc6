// The cost of showing where a counterexample without a loop ends. A CSMA/CD
// bus with n stations signals a collision only to the station that began
// first, which hears it while its clock is below sigma; so
// Bus.Collision --> Bus.Idle fails by a run that stays in Collision, where
// time stops. The trace is found once per n; each iteration then replays it
// from the initial state as a trace is replayed to be written: whole (the
// last state as the replay reaches it) and to its end (the last state
// narrowed to its dead valuations by the dead-end test). Run from a Release
// build: build/bench/bench_trace_end.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "checker/leadsto.h"
#include "checker/model_checker.h"
#include "checker/property_builder.h"
#include "checker/state_loan.h"
#include "checker/trace_replay.h"
#include "modellib/typecheck/parse_and_check.h"

namespace {

// For n = 3 this gives id_t = int[0,2] and the channel arrays begin[3] and cd[3]. The comparison
// signs inside labels are written as &lt; and &gt; because the text is XML.
std::string collisionBus(int n)
{
    const std::string last = std::to_string(n - 1);
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><nta><declaration>const int lambda = 808; "
           "const int sigma = 26; typedef int[0," +
           last + "] id_t; chan begin[" + std::to_string(n) + "], cd[" + std::to_string(n) +
           "], end, busy; id_t first;</declaration>"
           "<template><name>Bus</name><declaration>clock y;</declaration>"
           "<location id=\"i\"><name>Idle</name></location>"
           "<location id=\"a\"><name>Active</name></location>"
           "<location id=\"c\"><name>Collision</name>"
           "<label kind=\"invariant\">y &lt; sigma</label></location><init ref=\"i\"/>"
           "<transition><source ref=\"i\"/><target ref=\"a\"/>"
           "<label kind=\"select\">s : id_t</label>"
           "<label kind=\"synchronisation\">begin[s]?</label>"
           "<label kind=\"assignment\">first = s, y = 0</label></transition>"
           "<transition><source ref=\"a\"/><target ref=\"i\"/>"
           "<label kind=\"synchronisation\">end?</label>"
           "<label kind=\"assignment\">y = 0</label></transition>"
           "<transition><source ref=\"a\"/><target ref=\"a\"/>"
           "<label kind=\"guard\">y &gt;= sigma</label>"
           "<label kind=\"synchronisation\">busy!</label></transition>"
           "<transition><source ref=\"a\"/><target ref=\"c\"/>"
           "<label kind=\"select\">s : id_t</label><label kind=\"guard\">y &lt; sigma</label>"
           "<label kind=\"synchronisation\">begin[s]?</label>"
           "<label kind=\"assignment\">y = 0</label></transition>"
           "<transition><source ref=\"c\"/><target ref=\"i\"/>"
           "<label kind=\"guard\">y &lt; sigma</label>"
           "<label kind=\"synchronisation\">cd[first]!</label>"
           "<label kind=\"assignment\">y = 0</label></transition></template>"
           "<template><name>Station</name><parameter>const id_t id</parameter>"
           "<declaration>clock x;</declaration>"
           "<location id=\"w\"><name>Wait</name></location>"
           "<location id=\"s\"><name>Start</name>"
           "<label kind=\"invariant\">x &lt;= lambda</label></location>"
           "<location id=\"r\"><name>Retry</name>"
           "<label kind=\"invariant\">x &lt; 2 * sigma</label></location><init ref=\"w\"/>"
           "<transition><source ref=\"w\"/><target ref=\"s\"/>"
           "<label kind=\"synchronisation\">begin[id]!</label>"
           "<label kind=\"assignment\">x = 0</label></transition>"
           "<transition><source ref=\"w\"/><target ref=\"r\"/>"
           "<label kind=\"synchronisation\">busy?</label>"
           "<label kind=\"assignment\">x = 0</label></transition>"
           "<transition><source ref=\"s\"/><target ref=\"w\"/>"
           "<label kind=\"guard\">x == lambda</label>"
           "<label kind=\"synchronisation\">end!</label>"
           "<label kind=\"assignment\">x = 0</label></transition>"
           "<transition><source ref=\"s\"/><target ref=\"r\"/>"
           "<label kind=\"guard\">x &lt; sigma</label>"
           "<label kind=\"synchronisation\">cd[id]?</label>"
           "<label kind=\"assignment\">x = 0</label></transition>"
           "<transition><source ref=\"r\"/><target ref=\"s\"/>"
           "<label kind=\"guard\">x &lt; 2 * sigma</label>"
           "<label kind=\"synchronisation\">begin[id]!</label>"
           "<label kind=\"assignment\">x = 0</label></transition>"
           "<transition><source ref=\"r\"/><target ref=\"r\"/>"
           "<label kind=\"synchronisation\">busy?</label>"
           "<label kind=\"assignment\">x = 0</label></transition></template>"
           "<system>system Bus, Station;</system></nta>";
}

// A check request that keeps the trace.
class TraceJob : public AbstractJob {
public:
    // Keeps the property kind and expression taken from the property builder; the checker reads
    // them back through getType and getProperty.
    TraceJob(int kind, ZEVO::expression_t property) : kind(kind), property(property) {}
    // The only callback that keeps anything: it stores the prefix and loop of the counterexample,
    // and Counterexample reads them once check returns.
    void setTrace(TraceRef p, TraceRef l) override
    {
        prefix = p;
        loop = l;
    }
    void setStatus(int) override {}
    int getType() override { return kind; }
    ZEVO::expression_t getProperty() override { return property; }
    StatisticsCollector* getStatistics() override { return nullptr; }
    void progress() override {}
    // Throwing makes a checker error end the construction of the Counterexample rather than let
    // the benchmark time a half-built one.
    void error(const std::string& message) override { throw std::runtime_error(message); }

    int kind;
    ZEVO::expression_t property;
    TraceRef prefix;
    TraceRef loop;
};

// The model, its checker and the leads-to counterexample of one n; one at
// a time (a model checker's tables are process-wide).
struct Counterexample {
    // options.trace is set before the checker is made from these options. A parse failure or model
    // error throws.
    explicit Counterexample(int n)
    {
        options.trace = 1;
        if (ZEVO::parseXMLBuffer(collisionBus(n).c_str(), &model, true) != 0 || model.hasErrors())
            throw std::runtime_error("the model is refused");
        checker.reset(new ModelChecker(&model, &options));
        base::Ref<PropertyBuilder> builder = checker->createPropertyBuilder();
        // Only one property is parsed, so front() is its record.
        builder->parse("Bus.Collision --> Bus.Idle");
        const PropertyBuilder::PropertyRecord& record = builder->getProperties().front();
        job.reset(new TraceJob(record.kind, record.expression));
        checker->check(*job);
        if (!job->prefix) throw std::runtime_error("no counterexample");
        // A run without a loop is joined to a NullTrace, so the trace is always one concatenated
        // value.
        trace = concatTraces(job->prefix, job->loop ? job->loop : TraceRef(new NullTrace));
        // The formula is split into its two sides: the first is kept as entry, and the negation of
        // the second becomes phi. The run-end replay receives both, while the whole replay
        // receives neither.
        std::pair<TCTLExpressionRef, TCTLExpressionRef> sides =
            leadsToSides(checker->buildFormula(*job).get());
        entry = sides.first;
        phi = sides.second->negate();
    }

    // Members are destroyed in reverse order, so the checker goes before the model and options it
    // was built from.
    ServerOptions options;
    ZEVO::TimedAutomataSystem model;
    base::Ref<ModelChecker> checker;
    base::Ref<TraceJob> job;
    TraceRef trace;
    TCTLExpressionRef phi;
    TCTLExpressionRef entry;
};

Counterexample& counterexample(int n)
{
    // The Arg values are 2, 6 and 10, never 0, so the first call always builds. The old held
    // object is reset before the new one is constructed, so two checkers never exist at once.
    static std::unique_ptr<Counterexample> held;
    static int heldFor = 0;
    if (heldFor != n) {
        held.reset();
        held.reset(new Counterexample(n));
        heldFor = n;
    }
    return *held;
}

void BM_ReplayWhole(benchmark::State& state)
{
    // The counterexample is fetched before the timed loop, so finding the trace is never timed.
    // Running BM_ReplayToRunEnd after this one rebuilds it from n = 2 again.
    Counterexample& c = counterexample(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Each iteration replays from a fresh initial state, held by a loan that lasts until the
        // iteration ends.
        SymbolicState* initial = c.checker->getSystem()->getInitialState();
        StateLoan loan(initial);
        // An empty expression takes the place of phi, so the replay yields the last state as the
        // trace reaches it.
        PathRef last = concretiseTrace(c.checker->getRegistry(), initial, c.trace, TCTLExpressionRef());
        benchmark::DoNotOptimize(last.get());
    }
}

void BM_ReplayToRunEnd(benchmark::State& state)
{
    Counterexample& c = counterexample(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        SymbolicState* initial = c.checker->getSystem()->getInitialState();
        StateLoan loan(initial);
        // phi and entry narrow the last state to the valuations where the run cannot go on.
        PathRef last = concretiseRunEnd(c.checker->getRegistry(), initial, c.trace, c.phi, c.entry);
        benchmark::DoNotOptimize(last.get());
    }
}

// Both benchmarks use the same sizes and report microseconds per replay.
BENCHMARK(BM_ReplayWhole)->Arg(2)->Arg(6)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReplayToRunEnd)->Arg(2)->Arg(6)->Arg(10)->Unit(benchmark::kMicrosecond);

}  // namespace
