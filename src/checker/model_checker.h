// The verification driver the server keeps for the current model and the
// current option settings.
//
// A ModelChecker is made for one checked model (not owned: the server keeps
// it alive longer) and a copy of the option block. Construction performs the
// first build: the model is compiled, the CDD package is started with one
// level per pair of clocks, the filter registry is filled, and a
// reachability stage with its passed/waiting list is made and configured.
// Compilation errors of that build are added to the model's error list; the
// model checker then has no compiled system (getSystem answers null).
//
// Much of what a build makes is process-wide: the channel, clock and
// variable tables, the CDD package, the "#tau" index, the global cost
// function, the factory options (read by the two list factories, which take
// no arguments) and the current System. Only one model checker may have
// built products at a time; teardown empties all of them in a fixed order.
//
// Settings reach the stages only through setProperty with the property keys;
// publishSettings hands them over in one fixed order (a stage that makes its
// list on PWLISTFACTORY passes the keys that follow on to the new list).
#ifndef KELVOR_CHECKER_MODEL_CHECKER_H
#define KELVOR_CHECKER_MODEL_CHECKER_H

#include <cstdint>
#include <vector>

#include "base/object.h"
#include "checker/job.h"
#include "checker/server_options.h"
#include "checker/trace_replay.h"
#include "compiler/compiler.h"
#include "exploration/normalisation_info.h"
#include "exploration/reachability.h"
#include "exploration/tracestore.h"
#include "modellib/model/system.h"
#include "pipeline/connectable.h"
#include "pipeline/filterconfiguration.h"
#include "states/formula.h"
#include "states/symbolic_state.h"
#include "states/system.h"
#include "storage/passedlist.h"
#include "storage/passedwaitinglist.h"

class PropertyBuilder;
class StopSink;

class ModelChecker : public base::Object {
public:
    // Makes the model checker for the checked model and a copy of the
    // options, and performs the first build. CompileError and
    // CannotEvaluateExpression become errors of the model; other exceptions
    // (SystemException among them) pass to the caller, torn down.
    ModelChecker(ZEVO::TimedAutomataSystem* description, const ServerOptions* options);
    // teardown, then the trace store is released.
    ~ModelChecker() override;

    ModelChecker(const ModelChecker&) = delete;
    ModelChecker& operator=(const ModelChecker&) = delete;

    // The compiled System of the last build; null when there is none.
    base::Ref<System> getSystem() const { return system; }
    ZEVO::TimedAutomataSystem* getTimedAutomataSystem() const { return description; }
    const ServerOptions& getOptions() const { return options; }
    const FilterConfiguration& getRegistry() const { return registry; }
    ReachabilityFilter* getReachability() const { return reachability; }
    const NormalisationInfo& getBounds() const { return bounds; }
    bool getHasDifferenceConstraints() const { return hasDifferenceConstraints; }
    bool getAssignsNonZeroToClocks() const { return assignsNonZeroToClocks; }
    // The normalisation mode chosen by the last build (1 to 4).
    int32_t getNormalisationMode() const { return normalisationMode; }

    // Hands the settings to the stage, in the fixed key order: REUSE,
    // PWLISTFACTORY, PASSEDLISTFACTORY, SYSTEM, TRACESTORE, EXPRESSION_INFO,
    // SILENT, REUSE_KEYS, JOB, PRUNING, INFCOST, SUPCOST, PASSEDSIZE,
    // SPACEOPT, SCALARSET_INFO.
    void publishSettings(pipeline::Connectable& stage);

    // Releases the products of the last build and empties the process-wide
    // tables: reachability stage, compiler and system, current System, CDD
    // package, "#tau" index, channel, clock and variable tables, global cost
    // function. The trace store survives it.
    void teardown();

    // (Re)builds the compiled model and the pipeline for the property bounds
    // (a copy the caller no longer needs) and the LU flag. On any exception
    // the model checker is torn down and the exception passes on.
    void prepare(NormalisationInfo info, bool luFlag);

    // Forgets what the searches of the last build explored: the reachability
    // stage and its passed/waiting list go, and the next check builds again,
    // as a fresh model checker would. A check that fails (an expression that
    // cannot be evaluated, a limit of the engine, memory, a trace that cannot
    // be replayed) calls it: a search cut short leaves states taken from the
    // waiting list whose successors were never all made, and a later check
    // that replayed them would miss what lies behind them. The compiled model
    // stays for the simulation.
    void discardSearch();

private:
    // The build itself, after the reuse decision.
    void build(const NormalisationInfo& info, bool luFlag);
    // The registry entries that depend on the model and the options.
    void adjustRegistry();

