// The running half of the model checker: one property check after its clock
// bounds are known, the search that suits the property kind, the verdict
// and the diagnostic trace handed to the job, and the replay of a trace into
// concrete states for the answer.
//
// Every formula is handed to the search in the form whose satisfying states
// end the search: E<> p and E[] p look for p, A[] p and A<> p for not p (a
// counterexample), p --> q for a p-state from which q can be avoided. So a
// finding answers "holds" for E<> and E[] and "does not hold" for the
// other kinds. Under-approximation (bit-state hashing) makes a search that
// found nothing inconclusive; over-approximation and inexact abstractions
// make a finding inconclusive and give no trace.
#include <algorithm>
#include <memory>

#include "checker/leadsto.h"
#include "checker/liveness.h"
#include "checker/model_checker.h"
#include "checker/property_builder.h"
#include "checker/sinks.h"
#include "checker/state_loan.h"
#include "exploration/search_keys.h"
#include "exploration/successor.h"
#include "states/errors.h"
#include "states/registries.h"
#include "states/symbolic_state.h"
#include "storage/propertykeys.h"

namespace {

// Runs one search from the initial state: initialise, receive, finish; the
// stage is finished also when the search raises.
void search(pipeline::Sink<SymbolicState>& stage, SymbolicState* initial)
{
    stage.initialise();
    try {
        stage.receive(initial);
    } catch (...) {
        stage.finish();
        throw;
    }
    stage.finish();
}

const char* const underApproximationRefusal =
    "Cannot use under-approximation for system with expressions over clock differences and "
    "non-zero assignments to clocks.";

}  // namespace

void ModelChecker::run(const NormalisationInfo& info, AbstractJob& job)
{
    try {
        this->job = &job;
        job.setStatus(RUNNING);

        int kind = job.getType();
        // A fastest lasso is not defined: the liveness kinds give the trace
        // they give under the trace option 1, without the elapsed-time clock
        // (which would make every zone of a loop where time passes new).
        const bool liveness = kind == POSSIBLY_ALWAYS || kind == EVENTUALLY || kind == LEADS_TO;
        traceKind = options.trace == 3 && liveness ? 1 : options.trace;
        bool luFlag = false;
        if (kind == ALWAYS || kind == REACHABLE) {
            luFlag = !containsDeadlock(job.getProperty());
        }
        prepare(info, luFlag);
        // Again: the build may have replaced the compiler.
        TCTLExpressionRef formula = buildFormula(job);

        bool underApproximation = options.representation == 2;
        bool inexact = (hasDifferenceConstraints && assignsNonZeroToClocks) ||
                       (options.normalisationMode == 3 && !lastLuFlag) ||
                       ((options.normalisationMode == 2 || options.normalisationMode == 3) &&
                        hasDifferenceConstraints);
        bool maybe = inexact || options.representation == 3 || omittedDifferences;
        if (underApproximation && inexact) {
            job.error(underApproximationRefusal);
            return;
        }

        RunResult result;
        switch (kind) {
        case ALWAYS:
        case REACHABLE:
            result = traceKind == 3 ? runFastest(formula, !maybe) : runReachability(formula);
            break;
        case POSSIBLY_ALWAYS:
        case EVENTUALLY: result = runLiveness(formula); break;
        case LEADS_TO:
            // runLeadsTo answers whether the property held.
            result = runLeadsTo(formula);
            result.found = !result.found;
            break;
        default: throw Bug("Unsupported property type.");
        }

        // 0 conclusive finding, 1 undecided, 2 conclusively nothing found;
        // turned round for the kinds whose formula describes a counterexample.
        int verdict;
        if (result.found) {
            verdict = maybe ? 1 : 0;
        } else {
            verdict = underApproximation ? 1 : 2;
        }
        if (kind == ALWAYS || kind == EVENTUALLY || kind == LEADS_TO) {
            verdict = 2 - verdict;
        }

        if (result.found && !maybe && options.trace != 0) {
            TraceRef loop = traceStore->createTrace(result.first, result.second);
            TraceRef prefix = traceStore->createTrace(result.first);
            job.setTrace(prefix, loop);
        }
        job.setStatus(verdict == 0 ? HOLDS : verdict == 1 ? UNDECIDED : DOES_NOT_HOLD);
    } catch (const SpannedError& e) {
        // A property that cannot be compiled or evaluated is an error of the
        // model; the run ends without a verdict. Whatever the run explored
        // goes with it (so for every failure below): the next check is
        // answered as if this one had not been asked.
        discardSearch();
        SourceSpan span = e.getSpan();
        description->addError(span.first, span.second, e.what());
        job.setStatus(UNDECIDED);
    } catch (const PieceLimitExceeded& e) {
        // A limit of the engine with no place in the model: the check is
        // answered with its message.
        discardSearch();
        job.setStatus(UNDECIDED);
        job.error(e.what());
    } catch (...) {
        discardSearch();
        job.setStatus(UNDECIDED);
        throw;
    }
}

