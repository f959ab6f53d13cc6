#include "checker/trace_replay.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "cdd/path_extraction.h"
#include "checker/delay_filters.h"
#include "checker/detectors.h"
#include "checker/dfs_stack.h"
#include "exploration/filter_registry.h"
#include "exploration/successor_relation.h"
#include "pipeline/adapter.h"
#include "pipeline/collection.h"
#include "states/edge.h"
#include "states/errors.h"
#include "states/registries.h"
#include "states/symbolic_state.h"
#include "states/system.h"
#include "states/variable_info.h"
#include "storage/propertykeys.h"
#include "zones/dbm.h"

namespace {

using PairFilter = pipeline::Filter<SuccessorPair, SuccessorPair>;

// The largest constant every clock is bounded with in a replayed zone (0 for
// the reference clock): the range the zone operations compute with safely.
const int32_t* clockRangeBounds()
{
    static const std::array<int32_t, ZoneBlock::maxDimension> bounds = [] {
        std::array<int32_t, ZoneBlock::maxDimension> all{};
        all.fill(dbmMaxSafeConstant);
        all[0] = 0;
        return all;
    }();
    return bounds.data();
}

// Keeps a replayed zone within the clock range. The search keeps its zones
// there by extrapolation; a replay follows exact zones, whose bounds on a
// clock that is never reset pass the range after enough steps, and whose
// sums in the next step would then wrap. Beyond the range an upper bound is
// dropped and a lower bound becomes the strict one at the range's edge: the
// zone only grows, so it still holds every valuation of the run.
void boundToClockRange(SymbolicState* state)
{
    ZoneBlock* zone = state->getZone();
    dbmExtrapolateMax(zone->getMatrix(), zone->getDimension(), clockRangeBounds());
}

// The last stage of a replay: every pair that passes the successor and delay
// stages becomes a step after the step at the front of the list (the one
// being extended), at the back of the list.
struct Append {
    std::list<PathRef>* out;

    bool operator()(SuccessorPair* pair) const
    {
        // The state goes back to its pool unless its step is made.
        OwnedState state(pair->first);
        boundToClockRange(state.get());
        PathRef step(new Path(out->front(), pair->second, state.get()));
        state.handOn();  // the step owns it now
        out->push_back(std::move(step));
        return true;
    }
};

// Between the selection and the successor stage of a replay: only the
// transition of the trace's step goes on (as often as the selection hands
// it on: the priorities may cut its zone into pieces).
class TransitionStep : public SuccessorPairFilter {
public:
    bool receive(SuccessorPair* pair) override
    {
        if (!ConstEdgeArray::equals(pair->second, wanted)) {
            pair->first->release();
            return false;
        }
        return sink->receive(pair);
    }

    ConstEdgeArray wanted = emptyEdgeArray;
};

// The successor relation of a replay, made in the collection: a state handed
// to its transitions yields, at successors, its successors under the wanted
// transition only, undelayed. Bug when a stage of the relation is missing.
struct ReplayRelation {
    ReplayRelation(pipeline::ConnectableCollection& stages, const FilterConfiguration& filters,
                   System* system)
        : relation(stages, &filters)
    {
        step = new TransitionStep();
        stages.add(step);
        successors = relation.wire(system, step);
        if (relation.getSuccessors() == nullptr || successors == nullptr ||
            relation.getSelection() == nullptr) {
            throw Bug("Trace replay needs a delay and a successor stage");
        }
    }

    pipeline::Sink<SymbolicState>* transitions() const { return relation.getTransitions(); }

