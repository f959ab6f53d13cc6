// Encoded zones: encoding, decoding and comparing a live zone against an
// encoded one, for 5, 10 and 20 clocks (dimension clocks + 1), in the full
// and the minimal-graph forms, with 16-bit bounds allowed as the stores do.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "base/allocator.h"
#include "zones/dbm.h"
#include "zones/encoded.h"

namespace {

// A closed zone with a few bounds and diagonal constraints, as a search makes them.
std::vector<raw_t> sampleZone(uint32_t dim, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<raw_t> m(std::size_t(dim) * dim);
    dbmInit(m.data(), dim);
    for (uint32_t t = 0; t < 3 * dim; ++t) {
        uint32_t i = rng() % dim, j = rng() % dim;
        if (i == j) continue;
        int32_t c = int32_t(rng() % 200) - 50;
        if (i == 0) c = -int32_t(rng() % 50);
        std::vector<raw_t> copy = m;
        if (dbmConstrain(copy.data(), dim, i, j, dbmRawLe(c))) m = copy;
    }
    return m;
}

struct Encoded {
    std::vector<raw_t> zone;
    uint32_t* block;
    uint32_t words;
    Encoded(uint32_t dim, bool minimal)
        : zone(sampleZone(dim, 42)),
          block(dbmEncode(zone.data(), dim, minimal, true, heapAllocatorDescriptor.data,
                          heapAllocatorDescriptor.allocate, heapAllocatorDescriptor.free, 0)),
          words(dbmEncodedSize(block))
    {}
    ~Encoded() { heapAllocatorDescriptor.free(block, words, heapAllocatorDescriptor.data); }
};

void encode(benchmark::State& state, bool minimal)
{
    uint32_t dim = uint32_t(state.range(0)) + 1;
    std::vector<raw_t> zone = sampleZone(dim, 42);
    // A bump allocator over a buffer: the benchmark measures the encoder.
    static std::vector<uint32_t> buffer(1 << 16);
    auto allocate = [](uint32_t, void*) -> uint32_t* { return buffer.data(); };
    auto release = [](uint32_t*, uint32_t, void*) {};
    for (auto _ : state) {
        uint32_t* block = dbmEncode(zone.data(), dim, minimal, true, nullptr, allocate, release, 0);
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
    }
}

void decode(benchmark::State& state, bool minimal)
{
    uint32_t dim = uint32_t(state.range(0)) + 1;
    Encoded e(dim, minimal);
    std::vector<raw_t> out(std::size_t(dim) * dim);
    for (auto _ : state) {
        benchmark::DoNotOptimize(dbmDecode(out.data(), e.block));
        benchmark::ClobberMemory();
    }
    state.counters["words"] = e.words;
}

// The live zone is the stored one with one bound tightened: included, not equal.
void relation(benchmark::State& state, bool minimal, bool exact)
{
    uint32_t dim = uint32_t(state.range(0)) + 1;
    Encoded e(dim, minimal);
    std::vector<raw_t> live = e.zone;
    for (uint32_t i = 1; i < dim; ++i) {
        if (live[i * dim] != dbmInfinity) {
            std::vector<raw_t> copy = live;
            if (dbmConstrain(copy.data(), dim, i, 0, live[i * dim] - 2)) live = copy;
            break;
        }
    }
    std::vector<raw_t> scratch(std::size_t(dim) * dim);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            dbmRelationEncoded(live.data(), dim, e.block, exact ? scratch.data() : nullptr));
    }
}

void equals(benchmark::State& state, bool minimal)
{
    uint32_t dim = uint32_t(state.range(0)) + 1;
    Encoded e(dim, minimal);
    for (auto _ : state) benchmark::DoNotOptimize(dbmEqualsEncoded(e.zone.data(), dim, e.block));
}

}  // namespace

BENCHMARK_CAPTURE(encode, full, false)->Arg(5)->Arg(10)->Arg(20);
BENCHMARK_CAPTURE(encode, minimal, true)->Arg(5)->Arg(10)->Arg(20);
BENCHMARK_CAPTURE(decode, full, false)->Arg(5)->Arg(10)->Arg(20);
BENCHMARK_CAPTURE(decode, minimal, true)->Arg(5)->Arg(10)->Arg(20);
BENCHMARK_CAPTURE(relation, full_inclusion, false, false)->Arg(5)->Arg(10)->Arg(20);
BENCHMARK_CAPTURE(relation, full_exact, false, true)->Arg(5)->Arg(10)->Arg(20);
BENCHMARK_CAPTURE(relation, minimal_inclusion, true, false)->Arg(5)->Arg(10)->Arg(20);
BENCHMARK_CAPTURE(relation, minimal_exact, true, true)->Arg(5)->Arg(10)->Arg(20);
BENCHMARK_CAPTURE(equals, full, false)->Arg(5)->Arg(10)->Arg(20);
BENCHMARK_CAPTURE(equals, minimal, true)->Arg(5)->Arg(10)->Arg(20);
