// Walks as deep as their diagram on a stack of fixed size: every recursive
// walk checks the room left at each level and raises std::bad_alloc at the
// floor instead of running off the stack; with room enough it gives what an
// unchecked walk gives. The walks of references need no recursion that could
// go past the floor: a release stops there (its nodes live on), a revival
// finds its nodes first and refuses, changing nothing, when memory is short.
#include "cdd_support.h"
#include "../support/failing_allocation.h"

#include "base/stack_room.h"

#include <pthread.h>
#include <sys/mman.h>

#include <exception>
#include <functional>
#include <new>

using namespace cddtest;

namespace {

// Runs f on a thread whose stack of the given size was mapped here and whose
// floor lies reserve bytes above its low end; the exception f ended with, or
// null.
std::exception_ptr runOnStack(std::size_t bytes, std::size_t reserve,
                              const std::function<void()>& f)
{
    struct Run {
        const std::function<void()>* f;
        void* low;
        std::size_t reserve;
        std::exception_ptr failure;
    };
    void* low = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                     -1, 0);
    if (low == MAP_FAILED) return std::make_exception_ptr(std::runtime_error("no stack"));
    Run run{&f, low, reserve, nullptr};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, low, bytes);
    pthread_t thread;
    auto body = [](void* argument) -> void* {
        auto* r = static_cast<Run*>(argument);
        base::recordStackFloor(r->low, r->reserve);
        try {
            (*r->f)();
        } catch (...) {
            r->failure = std::current_exception();
        }
        return nullptr;
    };
    if (pthread_create(&thread, &attributes, body, &run) != 0) {
        run.failure = std::make_exception_ptr(std::runtime_error("no thread"));
    } else {
        pthread_join(thread, nullptr);
    }
    pthread_attr_destroy(&attributes);
    munmap(low, bytes);
    return run.failure;
}

bool isBadAlloc(const std::exception_ptr& failure)
{
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return true;
    } catch (...) {
    }
    return false;
}

// Over 45 clocks every clock difference bounded, none implied by the others
// (x_i - x_j within 10 (i - j) +- 5 + shift): its diagram has a level for
// each of the 990 pairs of clocks other than the reference clock on its
// path to true.
constexpr uint32_t kClocks = 46;

Zone denseZone(int32_t shift)
{
    Zone z(kClocks * kClocks);
    dbmInit(z.data(), kClocks);
    for (uint32_t i = 1; i < kClocks; ++i) {
        z[i * kClocks] = dbmRawLe(1000);
        for (uint32_t j = 1; j < kClocks; ++j)
            if (i != j) z[i * kClocks + j] = dbmRawLe(10 * (int32_t(i) - int32_t(j)) + 5 + shift);
    }
    EXPECT_TRUE(dbmClose(z.data(), kClocks));
    return z;
}

class CddStackRoom : public Package {
protected:
    void SetUp() override { start(kClocks); }
};

// The shape of a diagram, alike for equal results of two runs of the
// package (whose node words differ).
struct Shape {
    int nodes;
    int edges;
    uint64_t paths;
    bool operator==(const Shape& other) const
    {
        return nodes == other.nodes && edges == other.edges && paths == other.paths;
    }
};

Shape shapeOf(CDDRef a) { return Shape{cddNodeCount(a), cddEdgeCount(a), cddPathCount(a, 1u << 20)}; }

