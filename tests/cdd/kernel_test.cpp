// The package core: levels, normal forms, reference counts with revival and
// saturation, collection and rehashing with their reports, handles, and
// nodes beyond the work stack and the stores the package was started for.
#include "../base/address_limit.h"
#include "cdd_support.h"
#include "../support/failing_allocation.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>

using namespace cddtest;

namespace {

class CddKernel : public Package {};

struct Stopped : ::testing::Test {
    void TearDown() override { cddShutdown(); }
};

TEST_F(Stopped, LevelsFollowTheClockPairOrder)
{
    ASSERT_EQ(0, cddInit(96, 100, 100));
    cddAddClockLevels(1);  // the reference clock alone tests nothing
    EXPECT_EQ(0u, cddLevelCount());
    cddAddClockLevels(2);
    cddAddClockLevels(1);
    struct {
        uint32_t i, j;
    } expected[] = {{1, 0}, {2, 0}, {2, 1}, {3, 0}, {3, 1}, {3, 2}};
    ASSERT_EQ(6u, cddLevelCount());
    for (uint32_t level = 0; level < 6; ++level) {
        const CDDLevelInfo* info = cddLevelInfo(level);
        EXPECT_EQ(0u, info->type);
        EXPECT_EQ(expected[level].i, info->clockI) << "level " << level;
        EXPECT_EQ(expected[level].j, info->clockJ) << "level " << level;
        EXPECT_EQ(info->clockI * (info->clockI - 1) / 2 + info->clockJ, info->pair);
        EXPECT_EQ(level, cddPairLevel(info->clockI, info->clockJ));
    }
    EXPECT_EQ(2u, cddLevelInfo(2)->pair);  // (2,1), added with the third clock
    EXPECT_EQ(6, cddAddBoolLevels(2));
    EXPECT_EQ(1u, cddLevelInfo(7)->type);
}

TEST_F(Stopped, SecondInitFailsWithMinusFive)
{
    ASSERT_EQ(0, cddInit(96, 100, 100));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(-5, cddInit(96, 100, 100));
    EXPECT_EQ("CDD Error: -5\n", ::testing::internal::GetCapturedStderr());
    EXPECT_TRUE(cddIsRunning());
    cddShutdown();
    EXPECT_FALSE(cddIsRunning());
    EXPECT_EQ(0, cddShutdown());  // nothing when stopped
    EXPECT_EQ(0, cddInit(96, 100, 100));
}

TEST_F(Stopped, VersionText)
{
    EXPECT_STREQ("QX CDD package release 0.2", cddVersion());
    EXPECT_EQ(2, cddVersionNumber());
}

TEST_F(CddKernel, NormalForms)
{
    int first = cddAddBoolLevels(1);
    uint32_t b = uint32_t(first);
    EXPECT_EQ(cddTrue, cddMakeBoolNode(b, cddTrue, cddTrue));
    CDDRef v = cddVariable(b);
    EXPECT_EQ(0u, v & 1);
    EXPECT_EQ(cddNot(v), cddMakeBoolNode(b, cddTrue, cddFalse))
        << "low child stored uncomplemented";

    CDDPair one[] = {{cddTrue, cddInfinity}};
    EXPECT_EQ(cddTrue, cddMakeClockNode(0, one, 1));
    CDDRef x = cddUpperBound(0, dbmRawLe(3));
    EXPECT_EQ(1u, x & 1) << "x1 <= 3 starts with true, so its node starts with false";
    EXPECT_EQ(cddNot(x), cddUpperBound(0, dbmRawLe(3)) ^ 1);
    EXPECT_EQ(x, cddUpperBound(0, dbmRawLe(3))) << "nodes are unique";
    EXPECT_EQ(cddTrue, cddUpperBound(0, cddInfinity));
    EXPECT_EQ(cddFalse, cddUpperBound(0, cddMinusInfinity));
}

TEST_F(CddKernel, ConjunctionWithOwnNegationMakesNoNode)
{
    Zone z(16);
    dbmInit(z.data(), 4);
    ASSERT_TRUE(dbmConstrain(z.data(), 4, 1, 2, dbmRawLe(2)));
    CDDHandle a(cddFromZone(z.data(), 4));
    CDDStatistics before = cddStatistics();
    EXPECT_EQ(cddFalse, cddAnd(a, cddNot(a)));
    EXPECT_EQ(cddFalse, cddXor(a, a));
    EXPECT_EQ(cddTrue, cddXor(a, cddNot(a)));
    EXPECT_EQ(before.freeNodes, cddStatistics().freeNodes);
}

TEST_F(CddKernel, ReleasedNodeIsRevivedWithTheSameWord)
{
    uint32_t l20 = cddPairLevel(2, 0);
    CDDHandle x1Le3(cddUpperBound(0, dbmRawLe(3)));
    CDDRef word;
    {
        CDDHandle h(cddAnd(x1Le3, cddUpperBound(l20, dbmRawLt(4))));
        word = h;
        EXPECT_EQ(1u, cddReferenceCount(word));
        EXPECT_EQ(0u, cddStatistics().deadNodes) << "the operand x2 < 4 lives on as a child";
    }
    EXPECT_EQ(0u, cddReferenceCount(word));
    EXPECT_EQ(2u, cddStatistics().deadNodes) << "the root and its child on x2 died";
    CDDHandle again(cddAnd(x1Le3, cddUpperBound(l20, dbmRawLt(4))));
    EXPECT_EQ(word, again.get());
    EXPECT_EQ(0u, cddStatistics().deadNodes);
    EXPECT_EQ(1u, cddReferenceCount(again));
    auto iv = cdd_detail::intervalsOf(again);
    for (uint32_t k = 0; k < iv.n; ++k) {
        if (!cdd_detail::isTerminal(iv.children[k])) {
            EXPECT_EQ(1u, cddReferenceCount(iv.children[k]));
        }
    }
}

// An operand that only the operation held dies with it, so that collections
// count it; the result stays live.
TEST_F(CddKernel, UnheldOperandsDieAndResultsStayLive)
{
    using cdd_detail::isDead;
    using cdd_detail::nodeOf;
    CDDHandle x1Le3(cddUpperBound(0, dbmRawLe(3)));
    CDDRef wide = cddUpperBound(0, dbmRawLe(5));  // held by nobody
    EXPECT_EQ(x1Le3.get(), cddAnd(x1Le3, wide));
    EXPECT_TRUE(isDead(nodeOf(wide)));

    CDDRef x3Le1 = cddUpperBound(cddPairLevel(3, 0), dbmRawLe(1));
    CDDRef both = cddAnd(x1Le3, x3Le1);
    EXPECT_FALSE(isDead(nodeOf(both)));
    EXPECT_EQ(0u, cddReferenceCount(both));
    EXPECT_EQ(1u, cddReferenceCount(x3Le1)) << "a child of the result";
    CDDRef rest = cddAnd(x1Le3, cddNot(both));  // x1 <= 3 and x3 > 1
    EXPECT_TRUE(isDead(nodeOf(both)));
    EXPECT_FALSE(isDead(nodeOf(rest)));
    EXPECT_EQ(0u, cddReferenceCount(rest));
    EXPECT_EQ(1u, cddReferenceCount(x3Le1)) << "now a child of rest";
}

// A dead node may be the child of a dead node in a store of another size,
// which a lookup could revive: every collection therefore reclaims the dead
// nodes of all stores, and unreferenced results with them.
TEST_F(CddKernel, CollectionReclaimsEveryStoreAndUnheldResults)
{
    uint32_t l20 = cddPairLevel(2, 0);
    CDDRef child;
    {
        // Root: three intervals on x1; its middle child: two intervals on x2.
        CDDHandle h(
            cddAnd(cddInterval(0, dbmRawLt(1), dbmRawLe(4)), cddUpperBound(l20, dbmRawLe(2))));
        ASSERT_EQ(3u, cdd_detail::intervalsOf(h).n);
        child = cdd_detail::intervalsOf(h).child(1);
        ASSERT_EQ(2u, cdd_detail::intervalsOf(child).n);
    }
    CDDRef unheld = cddAnd(cddUpperBound(0, dbmRawLe(9)), cddUpperBound(l20, dbmRawLe(8)));
    // Dead: the interval operand (not part of h), h's root and its child,
    // and the operand x1 <= 9 (not part of unheld).
    EXPECT_EQ(4u, cddStatistics().deadNodes);
    uint32_t freeBefore = cddStatistics().freeNodes;
    cdd_detail::collectAllNow();
    CDDStatistics after = cddStatistics();
    EXPECT_EQ(0u, after.deadNodes);
    EXPECT_EQ(freeBefore + 4 + 2, after.freeNodes)
        << "the dead nodes, and the unheld result with its child";
    (void)unheld;
    // Rebuilt from scratch, the diagram means what it meant.
    CDDHandle again(
        cddAnd(cddInterval(0, dbmRawLt(1), dbmRawLe(4)), cddUpperBound(l20, dbmRawLe(2))));
    for (int32_t x1 = 0; x1 <= 12; ++x1)
        for (int32_t x2 = 0; x2 <= 12; ++x2)
            EXPECT_EQ(x1 >= 2 && x1 <= 8 && x2 <= 4, evaluate(again, Point{0, x1, x2, 0}));
    ::testing::internal::CaptureStderr();
    cddCheck(again);
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
}

// The same when a store runs out of nodes: its collection also frees a dead
// parent in another store, which a later lookup would otherwise revive onto
// a child whose node was handed out again.
TEST_F(CddKernel, CollectionOfAFullStoreFreesDeadParentsElsewhere)
{
    uint32_t l20 = cddPairLevel(2, 0), l21 = cddPairLevel(2, 1);
    auto build = [&]() {
        return cddAnd(cddInterval(0, dbmRawLt(1), dbmRawLe(4)), cddUpperBound(l20, dbmRawLe(2)));
    };
    {
        CDDHandle h(build());
    }  // root of three intervals, child of two: both dead
    cdd_detail::NodeStore* two = cdd_detail::pkg.clockStores[2].get();
    std::vector<CDDHandle> fillers;
    for (int32_t k = 0; two->freeList; ++k) fillers.emplace_back(cddUpperBound(l21, dbmRawLe(k)));
    fillers.resize(fillers.size() / 2);
    ASSERT_EQ(0u, cddStatistics().collections);
    fillers.emplace_back(cddUpperBound(l21, dbmRawLe(-1)));  // no free node, half dead: collect
    // Counted per store: the full one and the one of the dead parent.
    ASSERT_EQ(2u, cddStatistics().collections);
    EXPECT_EQ(0u, cddStatistics().deadNodes);
    CDDHandle again(build());
    for (int32_t x1 = 0; x1 <= 12; ++x1)
        for (int32_t x2 = 0; x2 <= 12; ++x2)
            ASSERT_EQ(x1 >= 2 && x1 <= 8 && x2 <= 4, evaluate(again, Point{0, x1, x2, 0}))
                << x1 << " " << x2;
}

// Releasing runs in destructors and while a failed allocation unwinds, so it
// must need no memory: with the walk's stack unable to grow, a released
// diagram dies whole and a rebuilt one revives whole, exactly as when memory
// is plentiful.
TEST_F(CddKernel, ReleaseAndRevivalNeedNoMemory)
{
    auto build = [&]() {
        CDDRef a = cddFalse;
        for (int32_t k = 0; k < 40; k += 4)  // a chain of nodes on x1, x2, x3
            a = cddOr(a, cddAnd(cddInterval(0, dbmRawLt(k), dbmRawLe(k + 2)),
                                cddAnd(cddUpperBound(cddPairLevel(2, 0), dbmRawLe(k)),
                                       cddUpperBound(cddPairLevel(3, 1), dbmRawLe(k)))));
        return a;
    };
    struct Counts {
        uint32_t dead, free, deadAfterRebuild;
    };
    auto afterRelease = [&](std::size_t failAt, bool& reached) {
        cddShutdown();
        start(4);
        Counts counts;
        {
            CDDHandle h(build());
            cdd_detail::collectAllNow();
            std::vector<cdd_detail::Node*>().swap(cdd_detail::pkg.walkStack);  // to be grown
            testsupport::FailingAllocation fail(failAt);
            h = CDDHandle();
            reached = fail.reached();
        }
        counts.dead = cddStatistics().deadNodes;
        counts.free = cddStatistics().freeNodes;
        CDDHandle again(build());
        counts.deadAfterRebuild = cddStatistics().deadNodes;
        ::testing::internal::CaptureStderr();
        cddCheck(again);
        EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
        return counts;
    };
    bool reached = false;
    const Counts plenty = afterRelease(0, reached);
    ASSERT_GT(plenty.dead, 20u);
    for (std::size_t n = 1;; ++n) {
        const Counts failed = afterRelease(n, reached);
        EXPECT_EQ(plenty.dead, failed.dead) << "failing allocation " << n;
        EXPECT_EQ(plenty.free, failed.free) << "failing allocation " << n;
        EXPECT_EQ(plenty.deadAfterRebuild, failed.deadAfterRebuild) << "failing allocation " << n;
        if (!reached) {
            EXPECT_GT(n, 1u) << "the release never grew its stack";
            break;
        }
    }
}

TEST_F(CddKernel, SaturatedNodeIsNeverFreed)
{
    CDDRef x = cddUpperBound(0, dbmRawLe(7));
    for (int k = 0; k < 1100; ++k) cddReference(x);
    EXPECT_EQ(1023u, cddReferenceCount(x));
    for (int k = 0; k < 2000; ++k) cddRelease(x);
    EXPECT_EQ(1023u, cddReferenceCount(x));
    cdd_detail::collectAllNow();
    EXPECT_EQ(1023u, cddReferenceCount(x));
    EXPECT_EQ(x, cddUpperBound(0, dbmRawLe(7)));
}

TEST_F(CddKernel, ReleasingACountOfZeroIsMinusFour)
{
    CDDRef x = cddUpperBound(0, dbmRawLe(1));
    ::testing::internal::CaptureStderr();
    cddRelease(x);
    EXPECT_EQ("CDD Error: -4\n", ::testing::internal::GetCapturedStderr());
    EXPECT_EQ(0u, cddReferenceCount(x));
}

TEST_F(CddKernel, HandlesCountTheirReferences)
{
    CDDRef x = cddUpperBound(0, dbmRawLe(2)), y = cddUpperBound(0, dbmRawLe(4));
    {
        CDDHandle a(x);
        CDDHandle b(a);
        EXPECT_EQ(2u, cddReferenceCount(x));
        b = a;  // the same node: nothing changes
        EXPECT_EQ(2u, cddReferenceCount(x));
        b = y;
        EXPECT_EQ(1u, cddReferenceCount(x));
        EXPECT_EQ(1u, cddReferenceCount(y));
        CDDHandle empty;
        CDDHandle copy(empty);
        EXPECT_EQ(0u, copy.get());
        CDDHandle moved(std::move(b));
        EXPECT_EQ(1u, cddReferenceCount(y));
        EXPECT_EQ(y, cddNot(!moved));
    }
    EXPECT_EQ(0u, cddReferenceCount(x));
    EXPECT_EQ(0u, cddReferenceCount(y));
}

std::vector<CDDRehashReport> rehashes;
void recordRehash(const CDDRehashReport* r) { rehashes.push_back(*r); }
std::vector<CDDGcReport> collections;
void recordCollection(const CDDGcReport* r) { collections.push_back(*r); }

TEST_F(CddKernel, FirstRehashIsReportedAsNumberOne)
{
    ::testing::internal::CaptureStderr();
    cddSetRehashHook(cddDefaultRehashHook);
    std::vector<CDDHandle> held;
    for (int k = 0; k < 1025; ++k) held.emplace_back(cddUpperBound(0, dbmRawLe(k)));
    std::string text = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(
        0u,
        text.find("Rehash #1: level 0 / 512 buckets / 1025 keys / 2048 max / 0.0s / 0.0s total\n"))
        << text;
    EXPECT_EQ(std::string::npos, text.find("Rehash #2"));
    for (int k = 0; k < 1025; ++k)
        EXPECT_EQ(held[k].get(), cddUpperBound(0, dbmRawLe(k))) << "found after rehash";

    rehashes.clear();
    cddSetRehashHook(recordRehash);
    for (int k = 1025; k < 2100; ++k) held.emplace_back(cddUpperBound(0, dbmRawLe(k)));
    ASSERT_EQ(1u, rehashes.size());
    EXPECT_EQ(2u, rehashes[0].number);
    EXPECT_EQ(1024u, rehashes[0].buckets);
    EXPECT_EQ(2049u, rehashes[0].nodes);
    EXPECT_EQ(4096u, rehashes[0].limit);
    cddSetRehashHook(nullptr);
}

TEST(CddReports, DefaultPrintersWriteTheReportLines)
{
    CDDGcReport gc{100, 20, 1500000, 3, 2000000};
    ::testing::internal::CaptureStderr();
    cddDefaultGcHook(&gc);
    EXPECT_EQ("Garbage collection #3: 100 nodes / 20 free / 1.5s / 2.0s total\n",
              ::testing::internal::GetCapturedStderr());
    CDDRehashReport rh{4, 512, 1025, 2048, 1, 100000, 300000};
    ::testing::internal::CaptureStderr();
    cddDefaultRehashHook(&rh);
    EXPECT_EQ("Rehash #1: level 4 / 512 buckets / 1025 keys / 2048 max / 0.1s / 0.3s total\n",
              ::testing::internal::GetCapturedStderr());
}

TEST_F(CddKernel, NoReportWithoutHooks)
{
    ::testing::internal::CaptureStderr();
    std::vector<CDDHandle> held;
    for (int k = 0; k < 3000; ++k) held.emplace_back(cddUpperBound(0, dbmRawLe(k)));
    held.clear();
    for (int k = 0; k < 30000; ++k) CDDHandle h(cddUpperBound(1, dbmRawLe(k)));
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
    EXPECT_GT(cddStatistics().collections, 0u);
}

// Many short-lived diagrams force collections; the diagrams held throughout
// keep their meaning, and the caches never hand out a reclaimed node.
TEST_F(CddKernel, CollectionsKeepHeldDiagramsIntact)
{
    collections.clear();
    cddSetGcHook(recordCollection);
    std::mt19937 rng(21);
    const uint32_t d = 4;
    auto points = grid(d, 3);
    std::vector<CDDHandle> kept;
    std::vector<std::vector<bool>> truth;
    for (int round = 0; round < 4000 && collections.size() < 3; ++round) {
        CDDHandle a(cddFalse);
        for (int k = 0; k < 3; ++k) {
            Zone z = randomZone(rng, d, 3, 3);
            a = cddXor(a, cddFromZone(z.data(), d));
        }
        CDDHandle r(cddReduce(a));
        if (round % 200 == 0) {
            kept.push_back(r);
            truth.emplace_back();
            for (const Point& v : points) truth.back().push_back(evaluate(r, v));
        }
    }
    ASSERT_GE(collections.size(), 1u) << "the loop should have run a collection";
    for (std::size_t k = 1; k < collections.size(); ++k)
        EXPECT_EQ(collections[k - 1].number + 1, collections[k].number);
    for (std::size_t k = 0; k < kept.size(); ++k)
        for (std::size_t p = 0; p < points.size(); ++p)
            ASSERT_EQ(truth[k][p], evaluate(kept[k], points[p]))
                << "diagram " << k << " at " << show(points[p]);
    cddSetGcHook(nullptr);
}

// cddCollectAll collects only when some store has at most 5% free nodes and
// more than 20% dead ones; the report names the store's nodes and its free
// nodes after the collection.
TEST(CddCollectAll, CollectsOnlyAFullStoreWithManyDeadNodes)
{
    struct Case {
        double used;      // of the store's one page
        double released;  // of the page, the last made first
        bool collects;
        const char* why;
    } cases[] = {
        {1.0, 0.25, true, "no free node, a quarter dead"},
        {1.0, 0.15, false, "no free node, too few dead"},
        {0.97, 0.3, true, "3% free, 30% dead"},
        {0.9, 0.5, false, "10% free"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(0, cddInit(96, 1000, 100));
        cddSetRehashHook(nullptr);  // the collection printer stays installed
        cddAddClockLevels(2);
        std::vector<CDDHandle> held;
        held.emplace_back(cddUpperBound(0, dbmRawLe(0)));
        const uint32_t page = cddStatistics().nodes;  // nodes of two intervals on one page
        while (held.size() < uint32_t(c.used * page))
            held.emplace_back(cddUpperBound(0, dbmRawLe(int32_t(held.size()))));
        held.resize(held.size() - uint32_t(c.released * page));
        CDDStatistics before = cddStatistics();
        ASSERT_EQ(page, before.nodes) << c.why;
        ::testing::internal::CaptureStderr();
        cddCollectAll();
        std::string text = ::testing::internal::GetCapturedStderr();
        CDDStatistics after = cddStatistics();
        EXPECT_EQ(c.collects ? 1u : 0u, after.collections) << c.why;
        EXPECT_EQ(c.collects ? 0u : before.deadNodes, after.deadNodes) << c.why;
        std::string line = "Garbage collection #1: " + std::to_string(page) + " nodes / " +
                           std::to_string(before.freeNodes + before.deadNodes) + " free / ";
        EXPECT_EQ(c.collects ? 0u : std::string::npos, text.find(line)) << c.why << ": " << text;
        held.clear();
        cddShutdown();
    }
}

// Nodes with more intervals than the package was started for get a store of
// their own, and the work stack grows past its initial size.
TEST(CddMends, WideNodesBeyondStoresAndStack)
{
    ASSERT_EQ(0, cddInit(3, 1000, 2));
    cddSetGcHook(nullptr);
    cddSetRehashHook(nullptr);
    cddAddClockLevels(2);
    struct Case {
        int intervals;
        const char* why;
    } cases[] = {
        {40, "beyond 3 intervals per node and a stack of 2 pairs"},
        {3000, "6001 intervals: a node larger than one 64 KiB page"},
    };
    // The union of the pieces, joined pairwise: few node sizes, and so few
    // stores and pages, before the last union.
    auto unite = [](std::vector<CDDHandle> parts) {
        while (parts.size() > 1) {
            std::vector<CDDHandle> joined;
            for (std::size_t k = 0; k + 1 < parts.size(); k += 2)
                joined.emplace_back(cddOr(parts[k], parts[k + 1]));
            if (parts.size() % 2) joined.push_back(parts.back());
            parts.swap(joined);
        }
        return parts.empty() ? CDDHandle(cddFalse) : parts[0];
    };
    for (const Case& c : cases) {
        CDDHandle a(cddFalse);
        // Union of 2 <= x1 < 3, 6 <= x1 < 7, ... built in interleaved halves
        // so that the applies walk wide nodes too.
        std::vector<CDDHandle> odd, even;
        for (int k = 0; k < c.intervals; ++k)
            (k % 2 ? odd : even)
                .emplace_back(cddInterval(0, dbmRawLt(4 * k + 2), dbmRawLt(4 * k + 3)));
        CDDHandle left = unite(odd), right = unite(even);
        a = cddOr(left, right);
        EXPECT_EQ(2 * c.intervals + 1, cddEdgeCount(a)) << c.why;
        for (int x2 = 0; x2 < 8 * c.intervals + 8; x2 += 3) {  // doubled x1, every residue mod 8
            bool expected = (x2 % 8 == 4 || x2 % 8 == 5) && x2 / 8 < c.intervals;
            ASSERT_EQ(expected, evaluate(a, Point{0, x2})) << c.why << " at x1 = " << x2 / 2.0;
        }
    }
    cddShutdown();
}

// The caches (here 4 of 64 MiB) are mapped with the first node, not at the
// start: under an address-space limit far below them the start succeeds,
// the first node fails with std::bad_alloc and writes nothing on standard
// error (the server answers "Out of memory"), and once the limit is lifted
// the next node maps them and the package works. Run in a child
// process, whose exit status is the number of the first failed step.
TEST(CddStart, CachesAreMappedWithTheFirstNode)
{
    if (testsupport::addressSanitizer)
        GTEST_SKIP() << "the sanitizer's shadow memory does not fit under the limit";
    constexpr uint32_t entries = 1u << 22;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlim_t limit = testsupport::addressSpaceInUse() + (32u << 20);
        const rlimit bounds{limit, RLIM_INFINITY};
        if (setrlimit(RLIMIT_AS, &bounds) != 0) _exit(10);
        if (cddInit(96, entries, 16) != 0) _exit(1);
        cddSetGcHook(nullptr);
        cddSetRehashHook(nullptr);
        cddAddClockLevels(2);
        std::FILE* messages = std::tmpfile();
        if (messages == nullptr || dup2(fileno(messages), STDERR_FILENO) < 0) _exit(12);
        bool refused = false;
        try {
            cddUpperBound(0, dbmRawLe(3));
        } catch (const std::bad_alloc&) {
            refused = true;
        }
        if (!refused) _exit(2);
        std::fflush(stderr);
        char text[32] = {};
        std::rewind(messages);
        if (std::fread(text, 1, sizeof text - 1, messages) != 0) _exit(4);
        const rlimit lifted{RLIM_INFINITY, RLIM_INFINITY};
        if (setrlimit(RLIMIT_AS, &lifted) != 0) _exit(11);
        CDDHandle x(cddUpperBound(0, dbmRawLe(3)));
        CDDHandle below(cddUpperBound(0, dbmRawLt(1)));
        CDDHandle both(cddAnd(x, cddNot(below)));  // 1 <= x1 <= 3
        if (!evaluate(both, Point{0, 4}) || evaluate(both, Point{0, 7}) ||
            evaluate(both, Point{0, 1}))
            _exit(3);
        cddShutdown();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed step";
}

}  // namespace
