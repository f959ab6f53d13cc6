// Clock difference diagrams on the deadlock computation's path: a zone minus
// a few guard zones, reduced after each subtraction, and a union cut back
// into disjoint zones.
#include "cdd/cdd.h"
#include "zones/dbm.h"

#include <benchmark/benchmark.h>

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

}  // namespace
