// The pooled allocator against the plain heap, for the pattern of the state
// stores: many small blocks of one size, some given back at once (a
// duplicate found), some later.
#include "base/allocator.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr std::size_t kBlocks = 1 << 16;

void blockWords(benchmark::internal::Benchmark* b) { b->Arg(4)->Arg(16)->Arg(64); }

// Allocate, and free every other block at once (rolled back).
void BM_PoolAllocateAndRollBack(benchmark::State& state)
{
    const std::size_t words = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        DataAllocator allocator;
        for (std::size_t i = 0; i < kBlocks; ++i) {
            uint32_t* block = allocator.allocate(words);
            block[0] = static_cast<uint32_t>(i);
            if (i % 2) allocator.deallocate(block, words);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_PoolAllocateAndRollBack)->Apply(blockWords);

// Allocate everything, free it all, allocate it all again from the lists.
void BM_PoolReuseFromFreeLists(benchmark::State& state)
{
    const std::size_t words = static_cast<std::size_t>(state.range(0));
    std::vector<uint32_t*> blocks(kBlocks);
    DataAllocator allocator;
    for (std::size_t i = 0; i < kBlocks; ++i) blocks[i] = allocator.allocate(words);
    for (auto _ : state) {
        for (uint32_t* block : blocks) allocator.deallocate(block, words);
        for (uint32_t*& block : blocks) block = allocator.allocate(words);
        benchmark::DoNotOptimize(blocks.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlocks * 2);
}
BENCHMARK(BM_PoolReuseFromFreeLists)->Apply(blockWords);

// The same as the reuse benchmark through the plain heap.
void BM_HeapAllocateAndFree(benchmark::State& state)
{
    const std::size_t words = static_cast<std::size_t>(state.range(0));
    std::vector<uint32_t*> blocks(kBlocks);
    for (uint32_t*& block : blocks)
        block = heapAllocatorDescriptor.allocate(static_cast<uint32_t>(words), nullptr);
    for (auto _ : state) {
        for (uint32_t* block : blocks)
            heapAllocatorDescriptor.free(block, static_cast<uint32_t>(words), nullptr);
        for (uint32_t*& block : blocks)
            block = heapAllocatorDescriptor.allocate(static_cast<uint32_t>(words), nullptr);
        benchmark::DoNotOptimize(blocks.data());
    }
    for (uint32_t* block : blocks)
        heapAllocatorDescriptor.free(block, static_cast<uint32_t>(words), nullptr);
    state.SetItemsProcessed(state.iterations() * kBlocks * 2);
}
BENCHMARK(BM_HeapAllocateAndFree)->Apply(blockWords);

}  // namespace
