// The insertion path of the state set alone: the successors that a
// breadth-first search of a generated model offers its passed/waiting list
// (Fischer's protocol and the CSMA/CD-like bus of the exploration benchmark,
// with the difference-constraint extrapolation) are recorded once, then fed
// in the same order to a new storage state set with the default
// representation (minimal-graph zones on 16-bit bounds). Each run reports
// the offered states, the states kept, the zone comparisons per offered
// state (entries of the same discrete part met in the scan) and, as the
// time per item, the cost of one insertion. Run from a Release build:
// build/bench/bench_insertion.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "../tests/exploration/generated_models.h"
#include "exploration/filter_registry.h"
#include "exploration/reachability.h"
#include "exploration/search_keys.h"
#include "states/registries.h"
#include "states/symbolic_state.h"
#include "states/system.h"
#include "storage/passedwaitinglist.h"
#include "storage/propertykeys.h"
#include "storage/stateorder.h"
#include "storage/stateset.h"

namespace {

using namespace clock_network;

// A breadth-first list that keeps a copy of every offered state.
class RecordingList : public SimplePassedWaitingList<void const*> {
public:
    RecordingList()
        : SimplePassedWaitingList<void const*>(createStorageStateSet(),
                                               createStateOrder<void const*>(0))
    {}
    bool receive(SuccessorPair* successor) override
    {
        SymbolicState* copy = successor->first->getSystem()->allocateState();
        copy->copyFrom(*successor->first);
        offered->push_back(copy);
        return SimplePassedWaitingList<void const*>::receive(successor);
    }

    static std::vector<SymbolicState*>* offered;
};
std::vector<SymbolicState*>* RecordingList::offered = nullptr;

PassedWaitingList* recordingList() { return new RecordingList(); }

class Discard : public pipeline::Sink<SymbolicState> {
public:
    bool receive(SymbolicState*) override { return true; }
};

// The storage state set, counting its zone comparisons.
class CountingSet : public StorageStateSet {
public:
    int compare(StateSetEntry* entry, SymbolicState* state) override
    {
        ++compared;
        return StorageStateSet::compare(entry, state);
    }
    int64_t compared = 0;
};

struct Stream {
    base::Ref<System> system;
    std::vector<SymbolicState*> states;
};

// The recorded successors of a model, made once per model and size.
Stream& stream(base::Ref<System> (*model)(int), int size)
{
    static std::map<std::pair<void*, int>, Stream> streams;
    Stream& s = streams[{reinterpret_cast<void*>(model), size}];
    if (s.system) return s;
    clearModelRegistries();
    hiddenClockIndex = -1;
    s.system = model(size);
    TCTLExpressionRef truth(new TCTLExpressionAdaptor(constant(1)));
    base::Ref<FilterConfiguration> registry(createFilterConfiguration());
    std::unique_ptr<ReachabilityFilter> search(createReachabilityFilter(*registry));
    Discard discard;
    search->connect(&discard);
    int32_t spaceOptimisation = 0;
    search->setProperty(SPACEOPT, &spaceOptimisation);
    search->setProperty(EXPRESSION, truth.get());
    search->setProperty(PWLISTFACTORY, reinterpret_cast<void*>(&recordingList));
    search->setProperty(SYSTEM, s.system.get());
    RecordingList::offered = &s.states;
    search->initialise();
    SymbolicState* initial = s.system->getInitialState();
    search->receive(initial);
    initial->release();
    RecordingList::offered = nullptr;
    return s;
}

void insertion(benchmark::State& run, base::Ref<System> (*model)(int))
{
    Stream& s = stream(model, int(run.range(0)));
    int64_t kept = 0;
    int64_t compared = 0;
    for (auto _ : run) {
        run.PauseTiming();
        CountingSet set;
        set.setProperty(SYSTEM, s.system.get());
        set.initialise();
        run.ResumeTiming();
        for (SymbolicState* state : s.states) {
            void const* key;
            set.insert(state, false, &key, false);
        }
        run.PauseTiming();
        kept = set.size();
        compared = set.compared;
        run.ResumeTiming();
    }
    const double offered = double(s.states.size());
    run.counters["offered"] = offered;
    run.counters["kept"] = double(kept);
    run.counters["compared/offered"] = double(compared) / offered;
    run.SetItemsProcessed(int64_t(run.iterations()) * int64_t(s.states.size()));
}

void BM_FischerInsertion(benchmark::State& run) { insertion(run, fischer); }
void BM_CsmaCdInsertion(benchmark::State& run) { insertion(run, csma); }

}  // namespace

BENCHMARK(BM_FischerInsertion)
    ->Arg(5)
    ->Arg(6)
    ->ArgName("processes")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsmaCdInsertion)
    ->Arg(5)
    ->Arg(6)
    ->ArgName("stations")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
