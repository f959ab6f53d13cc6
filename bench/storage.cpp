// State stores: interning and looking up a million discrete vectors and a
// million zones of 10 clocks, in every kind of store, and a state set fed a
// million successor states of a generated network of 10 processes and 10
// clocks. Each run reports the
// bytes one stored vector or zone costs (records or nodes from the
// allocator plus the bucket heads, divided by the distinct count; the
// handle word a state set keeps per vector is not included); the state set
// reports the bytes of its entries, table and stores per state it keeps. Run from a
// Release build: build/bench/bench_storage.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/allocator.h"
#include "base/words.h"
#include "states/location.h"
#include "states/process.h"
#include "states/registries.h"
#include "states/symbolic_state.h"
#include "states/system.h"
#include "states/variable_info.h"
#include "storage/discretestorage.h"
#include "storage/propertykeys.h"
#include "storage/stateset.h"
#include "storage/zonestorage.h"
#include "zones/dbm.h"

namespace {

constexpr uint32_t kVectors = 1000000;
constexpr uint32_t kZones = 1000000;
constexpr uint32_t kClocks = 10;
constexpr uint32_t kDim = kClocks + 1;

uint64_t splitmix(uint64_t& x)
{
    uint64_t z = (x += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// ---- Discrete vectors -----------------------------------------------------------

// Three sets of a million vectors, as a state set meets them:
//   0 mixed variables: 16 values: 6 flags and small enumerations, 4
//     counters below 40, an id array of 4 entries of -1 or a small id, and
//     2 wide counters (below 1000 and 5000);
//   1 small variables: the same without the wide counters (all below 40);
//   2 locations: one location per process of 10, each below 12 (unsigned).
enum DataSet { kMixed = 0, kSmall = 1, kLocations = 2 };

struct DiscreteData {
    uint32_t width;
    std::vector<uint32_t> words;
    std::vector<uint32_t> hashes;

    explicit DiscreteData(DataSet set) : width(set == kLocations ? 10 : set == kSmall ? 14 : 16)
    {
        words.resize(std::size_t(kVectors) * width);
        hashes.resize(kVectors);
        uint64_t seed = 7 + set;
        for (uint32_t v = 0; v < kVectors; ++v) {
            uint32_t* w = &words[std::size_t(v) * width];
            uint64_t r = splitmix(seed);
            uint64_t s = splitmix(seed);
            if (set == kLocations) {
                for (uint32_t i = 0; i < width; ++i) w[i] = uint32_t((r >> (6 * i)) % 12);
            } else {
                for (uint32_t i = 0; i < 6; ++i) w[i] = uint32_t((r >> (2 * i)) & 3);
                for (uint32_t i = 6; i < 10; ++i) w[i] = uint32_t((r >> (12 + 6 * (i - 6))) % 40);
                for (uint32_t i = 10; i < 14; ++i) {
                    w[i] = (s >> (i - 10)) & 1 ? uint32_t(int32_t(-1))
                                               : uint32_t((s >> (8 + 3 * i)) % 6);
                }
                if (set == kMixed) {
                    w[14] = uint32_t((s >> 40) % 1000);
                    w[15] = uint32_t((r >> 40) % 5000);
                }
            }
            hashes[v] = base::hashWords(w, width, 0);
        }
    }
};

const DiscreteData& discreteData(DataSet set)
{
    static DiscreteData mixed(kMixed);
    static DiscreteData small(kSmall);
    static DiscreteData locations(kLocations);
    return set == kLocations ? locations : set == kSmall ? small : mixed;
}

// range(0): store kind (0 copy, 1 compress); range(1): the data set;
// range(2): 1 look every vector up again (timed) after interning them
// (untimed).
void discrete(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const DataSet set = DataSet(state.range(1));
    const bool locations = set == kLocations;
    const bool lookUp = state.range(2) != 0;
    const DiscreteData& data = discreteData(set);
    for (auto _ : state) {
        state.PauseTiming();
        DataAllocator allocator;
        std::unique_ptr<storage::CopyIntStorage> store(static_cast<storage::CopyIntStorage*>(
            storage::createDiscreteStorage(&allocator, false, kind)));
        uint32_t inHandle = 0;
        auto internAll = [&] {
            uint64_t sum = 0;
            inHandle = 0;
            for (uint32_t v = 0; v < kVectors; ++v) {
                const uint32_t* w = &data.words[std::size_t(v) * data.width];
                storage::Handle h = locations
                                        ? store->internUnsigned(w, data.width, data.hashes[v])
                                        : store->internSigned(reinterpret_cast<const int32_t*>(w),
                                                              data.width, data.hashes[v]);
                inHandle += kind == 1 && (h & 3) != 0;
                sum += h;
            }
            return sum;
        };
        if (lookUp) internAll();
        state.ResumeTiming();
        benchmark::DoNotOptimize(internAll());
        state.PauseTiming();
        const double records = double(store->getRecordWords()) * 4;
        const double heads = double(store->getBucketCount()) * 4;
        state.counters["distinct"] = store->getCount();
        state.counters["bytes_per_vector"] = (records + heads) / kVectors;
        // Vectors kept in the handle word alone.
        state.counters["inline"] = inHandle;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVectors);
}

// ---- Zones ------------------------------------------------------------------

// A closed zone over 10 clocks as a search meets them: each clock has a lower
// and often an upper bound, most pairs of clocks a fixed or bounded
// difference (clocks reset together drift together), constants below 100.
void zoneOf(uint32_t index, int32_t* m)
{
    uint64_t seed = index * 0x2545f4914f6cdd1dull + 1;
    for (;;) {
        dbmInit(m, kDim);
        uint64_t r = splitmix(seed);
        for (uint32_t k = 1; k < kDim; ++k) {
            uint64_t s = splitmix(seed);
            int32_t lower = int32_t(s % 30);
            m[k] = dbmRawLe(-lower);
            if ((r >> k) & 3) m[k * kDim] = dbmRawLe(lower + 1 + int32_t((s >> 8) % 60));
            // A difference to the previous clock.
            if (k > 1 && (s >> 20) % 3 != 0) {
                int32_t d = int32_t((s >> 24) % 40) - 20;
                m[k * kDim + k - 1] = dbmRaw(d + int32_t((s >> 32) % 4), (s >> 40) & 1);
                m[(k - 1) * kDim + k] = dbmRawLe(-d);
            }
        }
        if (dbmClose(m, kDim)) return;
    }
}

// range(0): store kind 0 to 4; range(1): 1 look every zone up again (timed)
// after interning them (untimed).
void zones(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const bool lookUp = state.range(1) != 0;
    constexpr uint32_t kBatch = 8192;
    std::vector<int32_t> batch(std::size_t(kBatch) * kDim * kDim);
    std::vector<uint32_t> hashes(kBatch);
    for (auto _ : state) {
        state.PauseTiming();
        DataAllocator allocator;
        std::unique_ptr<storage::AbstractZoneStorage> store(
            static_cast<storage::AbstractZoneStorage*>(
                storage::createZoneStorage(&allocator, false, kind)));
        uint64_t sum = 0;
        for (int pass = lookUp ? 0 : 1; pass < 2; ++pass) {
            for (uint32_t first = 0; first < kZones; first += kBatch) {
                for (uint32_t z = 0; z < kBatch; ++z) {
                    int32_t* m = &batch[std::size_t(z) * kDim * kDim];
                    zoneOf(first + z, m);
                    hashes[z] = base::hashWords(m, kDim * kDim, 0);
                }
                if (pass == 1) state.ResumeTiming();
                for (uint32_t z = 0; z < kBatch && first + z < kZones; ++z) {
                    sum += store->intern(&batch[std::size_t(z) * kDim * kDim], kDim, hashes[z]);
                }
                if (pass == 1) state.PauseTiming();
            }
        }
        benchmark::DoNotOptimize(sum);
        const double nodes = double(store->getNodeWords()) * 4;
        const double heads = double(store->getBucketCount()) * 4;
        state.counters["distinct"] = store->getCount();
        state.counters["bytes_per_zone"] = (nodes + heads) / store->getCount();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kZones);
}

// ---- State sets ---------------------------------------------------------------

// A generated network of 10 processes of 6 locations, 10 clocks and 6
// integers, and a stream of successor states of it: 50000 discrete parts
// (locations and values), each met with zones of the shape a search makes
// (every clock reset at a small integer time, then a delay window), so that
// most states are covered by or cover stored ones.
struct Network {
    static constexpr uint32_t kProcesses = 10;
    static constexpr uint32_t kLocations = 6;
    static constexpr uint32_t kIntegers = 6;
    static constexpr uint32_t kDiscreteParts = 50000;

    base::Ref<System> system;
    std::vector<Location*> locations;

    Network()
    {
        clearModelRegistries();
        ClockInfo::add("t(0)");
        for (uint32_t k = 1; k < kDim; ++k) ClockInfo::add("x" + std::to_string(k));
        for (uint32_t i = 0; i < kIntegers; ++i)
            VariableInfo::integers().add("v" + std::to_string(i), 0, 10, 0);
        system = base::Ref<System>(new System(kProcesses * kLocations));
        for (uint32_t p = 0; p < kProcesses; ++p) {
            ProcessRef process(new Process(kLocations, "P" + std::to_string(p)));
            system->addProcess(process);
            for (uint32_t l = 0; l < kLocations; ++l) {
                Location* location = system->addLocation(int32_t(p), int32_t(l), "L", false, false);
                process->setLocation(int32_t(l), location);
                locations.push_back(location);
            }
            process->initial = locations[p * kLocations];
        }
        system->prepareProcesses();
    }

    // Successor number n of the stream, written into s.
    void successor(uint64_t n, SymbolicState* s) const
    {
        uint64_t seed = n * 0x9e3779b97f4a7c15ull;
        const uint64_t r = splitmix(seed);
        uint64_t part = (r % kDiscreteParts) * 0x2545f4914f6cdd1dull + 5;
        const uint64_t discrete = splitmix(part);
        for (uint32_t p = 0; p < kProcesses; ++p) {
            s->setLocation(p, locations[p * kLocations + (discrete >> (3 * p)) % kLocations]);
        }
        for (uint32_t i = 0; i < kIntegers; ++i)
            s->getIntegers()[i] = int32_t((discrete >> (30 + 3 * i)) % 4);
        // Reset times of the clocks (one of 4 patterns per discrete part),
        // the time since the start and the width of the delay window.
        const uint64_t pattern = splitmix(part) >> (16 * ((r >> 32) % 4));
        const int32_t now = int32_t((r >> 40) % 8) + 3;
        const uint32_t width = uint32_t(r >> 48) % 4;
        raw_t* m = s->getZone()->getMatrix();
        int32_t reset[kDim] = {0};
        for (uint32_t k = 1; k < kDim; ++k) reset[k] = int32_t((pattern >> (2 * k)) % 4);
        for (uint32_t i = 0; i < kDim; ++i) {
            for (uint32_t j = 0; j < kDim; ++j) {
                // x_i - x_j = reset_j - reset_i for clocks; against x_0 the window.
                if (i == j) m[i * kDim + j] = dbmLeZero;
                else if (i != 0 && j != 0) m[i * kDim + j] = dbmRawLe(reset[j] - reset[i]);
                else if (i == 0) m[j] = dbmRawLe(reset[j] - now);
                else
                    m[i * kDim] =
                        width == 3 ? dbmInfinity : dbmRawLe(now + int32_t(width) - reset[i]);
            }
        }
    }
};

void stateSet(benchmark::State& state)
{
    const bool reduce = state.range(0) != 0;
    constexpr uint32_t kStates = 1000000;
    static Network network;
    for (auto _ : state) {
        state.PauseTiming();
        StorageStateSet set;
        set.setProperty(SYSTEM, network.system.get());
        bool flag = reduce;
        set.setProperty(REDUCE, &flag);
        set.initialise();
        SymbolicState* s = network.system->allocateState();
        state.ResumeTiming();
        int stored = 0;
        for (uint32_t n = 0; n < kStates; ++n) {
            network.successor(n, s);
            void const* key;
            stored += set.insert(s, false, &key, false) != 0;
        }
        state.PauseTiming();
        s->release();
        state.counters["inserted"] = stored;
        state.counters["kept"] = set.size();
        state.counters["bytes_per_stored_state"] = double(set.memoryInUse()) / set.size();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kStates);
}

}  // namespace

BENCHMARK(stateSet)->ArgName("reduce")->Arg(1)->Arg(0)->Iterations(1)->Unit(
    benchmark::kMillisecond);
BENCHMARK(discrete)
    ->ArgNames({"kind", "data", "lookup"})
    ->ArgsProduct({{0, 1}, {kMixed, kSmall, kLocations}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(zones)
    ->ArgNames({"kind", "lookup"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