    ZEVO::TimedAutomataSystem* description;
    base::Ref<Compiler> compiler;
    base::Ref<System> system;
    bool assignsNonZeroToClocks = false;
    bool hasDifferenceConstraints = false;
    // Some difference constraint has too many constants to split on each:
    // the search over-approximates, and a finding is undecided.
    bool omittedDifferences = false;
    bool lastLuFlag = true;
    // The LU flag in force: the one asked for, but never for a model with
    // priorities.
    bool luExtrapolation = true;
    ServerOptions options;
    CostFunction infCost = nullptr;
    CostFunction supCost = nullptr;
    CostFunction pruning = nullptr;
    CostFunction globalCost = nullptr;
    FilterConfiguration registry;
    ReachabilityFilter* reachability = nullptr;
    AbstractJob* job = nullptr;
    NormalisationInfo bounds;
    base::Ref<TraceStore> traceStore;
    int32_t normalisationMode = 0;
    // The trace kind the next build serves (the trace option, but 1 for the
    // liveness kinds under the fastest trace), and the one the last build
    // served.
    int32_t traceKind;
    int32_t builtTraceKind = -1;

    // Properties, pipeline assembly and runs
    // (the section below belongs to the property checks: check, checkAll,
    // buildFormula, run and the runs, replayTrace, createPropertyBuilder, the
    // reuse test of prepare and the registry entries for progress and
    // symmetry stages).
public:
    // Checks one property: its formula, the clock bounds the formula needs,
    // then the property run with those bounds. The verdict and the trace go
    // to the job. A build the options refuse (SystemException) sets the
    // status to undecided and refuses the job (AbstractJob::error).
    void check(AbstractJob& job);
    // Checks the jobs in list order; with the reuse option, the bounds of
    // all formulas are collected first so that one build serves them all.
    void checkAll(const std::vector<AbstractJob*>& jobs);
    // The formula of the job's property by its kind, compiled with the
    // compiler of the last build (a torn-down model checker builds again for
    // the model first): A[] and A<> the negation of their formula, E<> and
    // E[] the formula, --> an OrExpr of its two sides. Bug "Invalid property
    // type" for any other kind.
    TCTLExpressionRef buildFormula(AbstractJob& job);
    // A new property builder over the model.
    base::Ref<PropertyBuilder> createPropertyBuilder();
    // The property run with the bounds of the property (defined with the
    // runs).
    void run(const NormalisationInfo& info, AbstractJob& job);

    // What a run's sink found: found, and the trace-store indices of the
    // witness (first, second; -1 when none).
    struct RunResult {
        bool found;
        int32_t first;
        int32_t second;
    };
    // The concrete trace (its last step) replayed from the initial state
    // through the registry's delay and successor stages; null when the
    // replay fails. The formula is null for -->.
    base::Ref<Path> replayTrace(SymbolicState* initial, TraceRef trace, TCTLExpressionRef formula);

private:
    RunResult runReachability(TCTLExpressionRef formula);
    // The fastest trace: a search for any target first, then a search for
    // the fastest one bounded by the time of the first (when a trace is
    // wanted of it).
    RunResult runFastest(TCTLExpressionRef formula, bool wantTrace);
    // One search of the reachability stage from the initial state into the
    // sink (made on that stage).
    RunResult searchReachable(TCTLExpressionRef formula, StopSink& sink);
    // The least time at which the run to the trace-store entry reaches the
    // formula, replayed from the initial state; noMinimumCost when the
    // replay fails.
    int32_t elapsedTimeTo(int32_t index, TCTLExpressionRef formula);
    RunResult runLiveness(TCTLExpressionRef formula);
    RunResult runLeadsTo(TCTLExpressionRef formula);

    // The reuse test of prepare, with a compiled system: updates the
    // difference-constraint flag with the model's and the property's
    // constraints, frees the "#tau" upper bound of info for the fastest
    // trace, and answers whether the current build fits the property (a
    // build whose search was discarded fits none).
    bool keepBuild(NormalisationInfo& info, bool luFlag);
    // After a check's build was refused (and torn down): the build for the
    // model alone, so that simulation and later checks find a compiled
    // model again.
    void restoreModelBuild();
};

// The factory callbacks published as PASSEDLISTFACTORY and PWLISTFACTORY: a
// new, unconnected list (count 0) chosen by the factory options of the last
// build. Bug "Representation not supported" / "Order not supported" for
// values outside the ranges the lists know.
PassedList* createPassedList();
PassedWaitingList* createPassedWaitingList();

// Replaces the process-wide current System (the new reference is taken first).
void setCurrentSystem(base::Ref<System> system);
// The process-wide current System (null after teardown).
System* getCurrentSystem();
// The options of the model checker that built last.
const ServerOptions& getFactoryOptions();

// The environment flags, read once before main.
bool showGarbageCollection();
bool sweepLineDisabled();
bool symmetryDisabled();

// Costs for the shortest and fastest traces: the meta variable "#depth" (0
// when the model has none), and the least value of the clock "#tau".
int32_t depthCost(const SymbolicState& state);
int32_t elapsedTimeLowerBound(const SymbolicState& state);
int32_t elapsedTimeUpperBound(const SymbolicState& state);

#endif