    SuccessorRelation relation;
    TransitionStep* step;
    pipeline::Generator<SuccessorPair>* successors;
};

// Where a run that stays for ever in the last state of a replay ends: the
// successors of the step before under the last transition (or the initial
// state) let time pass only while φ holds, as the liveness search lets it,
// and of the first of those pieces its first zone of dead valuations inside
// φ (no transition is ever possible from them, no delay leaves φ: the
// dead-end test of the search), else the piece itself when time passes in it
// without bound. The zones are the replay's exact ones, the pieces those the
// search found before its extrapolation.
class RunEnd {
public:
    RunEnd(const FilterConfiguration& filters, System* system, const TCTLExpressionRef& phi)
        : relation(stages, filters, system)
    {
        delay = phi->isConvex()
                    ? static_cast<SuccessorPairFilter*>(createConvexDelayFilter())
                    : static_cast<SuccessorPairFilter*>(createRestrictedDelayFilter());
        stages.add(delay);
        detector = createDeadlockDetector();
        stages.add(detector);
        auto* ends = pipeline::makeFunctionSink<SuccessorPair>(
            pipeline::boundMember(this, &RunEnd::test));
        stages.add(ends);
        stages.setProperty(SYSTEM, system);
        delay->setProperty(EXPRESSION, phi.get());
        detector->setProperty(EXPRESSION, phi.get());
        stages.initialise();
        relation.successors->connect(static_cast<pipeline::Sink<SuccessorPair>*>(delay));
        delay->connect(ends);
    }
    ~RunEnd()
    {
        if (found != nullptr) found->release();
        stages.finish();
    }
    RunEnd(const RunEnd&) = delete;
    RunEnd& operator=(const RunEnd&) = delete;

    // The end in the last step of a replay from start, the caller's from
    // then on; null when the step's state has none. entry (or null): the
    // formula a run of φ starts from in the step's own state (the left side
    // of a leads-to property, to which the search restricts the states it
    // hands its inner search). Such a start is tried first: the states
    // before the last are whole, so a run of φ from the step before need
    // not have passed entry.
    SymbolicState* find(const Path& last, SymbolicState* start, TCTLExpression* entry)
    {
        if (entry != nullptr) {
            OwnedStateList owned(last.state->clone());
            StateList& pieces = owned.get();
            entry->restrict(pieces);
            while (!pieces.empty() && found == nullptr) {
                SuccessorPair piece(pieces.front(), last.edges);
                pieces.pop_front();  // the delay stage owns it now
                delay->receive(&piece);
            }
        }
        if (found == nullptr && last.previous) {
            relation.step->wanted = last.edges;
            relation.transitions()->receive(last.previous->state->clone());
        } else if (found == nullptr) {
            SuccessorPair first(start->clone(), emptyEdgeArray);
            delay->receive(&first);
        }
        SymbolicState* end = found;
        found = nullptr;
        return end;
    }

private:
    // Each piece of φ: kept as the end, narrowed, when it has one.
    bool test(SuccessorPair* pair)
    {
        OwnedState piece(pair->first);
        if (found != nullptr) return true;
        boundToClockRange(piece.get());
        CDDHandle dead = detector->deadValuations(piece.get());
        if (dead.get() != cddFalse) {
            found = firstZone(piece.get(), dead);
        } else if (timeMayPass(piece.get()) && piece->isUnbounded()) {
            found = piece.handOn();  // the end now
        }
        return true;
    }

    // A copy of the state's discrete part with the first zone of the
    // diagram (inside the state's zone); null when its paths hold no
    // valuation. The diagram is reduced once: what a cut leaves of a reduced
    // diagram is reduced (cddExtractPath).
    static SymbolicState* firstZone(SymbolicState* state, CDDHandle part)
    {
        OwnedState piece(state->cloneDiscrete());
        ZoneBlock* zone = piece->getZone();
        part = CDDHandle(cddReduce(part));
        while (part.get() != cddFalse) {
            part = CDDHandle(cddExtractPath(part, zone->getMatrix(), zone->getDimension()));
            if (zone->getMatrix()[0] >= 0) return piece.handOn();
        }
        return nullptr;
    }