ModelChecker::RunResult ModelChecker::runReachability(TCTLExpressionRef formula)
{
    std::unique_ptr<StopSink> sink;
    switch (traceKind) {
    case 0:
    case 1: sink.reset(new StopSink(reachability, infCost)); break;
    case 2:
    case 3: sink.reset(new MinCostSink(reachability, infCost)); break;
    default: throw Bug("Cannot handle the requested trace type.");
    }
    return searchReachable(formula, *sink);
}

namespace {

// Leaves the elapsed-time clock out of the extrapolation constants for as
// long as it lives: no location then compares the clock with anything, so
// the normalisation frees it and the zones are those of a search without
// it.
class ElapsedTimeLeftFree {
public:
    ElapsedTimeLeftFree(NormalisationInfo& bounds, size_t clock)
        : bounds(bounds), clock(clock), upper(bounds.maxUpperBounds.at(clock)),
          lower(bounds.maxLowerBounds.at(clock))
    {
        bounds.maxUpperBounds[clock] = NormalisationInfo::noClockConstant;
        bounds.maxLowerBounds[clock] = NormalisationInfo::noClockConstant;
    }
    ~ElapsedTimeLeftFree()
    {
        bounds.maxUpperBounds[clock] = upper;
        bounds.maxLowerBounds[clock] = lower;
    }
    ElapsedTimeLeftFree(const ElapsedTimeLeftFree&) = delete;
    ElapsedTimeLeftFree& operator=(const ElapsedTimeLeftFree&) = delete;

private:
    NormalisationInfo& bounds;
    size_t clock;
    int32_t upper;
    int32_t lower;
};

}  // namespace

ModelChecker::RunResult ModelChecker::runFastest(TCTLExpressionRef formula, bool wantTrace)
{
    // 1. Whether a target is reachable at all, by the search of a check
    // without trace: it ends on every model on which that check ends.
    RunResult some;
    {
        ElapsedTimeLeftFree leftFree(bounds, static_cast<size_t>(hiddenClockIndex));
        reachability->setProperty(EXPRESSION_INFO, &bounds);
        StopSink sink(reachability, nullptr);
        some = searchReachable(formula, sink);
    }
    if (!some.found || !wantTrace) {
        return some;
    }

    // 2. The run found takes some time; the fastest takes no more. Costs are
    // the least times of the states, a strict bound included (a target
    // reached only after time 3 costs 3), so every state that costs no more
    // than the run found is kept, and nothing else. With the clock's
    // lower bounds thus bounded the search is finite.
    const int32_t time = elapsedTimeTo(some.first, formula);
    const int32_t bound = time < noMinimumCost ? time + 1 : noMinimumCost;

    // 3. The fastest run, on a new list: the first search's states are no
    // measure of time.
    delete reachability;
    reachability = nullptr;
    reachability = createReachabilityFilter(registry);
    publishSettings(*reachability);
    MinCostSink sink(reachability, infCost, bound);
    RunResult fastest = searchReachable(formula, sink);
    // An under-approximation may lose the states of the fastest run; the
    // first run is a run all the same.
    return fastest.found ? fastest : some;
}

