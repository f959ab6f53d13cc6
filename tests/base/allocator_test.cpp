// The pooled allocator: exact addresses of reuse and rollback, pool changes,
// large requests, and the statistics text.
#include "base/allocator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

namespace {

// Words per pool; the statistics tests expect 16777216B for one pool, so with 4-byte words kPool
// works out to 4194304.
constexpr std::size_t kPool = DataAllocator::kPoolWords;

// Collects printStatistics output in a string, so tests can compare the whole text or search it
// for single lines.
std::string statistics(const DataAllocator& allocator)
{
    std::ostringstream out;
    allocator.printStatistics(out);
    return out.str();
}

TEST(DataAllocator, ZeroWordsGiveNullAndFreeNothing)
{
    DataAllocator allocator;
    EXPECT_EQ(allocator.allocate(0), nullptr);
    // The test expects a zero-word free to change nothing: had it rolled back, the next 3-word
    // request would get a again instead of a + 3.
    uint32_t* a = allocator.allocate(3);
    allocator.deallocate(a, 0);
    EXPECT_EQ(allocator.allocate(3), a + 3) << "nothing was given back";
}

TEST(DataAllocator, TheFirstPoolIsTakenByTheFirstBlock)
{
    // An allocator that is never used holds no pool; everything that looks
    // at the pools works without one.
    DataAllocator unused;
    uint32_t foreign[4] = {};
    EXPECT_EQ(unused.getPoolCount(), 0u);
    EXPECT_EQ(unused.getWordsLeftInPool(), 0u);
    EXPECT_FALSE(unused.isAllocated(foreign, 4));
    // A request one word over a pool is expected to get its own block, so even using and freeing
    // it leaves the pool count at zero.
    unused.deallocate(unused.allocate(kPool + 1), kPool + 1);  // its own block: still no pool
    EXPECT_EQ(unused.getPoolCount(), 0u);
    unused.reset();
    EXPECT_EQ(unused.getPoolCount(), 0u);

    struct Case {
        std::size_t first;  // words of the first request
        std::size_t left;   // words left in the pool after it
    };
    // Covers a pool left with many words, a pool left with a few, and a pool used to the last
    // word.
    for (const Case& c : {Case{1, kPool - 1}, Case{kPool - 3, 3}, Case{kPool, 0}}) {
        SCOPED_TRACE(c.first);
        DataAllocator allocator;
        uint32_t* block = allocator.allocate(c.first);
        ASSERT_NE(block, nullptr);
        block[c.first - 1] = 1;  // the whole block is writable (sanitizer builds check)
        EXPECT_EQ(allocator.getPoolCount(), 1u);
        EXPECT_EQ(allocator.getWordsLeftInPool(), c.left);
        EXPECT_EQ(allocator.getFreeListCount(), 145u) << "no rest of a pool went to a list";
        EXPECT_TRUE(allocator.isAllocated(block, c.first));
        allocator.deallocate(block, c.first);
        EXPECT_EQ(allocator.getWordsLeftInPool(), kPool) << "rolled back in the first pool";
    }
}

TEST(DataAllocator, BlocksAreCutOneAfterAnother)
{
    DataAllocator allocator;
    // The three blocks are 10, 5 and 1 words, so 16 words are cut in total.
    uint32_t* a = allocator.allocate(10);
    uint32_t* b = allocator.allocate(5);
    uint32_t* c = allocator.allocate(1);
    EXPECT_EQ(b, a + 10);
    EXPECT_EQ(c, b + 5);
    EXPECT_EQ(allocator.getWordsLeftInPool(), kPool - 16);
}

TEST(DataAllocator, FreeingTheNewestBlockRollsTheBumpPointerBack)
{
    DataAllocator allocator;
    uint32_t* first = allocator.allocate(7);
    uint32_t* a = allocator.allocate(10);
    // a is the newest block, so the test expects the bump pointer to move back by 10 words rather
    // than a free-list entry.
    allocator.deallocate(a, 10);
    EXPECT_EQ(allocator.getFreeBlockCount(10), 0u) << "no free list was touched";
    EXPECT_EQ(allocator.getWordsLeftInPool(), kPool - 7);
    EXPECT_EQ(allocator.allocate(10), a);
    // Rolling back twice in a row.
    allocator.deallocate(a, 10);
    // After the first rollback, first is the newest block again, so this free also rolls back and
    // the whole pool is free.
    allocator.deallocate(first, 7);
    EXPECT_EQ(allocator.getWordsLeftInPool(), kPool);
    EXPECT_EQ(allocator.allocate(1), first);
}

TEST(DataAllocator, OtherBlocksAreReusedNewestFirstBySize)
{
    DataAllocator allocator;
    uint32_t* a = allocator.allocate(4);
    uint32_t* b = allocator.allocate(4);
    uint32_t* c = allocator.allocate(4);
    // d stays the newest block, so the later frees of a and c cannot roll back and go to the
    // size-4 list.
    uint32_t* d = allocator.allocate(6);
    allocator.deallocate(a, 4);
    allocator.deallocate(c, 4);
    EXPECT_EQ(allocator.getFreeBlockCount(4), 2u);

    struct Case {
        std::size_t words;
        uint32_t* expected;
        const char* why;
    };
    const Case cases[] = {
        {4, c, "the block freed last comes first"},
        {4, a, "then the one before"},
        {4, d + 6, "list empty: cut from the pool"},
        {3, d + 10, "a smaller size does not take a bigger free block"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.why);
        EXPECT_EQ(allocator.allocate(k.words), k.expected);
    }
    EXPECT_NE(b, nullptr);
}

// The expected free-list count before any free is 145.
TEST(DataAllocator, ABlockBeyondTheTableGrowsItToTheSizePlusEight)
{
    DataAllocator allocator;
    EXPECT_EQ(allocator.getFreeListCount(), 145u);
    uint32_t* a = allocator.allocate(200);
    // Keeps a from being the newest block; otherwise its free would roll back and the table would
    // not grow.
    allocator.allocate(1);
    allocator.deallocate(a, 200);
    // 200 + 8 = 208 lists after a 200-word block is freed.
    EXPECT_EQ(allocator.getFreeListCount(), 208u);
    EXPECT_EQ(allocator.getFreeBlockCount(200), 1u);
    EXPECT_EQ(allocator.allocate(200), a);
    EXPECT_EQ(allocator.getFreeListCount(), 208u) << "tables never shrink";
}

TEST(DataAllocator, TheRestOfAFullPoolGoesToTheFreeListOfItsSize)
{
    DataAllocator allocator;
    // Leaves 3 words, too few for the 5-word request that follows.
    uint32_t* big = allocator.allocate(kPool - 3);
    EXPECT_EQ(allocator.getWordsLeftInPool(), 3u);
    // The 5 words do not fit, so a second pool is taken and the 3-word rest of the first is
    // expected on the size-3 list.
    uint32_t* five = allocator.allocate(5);
    EXPECT_EQ(allocator.getPoolCount(), 2u);
    EXPECT_EQ(allocator.getWordsLeftInPool(), kPool - 5);
    EXPECT_EQ(allocator.getFreeBlockCount(3), 1u);
    // A 3-word request takes the list block first; only the next one is cut from the new pool,
    // right after five.
    EXPECT_EQ(allocator.allocate(3), big + kPool - 3) << "the old pool's rest";
    EXPECT_EQ(allocator.allocate(3), five + 5);

    // The newest block is in the new pool: freeing it rolls back there.
    allocator.deallocate(five + 5, 3);
    EXPECT_EQ(allocator.getWordsLeftInPool(), kPool - 5);
    five[4] = 1;
    big[kPool - 4] = 1;  // both ends are writable (sanitizer builds check)
}

TEST(DataAllocator, ARequestOfExactlyOnePoolTakesAFreshPool)
{
    DataAllocator allocator;
    allocator.allocate(1);
    // Only kPool - 1 words are left, so a fresh pool is used in full and the old rest of kPool - 1
    // words goes to its own list.
    uint32_t* whole = allocator.allocate(kPool);
    EXPECT_EQ(allocator.getPoolCount(), 2u);
    EXPECT_EQ(allocator.getWordsLeftInPool(), 0u);
    EXPECT_EQ(allocator.getFreeBlockCount(kPool - 1), 1u);
    whole[kPool - 1] = 7;
    // Lists match exact sizes, so the 1-word request cannot use the kPool - 1 block and forces a
    // third pool.
    EXPECT_NE(allocator.allocate(1), nullptr);
    EXPECT_EQ(allocator.getPoolCount(), 3u)
        << "a full pool with 0 words left adds nothing to a list";
}

TEST(DataAllocator, ARequestLargerThanAPoolGetsABlockOfItsOwn)
{
    DataAllocator allocator;
    uint32_t* first = allocator.allocate(2);
    // Larger than a pool, so the test expects a separate block that leaves the pool and the bump
    // pointer as they were.
    uint32_t* large = allocator.allocate(kPool + 10);
    ASSERT_NE(large, nullptr);
    large[0] = 1;
    large[kPool + 9] = 2;  // within its own block
    EXPECT_EQ(allocator.getPoolCount(), 1u);
    EXPECT_EQ(allocator.getWordsLeftInPool(), kPool - 2) << "the pool is untouched";
    EXPECT_TRUE(allocator.isAllocated(large, kPool + 10));
    EXPECT_EQ(allocator.allocate(2), first + 2);

    allocator.deallocate(large, kPool + 10);  // back to the heap at once
    EXPECT_FALSE(allocator.isAllocated(large, kPool + 10));
    // Freeing a block past the table's size adds no list, unlike the 200-word case above.
    EXPECT_EQ(allocator.getFreeListCount(), 145u);

    allocator.allocate(kPool + 1);  // released with the allocator
}

TEST(DataAllocator, IsAllocatedKnowsUsedFreeAndForeignBlocks)
{
    DataAllocator allocator;
    uint32_t* a = allocator.allocate(8);
    uint32_t* b = allocator.allocate(8);
    // The third block stays newest, so freeing b puts it on the size-8 list instead of rolling
    // back; the bump pointer ends at a + 24.
    allocator.allocate(8);
    allocator.deallocate(b, 8);
    uint32_t foreign[8];

    struct Case {
        const uint32_t* block;
        std::size_t words;
        bool expected;
        const char* why;
    };
    const Case cases[] = {
        {a, 8, true, "handed out"},
        {b, 8, false, "on the free list of its size"},
        {b, 4, true, "not on the list of that size"},
        {a + 24, 8, false, "beyond the bump pointer"},
        {foreign, 8, false, "in no pool"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.why);
        EXPECT_EQ(allocator.isAllocated(k.block, k.words), k.expected);
    }

    uint32_t* old = a;
    // Only kPool - 24 words are left, so this takes a second pool, and a lies in the older one.
    allocator.allocate(kPool);  // a second pool
    EXPECT_TRUE(allocator.isAllocated(old, 8)) << "blocks of older pools";
}

TEST(DataAllocator, ResetKeepsTheNewestPoolAlone)
{
    DataAllocator allocator;
    // Leaves one word, so the next request opens a second pool and the 1-word rest goes to the
    // size-1 list.
    allocator.allocate(kPool - 1);
    uint32_t* second = allocator.allocate(4);
    uint32_t* third = allocator.allocate(4);
    // third is newer, so second goes to the size-4 list.
    allocator.deallocate(second, 4);
    allocator.allocate(kPool + 1);
    // The test expects one pool to remain, all lists to be empty, and the remaining pool to be the
    // newest one, so allocation restarts at second.
    allocator.reset();
    EXPECT_EQ(allocator.getPoolCount(), 1u);
    EXPECT_EQ(allocator.getFreeBlockCount(1), 0u);
    EXPECT_EQ(allocator.getFreeBlockCount(4), 0u);
    EXPECT_EQ(allocator.getWordsLeftInPool(), kPool);
    EXPECT_EQ(allocator.allocate(4), second) << "the newest pool starts over";
    EXPECT_EQ(allocator.allocate(4), third);
}

TEST(DataAllocator, StatisticsOfAFreshAllocator)
{
    DataAllocator allocator;
    EXPECT_EQ(statistics(allocator), "DataAllocator stats: 0 pools allocated\n"
                                     "Total memory             : 0B\n"
                                     "Memory allocated         : 0B\n"
                                     "Available in current pool: 0B\n"
                                     "Deallocated available    : 0B\n"
                                     "Details of deallocated memory:\n");
    // Allocating takes the first pool and the free rolls back, so all 16 MiB show as available and
    // allocated memory is 0.
    allocator.deallocate(allocator.allocate(1), 1);
    EXPECT_EQ(statistics(allocator), "DataAllocator stats: 1 pools allocated\n"
                                     "Total memory             : 16777216B\t= 16.0MB\n"
                                     "Memory allocated         : 0B\n"
                                     "Available in current pool: 16777216B\t= 16.0MB\n"
                                     "Deallocated available    : 0B\n"
                                     "Details of deallocated memory:\n");
}

TEST(DataAllocator, StatisticsAfterUseAndFrees)
{
    DataAllocator allocator;
    uint32_t* a = allocator.allocate(10);
    uint32_t* b = allocator.allocate(300);
    uint32_t* c = allocator.allocate(10);
    allocator.allocate(1);
    allocator.deallocate(a, 10);
    allocator.deallocate(b, 300);
    allocator.deallocate(c, 10);
    // 321 words cut: 1284 bytes, of which 80 + 1200 are free again.
    EXPECT_EQ(statistics(allocator), "DataAllocator stats: 1 pools allocated\n"
                                     "Total memory             : 16777216B\t= 16.0MB\n"
                                     "Memory allocated         : 4B\n"
                                     "Available in current pool: 16775932B\t= 16.0MB\n"
                                     "Deallocated available    : 1280B\t= 1.3kB\n"
                                     "Details of deallocated memory: [10]=80B [300]=1.2kB\n");
}

TEST(DataAllocator, StatisticsCountPoolsAndTheirRests)
{
    DataAllocator allocator;
    // Leaves 3 words, so the 5-word request opens a second pool and the 3 words (12B) go to a
    // list.
    allocator.allocate(kPool - 3);
    allocator.allocate(5);
    // Allocated counts both pools' blocks and the rest: (kPool - 3 + 5) * 4 = 16777224B; the
    // current pool keeps 16777216 - 20 = 16777196B.
    EXPECT_EQ(statistics(allocator), "DataAllocator stats: 2 pools allocated\n"
                                     "Total memory             : 33554432B\t= 32.0MB\n"
                                     "Memory allocated         : 16777224B\t= 16.0MB\n"
                                     "Available in current pool: 16777196B\t= 16.0MB\n"
                                     "Deallocated available    : 12B\n"
                                     "Details of deallocated memory: [3]=12B\n");
}

TEST(DataAllocator, StatisticsShowUnitsOnlyAboveTheKilobyte)
{
    struct Case {
        std::size_t freedWords;
        const char* freeLine;
        const char* details;
    };
    // The summary line adds "= ...kB" only above 1024 bytes (1028 does, 1024 does not), while a
    // detail entry already shows 1020 bytes as 1.0kB.
    const Case cases[] = {
        {255, "Deallocated available    : 1020B\n", " [255]=1.0kB\n"},
        {256, "Deallocated available    : 1024B\n", " [256]=1.0kB\n"},
        {257, "Deallocated available    : 1028B\t= 1.0kB\n", " [257]=1.0kB\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.freedWords);
        DataAllocator allocator;
        uint32_t* block = allocator.allocate(c.freedWords);
        allocator.allocate(1);  // so that the free goes to a list, not back to the pool
        allocator.deallocate(block, c.freedWords);
        const std::string text = statistics(allocator);
        EXPECT_NE(text.find(c.freeLine), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("Details of deallocated memory:") + c.details),
                  std::string::npos)
            << text;
    }
}

TEST(DataAllocator, StatisticsToAFileMatchTheStream)
{
    DataAllocator allocator;
    // The free rolls back, so only the 2-word block counts as allocated in both outputs.
    allocator.deallocate(allocator.allocate(5), 5);
    allocator.allocate(2);
    // A temporary file lets the test read back exactly what printStatisticsToFile wrote and
    // compare it with the stream text.
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    allocator.printStatisticsToFile(file);
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    std::fclose(file);
    EXPECT_EQ(text, statistics(allocator));
}

TEST(AllocatorDescriptor, HeapAndPoolDescriptorsServeBlocks)
{
    // The heap descriptor carries no context (data is null) and passes it back to its own allocate
    // and free.
    const AllocatorDescriptor& heap = heapAllocatorDescriptor;
    EXPECT_EQ(heap.data, nullptr);
    uint32_t* block = heap.allocate(3, heap.data);
    block[2] = 5;
    heap.free(block, 3, heap.data);
    // A null block of zero words is expected to be accepted by the heap free.
    heap.free(nullptr, 0, heap.data);

    DataAllocator allocator;
    uint32_t* before = allocator.allocate(1);
    // The pool descriptor routes calls through data, which points at the allocator, so its blocks
    // share the allocator's bump pointer.
    AllocatorDescriptor pool = dataAllocatorDescriptor(&allocator);
    EXPECT_EQ(pool.data, &allocator);
    uint32_t* fromPool = pool.allocate(4, pool.data);
    // Cut right after the one-word block, as a direct allocate(4) would be.
    EXPECT_EQ(fromPool, before + 1);
    pool.free(fromPool, 4, pool.data);
    EXPECT_EQ(allocator.allocate(4), fromPool) << "freed through the descriptor: rolled back";
}

}  // namespace