// Each walk of the package that recurses once per level, on a deep diagram
// made beforehand: on a small stack it raises std::bad_alloc; on a large one
// it gives what the unchecked walk gives on this thread.
TEST_F(CddStackRoom, DeepWalksStopAtTheFloorAndAgreeAboveIt)
{
    const Zone zone = denseZone(0), shifted = denseZone(1);
    std::vector<uint32_t> levelMap, clockMap(kClocks), levelMask, clockMask(kClocks);
    for (uint32_t c = 0; c < kClocks; ++c) clockMap[c] = c;
    clockMask[kClocks - 1] = 1;
    // The zone's diagram and the shifted one's; the first operand of the
    // reduction is their conjunction (one path to true, as deep as both),
    // made before the walk. Walks over the paths of a difference would take
    // minutes at this depth.
    auto operands = [&](bool conjunction) {
        CDDHandle a(cddFromZone(zone.data(), kClocks)), b(cddFromZone(shifted.data(), kClocks));
        if (conjunction) a = cddAnd(a, b);
        return std::make_pair(a, b);
    };
    struct Case {
        const char* walk;
        bool conjunction;
        std::function<CDDRef(CDDRef, CDDRef)> run;
    };
    const Case cases[] = {
        {"apply", false, [](CDDRef a, CDDRef b) { return cddAnd(a, cddNot(b)); }},
        {"reduction", true, [](CDDRef a, CDDRef) { return cddReduce(a); }},
        {"apply with reduction", false,
         [](CDDRef a, CDDRef b) {
             cddApply(cddTrue, cddFalse, cddOpAnd);  // the operation it repeats
             return cddApplyReduce(a, b);
         }},
        {"zone inclusion", false,
         [&](CDDRef a, CDDRef) {
             return cddContainsZone(a, zone.data(), kClocks) ? cddTrue : cddFalse;
         }},
        {"renaming", false,
         [&](CDDRef a, CDDRef) { return cddReplace(a, levelMap.data(), clockMap.data()); }},
        {"quantification", false,
         [&](CDDRef a, CDDRef) { return cddExists(a, levelMask.data(), clockMask.data()); }},
    };
    for (const Case& c : cases) {
        Shape expected, checked{};
        for (bool onThread : {false, true}) {
            cddShutdown();
            start(kClocks);
            levelMap.resize(cddLevelCount());
            levelMask.assign(cddLevelCount(), 0);
            for (uint32_t k = 0; k < cddLevelCount(); ++k) levelMap[k] = k;
            auto [a, b] = operands(c.conjunction);
            if (!onThread) {
                expected = shapeOf(CDDHandle(c.run(a, b)));
                continue;
            }
            const auto large = runOnStack(std::size_t(64) << 20, std::size_t(128) << 10,
                                          [&]() { checked = shapeOf(CDDHandle(c.run(a, b))); });
            EXPECT_FALSE(large) << c.walk;
        }
        EXPECT_TRUE(expected == checked) << c.walk;
        EXPECT_GT(expected.nodes, 0) << c.walk;
        cddShutdown();
        start(kClocks);
        auto [a, b] = operands(c.conjunction);
        const auto small = runOnStack(std::size_t(256) << 10, std::size_t(128) << 10,
                                      [&]() { c.run(a, b); });
        EXPECT_TRUE(isBadAlloc(small)) << c.walk;
    }
}

// A release that can grow neither its scratch stack nor the machine stack
// stops: the nodes below stay alive (and are never freed while referenced),
// and the package goes on to build and check diagrams.
TEST_F(CddStackRoom, ReleaseWithoutRoomKeepsTheNodesBelowAlive)
{
    const Zone zone = denseZone(0);
    auto releaseWithout = [&](bool room) {
        cddShutdown();
        start(kClocks);
        {
            CDDHandle h(cddFromZone(zone.data(), kClocks));
            std::vector<cdd_detail::Node*>().swap(cdd_detail::pkg.walkStack);
            testsupport::FailingAllocation fail(1);
            if (!room) base::stackFloor = ~std::uintptr_t(0);
            h = CDDHandle();
            base::clearStackFloor();
        }
        cdd_detail::collectAllNow();
        const uint32_t live = cddStatistics().nodes - cddStatistics().freeNodes;
        CDDHandle again(cddFromZone(zone.data(), kClocks));
        ::testing::internal::CaptureStderr();
        cddCheck(again);
        EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
        Point inside(kClocks, 0);
        for (uint32_t i = 1; i < kClocks; ++i) inside[i] = 2 * 10 * int32_t(i);
        EXPECT_TRUE(evaluate(again, inside));
        return live;
    };
    EXPECT_EQ(0u, releaseWithout(true)) << "a release with recursion frees the whole diagram";
    EXPECT_GT(releaseWithout(false), 0u) << "without room the nodes below the root stay";
}

// A revival without memory for the nodes it finds raises std::bad_alloc and
// leaves the dead diagram as it was, whichever growth of its scratch stack
// fails; with memory it revives the whole of it.
TEST_F(CddStackRoom, RevivalWithoutMemoryChangesNothing)
{
    const Zone zone = denseZone(0);
    for (std::size_t n = 1;; ++n) {
        cddShutdown();
        start(kClocks);
        CDDRef a;
        {
            CDDHandle h(cddFromZone(zone.data(), kClocks));
            a = h.get();
        }
        const CDDStatistics before = cddStatistics();
        ASSERT_GT(before.deadNodes, 900u);
        std::vector<cdd_detail::Node*>().swap(cdd_detail::pkg.walkStack);
        bool refused = false, reached;
        {
            testsupport::FailingAllocation fail(n);
            try {
                cddReference(a);
            } catch (const std::bad_alloc&) {
                refused = true;
            }
            reached = fail.reached();
        }
        EXPECT_EQ(reached, refused) << "failing allocation " << n;
        if (!reached) {
            EXPECT_GT(n, 3u) << "the revival never grew its stack";
            EXPECT_EQ(0u, cddStatistics().deadNodes);
            break;
        }
        EXPECT_EQ(before.deadNodes, cddStatistics().deadNodes) << "failing allocation " << n;
        EXPECT_EQ(0u, cddReferenceCount(a)) << "failing allocation " << n;
        cddReference(a);
        EXPECT_EQ(0u, cddStatistics().deadNodes) << "failing allocation " << n;
        ::testing::internal::CaptureStderr();
        cddCheck(a);
        EXPECT_EQ("", ::testing::internal::GetCapturedStderr()) << "failing allocation " << n;
        cddRelease(a);
    }
}

}  // namespace
