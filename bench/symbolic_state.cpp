// The successor step's state work: take a state from the pool, copy a state
// into it (locations, values and zone, word by word), reset a clock, apply a
// guard constraint, delay, and give it back, for zones of 4, 11 and 21 clocks
// (the last one copies with the bulk copy). A second benchmark copies zones
// alone.
#include <benchmark/benchmark.h>

#include <string>

#include "states/location.h"
#include "states/process.h"
#include "states/registries.h"
#include "states/symbolic_state.h"
#include "states/system.h"
#include "states/variable_info.h"
#include "states/zone_block.h"

namespace {

constexpr uint32_t kProcesses = 4;

// A system of four one-location processes over the given clocks and 20
// integer variables.
base::Ref<System> makeSystem(uint32_t clocks)
{
    clearModelRegistries();
    for (uint32_t c = 0; c < clocks; ++c) {
        ClockInfo::add("c" + std::to_string(c));
    }
    for (int v = 0; v < 20; ++v) {
        VariableInfo::integers().add("v" + std::to_string(v), 0, 100, v);
    }
    base::Ref<System> system(new System(kProcesses));
    for (uint32_t p = 0; p < kProcesses; ++p) {
        base::Ref<Process> process(new Process(1, "P" + std::to_string(p)));
        system->addProcess(process);
        Location* location = system->addLocation(static_cast<int32_t>(p), 0, "l", false, false);
        process->setLocation(0, location);
        process->initial = location;
    }
    system->prepareProcesses();
    return system;
}

void successorStep(benchmark::State& run)
{
    const uint32_t clocks = static_cast<uint32_t>(run.range(0));
    base::Ref<System> system = makeSystem(clocks);
    SymbolicState* source = system->getInitialState();
    source->delay();
    const DbmConstraint guard{1, 0, dbmRawLe(1000000)};
    for (auto _ : run) {
        SymbolicState* next = source->clone();
        next->reset(clocks - 1, 0);
        benchmark::DoNotOptimize(next->constrain(&guard, 1));
        next->delay();
        next->release();
    }
    source->release();
}
BENCHMARK(successorStep)->Arg(4)->Arg(11)->Arg(21);

void zoneCopy(benchmark::State& run)
{
    const uint32_t clocks = static_cast<uint32_t>(run.range(0));
    ZoneBlock* from = ZoneBlock::create(clocks, true);
    ZoneBlock* to = ZoneBlock::create(clocks, false);
    for (auto _ : run) {
        to->copyBounds(from);
        benchmark::ClobberMemory();
    }
    ZoneBlock::destroy(from);
    ZoneBlock::destroy(to);
}
BENCHMARK(zoneCopy)->Arg(4)->Arg(11)->Arg(21);

}  // namespace
