// Clock difference diagrams on the deadlock computation's path: a zone minus
// a few guard zones, reduced after each subtraction, and a union cut back
// into disjoint zones.
#include "cdd/cdd.h"
#include "cdd/kernel.h"
#include "cdd/path.h"
#include "cdd/path_extraction.h"
#include "zones/dbm.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

namespace {

std::vector<int32_t> randomZone(std::mt19937& rng, uint32_t d, int32_t max, int constraints)
{
    for (;;) {
        std::vector<int32_t> z(d * d);
        dbmInit(z.data(), d);
        bool ok = true;
        for (int k = 0; k < constraints && ok; ++k) {
            uint32_t i = rng() % d, j = rng() % d;
            if (i == j) continue;
            int32_t c = int32_t(rng() % (2 * max + 1)) - max;
            ok = dbmConstrain(z.data(), d, i, j, dbmRaw(c, rng() % 2 == 0));
        }
        if (ok) return z;
    }
}

struct Started {
    explicit Started(uint32_t clocks)
    {
        cddInit(96, 40000, 10000);
        cddSetGcHook(nullptr);
        cddSetRehashHook(nullptr);
        cddAddClockLevels(clocks);
    }
    ~Started() { cddShutdown(); }
};

void BM_SubtractAndReduce(benchmark::State& state)
{
    const uint32_t d = uint32_t(state.range(0));
    Started package(d);
    std::mt19937 rng(1);
    std::vector<std::vector<int32_t>> zones;
    for (int k = 0; k < 256; ++k) zones.push_back(randomZone(rng, d, 10, int(d) + 2));
    std::size_t next = 0;
    for (auto _ : state) {
        CDDHandle part(cddFromZone(zones[next % 256].data(), d));
        for (int k = 1; k <= 4; ++k)
            part = cddReduce(
                cddApply(part, cddNot(cddFromZone(zones[(next + k) % 256].data(), d)), cddOpAnd));
        benchmark::DoNotOptimize(part.get());
        ++next;
    }
}
BENCHMARK(BM_SubtractAndReduce)->Arg(3)->Arg(5)->Arg(8);

void BM_ExtractZones(benchmark::State& state)
{
    const uint32_t d = uint32_t(state.range(0));
    Started package(d);
    std::mt19937 rng(4);
    std::vector<std::vector<int32_t>> zones;
    // The disjoint pieces of a union grow fast with its zone count: keep it small.
    for (int k = 0; k < 6; ++k) zones.push_back(randomZone(rng, d, 10, int(d) + 2));
    CDDHandle all(cddFalse);
    for (auto& z : zones) all = cddOr(all, cddFromZone(z.data(), d));
    all = cddReduce(all);
    std::vector<int32_t> out(d * d);
    std::size_t pieces = 0;
    for (auto _ : state) {
        pieces = 0;
        for (CDDHandle rest(all); rest != cddFalse; ++pieces)
            rest = cddReduce(cddExtractZone(rest, out.data(), d));
        benchmark::DoNotOptimize(pieces);
    }
    state.counters["pieces"] = double(pieces);  // a union of one piece would measure little
}
BENCHMARK(BM_ExtractZones)->Arg(3)->Arg(5);

// The deadlock test of a written state, as the server runs it: a zone over
// `clocks` clocks (the reference clock aside) with every clock in [0,10],
// and with `dense` every pair of clocks within 5 of each other (a zone whose
// minimal graph keeps every difference); `windows` transitions each enabled
// where 1 <= x - y <= 3 on a pair of clocks of their own, taken out of the
// zone one by one (the zone cut back to the window, so that the enabled part
// is as dense as the zone) with a reduction after each; then the part left
// (2^windows zones) cut into zones (what a cut leaves of a reduced diagram
// is reduced, as the server's deadlock test relies on). The last argument is the widest package
// whose walks copy their path matrices (0: always the log; 1000: always the
// copies). Counters: the seconds of each phase and the reduction steps.
void BM_CutDeadlockedPart(benchmark::State& state)
{
    const uint32_t d = uint32_t(state.range(0)) + 1, windows = uint32_t(state.range(1));
    const bool dense = state.range(2) != 0;
    Started package(d);
    const uint32_t copyWidth = cdd_detail::PathConstraints::copyWidth;
    cdd_detail::PathConstraints::copyWidth = uint32_t(state.range(3));
    std::vector<int32_t> zone(d * d, dense ? dbmRawLe(5) : dbmRawLe(10));
    for (uint32_t k = 0; k < d; ++k) {
        zone[k * d + k] = dbmLeZero;
        zone[k] = dbmLeZero;
        zone[k * d] = k == 0 ? dbmLeZero : dbmRawLe(10);
    }
    dbmClose(zone.data(), d);
    using Clock = std::chrono::steady_clock;
    double subtracting = 0, cutting = 0;
    uint64_t steps = 0, zones = 0;
    for (auto _ : state) {
        const uint64_t before = cdd_detail::pkg.reductionSteps;
        const auto start = Clock::now();
        CDDHandle part(cddFromZone(zone.data(), d));
        for (uint32_t w = 0; w < windows; ++w) {
            std::vector<int32_t> enabled(zone);
            dbmConstrain(enabled.data(), d, 2 * w + 1, 2 * w + 2, dbmRawLe(3));
            dbmConstrain(enabled.data(), d, 2 * w + 2, 2 * w + 1, dbmRawLe(-1));
            part = cddReduce(cddMinus(part, CDDHandle(cddFromZone(enabled.data(), d))));
        }
        const auto cut = Clock::now();
        std::vector<int32_t> out(d * d);
        zones = 0;
        while (part != cddFalse) {
            part = cddExtractPath(part, out.data(), d);
            zones += out[0] >= dbmLeZero;
        }
        subtracting += std::chrono::duration<double>(cut - start).count();
        cutting += std::chrono::duration<double>(Clock::now() - cut).count();
        steps = cdd_detail::pkg.reductionSteps - before;
        benchmark::DoNotOptimize(zones);
    }
    cdd_detail::PathConstraints::copyWidth = copyWidth;
    state.counters["zones"] = double(zones);
    state.counters["steps"] = double(steps);
    state.counters["subtract_s"] = benchmark::Counter(subtracting, benchmark::Counter::kAvgIterations);
    state.counters["cut_s"] = benchmark::Counter(cutting, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CutDeadlockedPart)
    ->ArgNames({"clocks", "windows", "dense", "copyWidth"})
    ->ArgsProduct({{15, 23, 31, 47, 63}, {6}, {1}, {0, 1000}})
    ->ArgsProduct({{31, 62, 126, 254}, {8}, {0}, {0, 1000}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
