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
        case REACHABLE: result = runReachability(formula); break;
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
        // model; the run ends without a verdict.
        SourceSpan span = e.getSpan();
        description->addError(span.first, span.second, e.what());
        job.setStatus(UNDECIDED);
    } catch (...) {
        job.setStatus(UNDECIDED);
        throw;
    }
}

ModelChecker::RunResult ModelChecker::runReachability(TCTLExpressionRef formula)
{
    std::unique_ptr<StopSink> sink;
    switch (options.trace) {
    case 0:
    case 1: sink.reset(new StopSink(reachability, infCost)); break;
    case 2:
    case 3: sink.reset(new MinCostSink(reachability, infCost)); break;
    default: throw Bug("Cannot handle the requested trace type.");
    }

    SymbolicState* initial = system->getInitialState();
    StateLoan loan(initial);
    initial->setTraceIndex(traceStore ? traceStore->push(ConstEdgeArray(), -1) : -1);

    if (StatisticsCollector* statistics = job->getStatistics()) {
        reachability->setProperty(STATISTICS, statistics);
    }
    reachability->connect(sink.get());
    reachability->setProperty(EXPRESSION, formula.get());
    bool extrapolateLU = lastLuFlag && options.normalisationMode != 2;
    reachability->setProperty(EXTRAPOLATE_LU, &extrapolateLU);

    search(*reachability, initial);

    if (SymbolicState* found = sink->getState()) {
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
