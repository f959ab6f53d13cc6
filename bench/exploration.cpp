// Whole searches of generated models: Fischer's mutual exclusion protocol
// with 5 to 8 processes and a CSMA/CD-like bus with 4 to 10 stations, built
// by hand (guards and updates as small run-time expressions), explored
// breadth-first to the end with the difference-constraint, local and LU
// extrapolations. Each run reports the states that reached the sink (new
// states), the states taken from the waiting list (explored; a new state
// that a later one covers is dropped unexplored), the states the
// passed/waiting list stores at the end, new states
// per second and the process's peak resident memory in kB. A second set
// runs the three extrapolation stages alone on random zones of 10 clocks
// with 6 difference constraints (zones per second, and the states the split
// stages handed on per zone). Run from a Release build:
// build/bench/bench_exploration.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdint>
#include <memory>
#include <random>

#include "../tests/exploration/generated_models.h"
#include "exploration/filter_registry.h"
#include "exploration/location_normalisation.h"
#include "exploration/normalisation.h"
#include "exploration/reachability.h"
#include "exploration/search_keys.h"
#include "exploration/successor.h"
#include "states/registries.h"
#include "states/symbolic_state.h"
#include "states/system.h"
#include "states/variable_info.h"
#include "storage/passedwaitinglist.h"
#include "storage/propertykeys.h"