    pipeline::ConnectableCollection stages;
    ReplayRelation relation;
    SuccessorPairFilter* delay;
    DeadlockDetector* detector;
    SymbolicState* found = nullptr;
};

// Of the last steps of a replay: without a formula the first, with one the
// first whose state meets the formula somewhere; null when there is none.
PathRef firstMeeting(const std::list<PathRef>& steps, const TCTLExpressionRef& formula)
{
    if (steps.empty() || !formula) {
        return steps.empty() ? PathRef() : steps.front();
    }
    for (const PathRef& step : steps) {
        OwnedStateList one(step->state->clone());
        formula->restrict(one.get());
        if (!one.get().empty()) {
            return step;
        }
    }
    return PathRef();
}

// A state may wait unless a process is in an urgent or committed location
// or an urgent synchronisation is enabled.
bool mayWait(SymbolicState& state)
{
    return !state.inUrgentOrCommittedLocation() && !state.hasEnabledUrgentEdge();
}

// How far the valuation can be moved back in time before some clock reaches
// its lower bound in the step's zone, keeping half a unit away from a
// strict lower bound; 0 when the state may not wait.
double entryDelay(const Path& step, const ClockValuation& valuation)
{
    if (!mayWait(*step.state)) {
        return 0.0;
    }
    const ZoneBlock* zone = step.state->getZone();
    double least = std::numeric_limits<double>::infinity();
    for (uint32_t j = 1; j < valuation.size() && j < zone->getDimension(); ++j) {
        const raw_t r = zone->get(0, j);
        const double lower = -static_cast<double>(r >> 1);
        const double margin = (r & 1) == 0 ? 0.5 : 0.0;
        least = std::min(least, static_cast<double>(valuation[j]) - lower - margin);
    }
    return least == std::numeric_limits<double>::infinity() ? 0.0 : least;
}

}  // namespace

void ClockValuation::delay(float d)
{
    if (d == 0.0f) {
        return;
    }
    for (size_t i = 1; i < values.size(); ++i) {
        values[i] += d;
    }
}

Path::Path(PathRef previous, ConstEdgeArray edges, SymbolicState* state)
    : previous(std::move(previous)), edges(edges), state(state)
{}

Path::~Path()
{
    state->release();
    // Each step held only by the one after it is taken apart here, after
    // its own link was moved out, so no destructor nests in another.
    PathRef chain = std::move(previous);
    while (chain && chain->getCount() == 1) {
        PathRef before = std::move(chain->previous);
        chain = std::move(before);
    }
}

Path* Path::linkBackward(Path* last)
{
    Path* step = last;
    while (step->previous) {
        Path* before = step->previous.get();
        before->next = step;
        step = before;
    }
    return step;
}

void Path::refineBackward(Path* last)
{
    for (Path* step = last; step->previous; step = step->previous.get()) {
        Path* before = step->previous.get();
        ZoneBlock* zone = step->state->getZone()->clone();
        if (before->state->getSystem()->constrainToTransition(before->state, step->edges, zone)) {
            if (mayWait(*before->state)) {
                dbmDelayPast(zone->getMatrix(), zone->getDimension(), 1);
            }
            before->state->getZone()->intersect(zone);
        } else {
            // No valuation of the earlier state leads into this zone.
            before->state->getZone()->getMatrix()[0] = dbmLtZero;
        }
        ZoneBlock::destroy(zone);
    }
}

void Path::computeDelays(Path* last, ClockValuation& valuation)
{
    const uint32_t clocks = valuation.size();
    if (clocks <= 1) {
        return;
    }
    double d = entryDelay(*last, valuation);
    last->delay = d;
    valuation.delay(static_cast<float>(-d));
    std::vector<uint8_t> flags(clocks, 0);
    for (Path* step = last; step->previous; step = step->previous.get()) {
        Path* before = step->previous.get();
        std::fill(flags.begin(), flags.end(), 0);
        int32_t resets = 0;
        {
            ResetRecorder recorder(before->state, flags, resets);
            for (size_t k = 0; step->edges[k] != nullptr; ++k) {
                step->edges[k]->applyUpdate(&recorder);
            }
        }
        if (resets > 0) {
            ZoneBlock* guarded = before->state->getZone()->clone();
            ProxyState proxy(before->state, guarded);
            for (size_t k = 0; step->edges[k] != nullptr; ++k) {
                step->edges[k]->applyGuard(&proxy);
            }
            guarded->chooseClockValues(valuation.data(), flags.data());
            ZoneBlock::destroy(guarded);
        }
        d = entryDelay(*before, valuation);
        before->delay = d;
        valuation.delay(static_cast<float>(-d));
    }
}