int32_t ModelChecker::elapsedTimeTo(int32_t index, TCTLExpressionRef formula)
{
    SymbolicState* initial = system->getInitialState();
    StateLoan loan(initial);
    base::Ref<Path> last = replayTrace(initial, traceStore->createTrace(index), formula);
    if (!last) {
        return noMinimumCost;
    }
    OwnedStateList pieces(last->state->clone());
    formula->restrict(pieces.get());
    int32_t least = noMinimumCost;
    for (SymbolicState* piece : pieces.get()) {
        least = std::min(least, elapsedTimeLowerBound(*piece));
    }
    return least;
}

ModelChecker::RunResult ModelChecker::searchReachable(TCTLExpressionRef formula, StopSink& sink)
{
    SymbolicState* initial = system->getInitialState();
    StateLoan loan(initial);
    initial->setTraceIndex(traceStore ? traceStore->push(ConstEdgeArray(), -1) : -1);

    if (StatisticsCollector* statistics = job->getStatistics()) {
        reachability->setProperty(STATISTICS, statistics);
    }
    reachability->connect(&sink);
    reachability->setProperty(EXPRESSION, formula.get());
    bool extrapolateLU = luExtrapolation && options.normalisationMode != 2;
    reachability->setProperty(EXTRAPOLATE_LU, &extrapolateLU);

    search(*reachability, initial);

    if (SymbolicState* found = sink.getState()) {
        return RunResult{true, found->getStateWord(), -1};
    }
    return RunResult{false, -1, -1};
}

namespace {

// What the TraceStopSink of a nested-search checker saw.
struct Report {
    bool found;
    int32_t first;
    int32_t second;
};

// The common run of the two nested-search checkers: a TraceStopSink on the
// checker's reports, the settings, and one search from the initial state.
template <class Checker>
Report runChecker(Checker& checker, ModelChecker& modelChecker, System& system,
                  TraceStore* traceStore, AbstractJob* job, TCTLExpression* formula)
{
    TraceStopSink sink(&checker);
    SymbolicState* initial = system.getInitialState();
    StateLoan loan(initial);
    initial->setTraceIndex(traceStore ? traceStore->push(ConstEdgeArray(), -1) : -1);

    if (StatisticsCollector* statistics = job->getStatistics()) {
        checker.setProperty(STATISTICS, statistics);
    }
    modelChecker.publishSettings(checker);
    checker.connect(&sink);
    checker.setProperty(EXPRESSION, formula);
    bool extrapolateLU = false;
    checker.setProperty(EXTRAPOLATE_LU, &extrapolateLU);

    search(checker, initial);
    return Report{sink.found, sink.first, sink.second};
}

}  // namespace

ModelChecker::RunResult ModelChecker::runLiveness(TCTLExpressionRef formula)
{
    std::unique_ptr<LivenessChecker> checker(createLivenessChecker(registry));
    Report report = runChecker(*checker, *this, *system, traceStore.get(), job, formula.get());
    return RunResult{report.found, report.first, report.second};
}

ModelChecker::RunResult ModelChecker::runLeadsTo(TCTLExpressionRef formula)
{
    std::unique_ptr<LeadsToChecker> checker(createLeadsToChecker(reachability, registry));
    Report report = runChecker(*checker, *this, *system, traceStore.get(), job, formula.get());
    return RunResult{!report.found, report.first, report.second};
}

base::Ref<Path> ModelChecker::replayTrace(SymbolicState* initial, TraceRef trace,
                                          TCTLExpressionRef formula)
{
    return concretiseTrace(registry, initial, trace, formula);
}