namespace {

using namespace clock_network;

void clearTables()
{
    clearModelRegistries();
    hiddenClockIndex = -1;
}

PassedWaitingList* breadthFirstList() { return createSimplePassedWaitingList(0, 0); }

class Counter : public pipeline::Sink<SymbolicState> {
public:
    bool receive(SymbolicState*) override
    {
        ++count;
        return true;
    }
    int64_t count = 0;
};

// Counts the states taken from the waiting list (the progress stage's place,
// so the search runs with silent off).
int64_t explored = 0;
class ExploredCounter : public pipeline::AbstractFilter<SymbolicState, SymbolicState> {
public:
    bool receive(SymbolicState* state) override
    {
        ++explored;
        return sink->receive(state);
    }
};

pipeline::Connectable* makeExploredCounter() { return new ExploredCounter(); }

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

const char* normalisations[] = {NORMALISATION_FILTER, LOCAL_NORMALISATION_FILTER,
                                LU_LOCAL_NORMALISATION_FILTER};

void explore(benchmark::State& run, base::Ref<System> (*model)(int))
{
    clearTables();
    base::Ref<System> system = model(static_cast<int>(run.range(0)));
    const char* normalisation = normalisations[run.range(1)];
    TCTLExpressionRef truth(new TCTLExpressionAdaptor(constant(1)));
    int64_t found = 0;
    int stored = 0;
    for (auto _ : run) {
        base::Ref<FilterConfiguration> registry(createFilterConfiguration());
        registry->alias(NORMALISATION_FILTER, normalisation);
        registry->setFactory(PROGRESS_FILTER, makeExploredCounter);
        std::unique_ptr<ReachabilityFilter> search(createReachabilityFilter(*registry));
        Counter counter;
        search->connect(&counter);
        int32_t spaceOptimisation = 0;
        bool silent = false;
        search->setProperty(SPACEOPT, &spaceOptimisation);
        search->setProperty(SILENT, &silent);
        search->setProperty(EXPRESSION, truth.get());
        search->setProperty(PWLISTFACTORY, reinterpret_cast<void*>(&breadthFirstList));
        search->setProperty(SYSTEM, system.get());
        search->initialise();
        SymbolicState* initial = system->getInitialState();
        explored = 0;
        search->receive(initial);
        initial->release();
        found = counter.count;
        stored = search->getList()->size();
    }
    run.counters["new"] = static_cast<double>(found);
    run.counters["explored"] = static_cast<double>(explored);
    run.counters["stored"] = stored;
    run.counters["states/s"] = benchmark::Counter(static_cast<double>(found),
                                                  benchmark::Counter::kIsIterationInvariantRate);
    run.counters["peak kB"] = static_cast<double>(peakKilobytes());
    system.reset();
    clearTables();
}

// Gives every state back; counts them.
class Releaser : public pipeline::Sink<SuccessorPair> {
public:
    bool receive(SuccessorPair* pair) override
    {
        ++count;
        pair->first->release();
        return true;
    }
    int64_t count = 0;
};

// One process of 10 clocks: an invariant and guards with constants up to
// 40 on every clock and 6 difference constraints, all in one location.
base::Ref<System> boundedClocks()
{
    ClockInfo::add("t(0)");
    for (int i = 1; i <= 10; ++i) ClockInfo::add("x" + std::to_string(i));
    base::Ref<System> system(new System(1));
    std::vector<EdgeSpec> edges;
    for (int i = 1; i <= 10; ++i) {
        edges.push_back({0, 0, formula({lower(i, 4 * i), upper(i, 3 * i + 10)}), {}});
    }
    for (int i = 1; i <= 6; ++i) {
        edges.push_back({0, 0, formula({difference(i, i + 2, i, false)}), {}});
    }
    addProcess(*system, "P", {formula({upper(1, 40)})}, edges);
    system->prepareProcesses();
    return system;
}

void BM_Extrapolation(benchmark::State& run)
{
    clearTables();
    base::Ref<System> system = boundedClocks();
    const uint32_t dim = 11;
    std::mt19937 random(3);
    std::vector<std::vector<raw_t>> zones;
    for (int k = 0; k < 4096; ++k) {
        std::vector<raw_t> zone(dim * dim);
        dbmInit(zone.data(), dim);
        for (uint32_t c = 1; c < dim; ++c) {
            const int32_t low = static_cast<int32_t>(random() % 60);
            dbmConstrain(zone.data(), dim, 0, c, dbmRawLe(-low));
            dbmConstrain(zone.data(), dim, c, 0,
                         dbmRawLe(low + static_cast<int32_t>(random() % 30)));
        }
        zones.push_back(zone);
    }
    std::unique_ptr<SuccessorPairFilter> filter;
    switch (run.range(0)) {
    case 0: filter.reset(createNormalisationFilter()); break;
    case 1: filter.reset(createLocalNormalisationFilter()); break;
    default: filter.reset(createLULocalNormalisationFilter()); break;
    }
    Releaser releaser;
    filter->connect(&releaser);
    filter->setProperty(SYSTEM, system.get());
    filter->initialise();
    size_t next = 0;
    int64_t zonesIn = 0;
    for (auto _ : run) {
        SymbolicState* state = system->allocateState();
        state->setLocation(0, system->getProcess(0)->getLocation(0));
        std::copy(zones[next].begin(), zones[next].end(), state->getZone()->getMatrix());
        next = (next + 1) % zones.size();
        SuccessorPair pair(state, ConstEdgeArray());
        filter->receive(&pair);
        ++zonesIn;
    }
    run.counters["zones/s"] =
        benchmark::Counter(static_cast<double>(zonesIn), benchmark::Counter::kIsRate);
    run.counters["out per zone"] =
        static_cast<double>(releaser.count) / static_cast<double>(zonesIn);
    filter.reset();
    system.reset();
    clearTables();
}

BENCHMARK(BM_Extrapolation)->DenseRange(0, 2)->ArgName("extrapolation");

void BM_Fischer(benchmark::State& run) { explore(run, fischer); }
void BM_CsmaCd(benchmark::State& run) { explore(run, csma); }

// The global extrapolation keeps far more zones than the local and LU ones,
// so it runs only on the smaller sizes.
BENCHMARK(BM_Fischer)
    ->Args({5, 0})
    ->Args({6, 0})
    ->Args({5, 1})
    ->Args({6, 1})
    ->Args({6, 2})
    ->Args({7, 2})
    ->Args({8, 2})
    ->ArgNames({"processes", "extrapolation"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsmaCd)
    ->Args({4, 0})
    ->Args({6, 0})
    ->Args({4, 1})
    ->Args({6, 1})
    ->Args({6, 2})
    ->Args({8, 2})
    ->Args({10, 2})
    ->ArgNames({"stations", "extrapolation"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