bool ProxyState::constrain(const DbmConstraint* constraints, uint32_t n)
{
    raw_t* matrix = zone->getMatrix();
    const uint32_t dim = zone->getDimension();
    if (n == 1) {
        return dbmConstrain(matrix, dim, constraints[0].i, constraints[0].j, constraints[0].bound);
    }
    return dbmConstrainArray(matrix, dim, constraints, n);
}

void ProxyState::reset(uint32_t clock, int32_t value)
{
    dbmUpdateValue(zone->getMatrix(), zone->getDimension(), clock, value);
}

ResetRecorder::ResetRecorder(PublicState* state, std::vector<uint8_t>& flags, int32_t& count)
    : flags(flags), count(count), state(state)
{
    size_t integerCount = VariableInfo::integers().size();
    size_t metaCount = VariableInfo::metas().size();
    if (SymbolicState* symbolic = state->getSymbolicState()) {
        integerCount = symbolic->getIntegerVector()->size();
        metaCount = symbolic->getMetaVector()->size();
    }
    const int32_t* values = state->getIntegers();
    integers.assign(values, values + integerCount);
    const int32_t* metaValues = state->getMetas();
    metas.assign(metaValues, metaValues + metaCount);
    // Never a null data pointer, even without variables.
    integers.reserve(1);
    metas.reserve(1);
}

void ResetRecorder::reset(uint32_t clock, int32_t /*value*/)
{
    if (clock < flags.size() && flags[clock] == 0) {
        flags[clock] = 1;
        ++count;
    }
}

void replayTraceSteps(const FilterConfiguration& filters, SymbolicState* start, TraceRef trace,
                      std::list<PathRef>& out)
{
    pipeline::ConnectableCollection stages;
    System* system = start->getSystem();
    ReplayRelation relation(stages, filters, system);
    PairFilter* delay = filters.createAs<PairFilter>(DELAY_FILTER);
    if (delay == nullptr) {
        throw Bug("Trace replay needs a delay and a successor stage");
    }
    stages.add(delay);
    auto* adapter = pipeline::makeFunctionSink<SuccessorPair>(Append{&out});
    stages.add(adapter);

    stages.setProperty(SYSTEM, system);
    stages.initialise();
    relation.successors->connect(static_cast<pipeline::Sink<SuccessorPair>*>(delay));
    delay->connect(static_cast<pipeline::Sink<SuccessorPair>*>(adapter));

    out.push_back(PathRef());
    SuccessorPair first(start->clone(), emptyEdgeArray);
    delay->receive(&first);

    // A missing trace replays as the empty one.
    if (trace) {
        trace->rewind();
    }
    while (trace && !trace->atEnd()) {
        out.pop_front();
        out.push_back(PathRef());
        relation.step->wanted = trace->current();
        while (out.front()) {
            relation.transitions()->receive(out.front()->state->clone());
            out.pop_front();
        }
        trace->advance();
    }
    out.pop_front();
    stages.finish();
}

PathRef concretiseTrace(const FilterConfiguration& filters, SymbolicState* start, TraceRef trace,
                        TCTLExpressionRef formula)
{
    std::list<PathRef> steps;
    replayTraceSteps(filters, start, trace, steps);
    return firstMeeting(steps, formula);
}

PathRef concretiseRunEnd(const FilterConfiguration& filters, SymbolicState* start, TraceRef trace,
                         TCTLExpressionRef phi, TCTLExpressionRef entry)
{
    std::list<PathRef> steps;
    replayTraceSteps(filters, start, trace, steps);
    if (!steps.empty()) {
        RunEnd end(filters, start->getSystem(), phi);
        for (const PathRef& step : steps) {
            OwnedState state(end.find(*step, start, entry.get()));
            if (!state) continue;
            PathRef last(new Path(step->previous, step->edges, state.get()));
            state.handOn();  // the step owns it now
            return last;
        }
    }
    // No end found in the exact zones: the replayed state as it is.
    return firstMeeting(steps, entry ? TCTLExpressionRef() : phi);
}
