// Further operations on diagrams: constraint and variable diagrams,
// if-then-else, counting, checking and marking.
#include "cdd/kernel.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <unordered_map>
#include <vector>

using namespace cdd_detail;

namespace {

bool isMinusInfinity(int32_t raw) { return raw <= cddMinusInfinity; }

// Negation of a raw bound that maps infinity and minus infinity onto each other.
int32_t negateLower(int32_t upper)
{
    return upper == cddInfinity ? cddMinusInfinity : dbmRawNegate(upper);
}
int32_t negateUpper(int32_t lower)
{
    return isMinusInfinity(lower) ? cddInfinity : dbmRawNegate(lower);
}

CDDRef twoIntervals(uint32_t level, CDDRef first, int32_t bound, CDDRef second)
{
    std::size_t base = workTop();
    pushPair(first, bound);
    pushPair(second, cddInfinity);
    return finishClockNode(level, base);  // terminals: no references to hold
}

// Visits every node below a once, marking it in bit 30; clears the marks after
// when clear is set.
template <typename F>
void walkNodes(CDDRef a, bool clear, F visit)
{
    std::vector<Node*> stack, seen;
    stack.push_back(nodeOf(a));
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        if (n->info & markFlag) continue;
        n->info |= markFlag;
        seen.push_back(n);
        visit(n);
        forEachChild(n, [&](CDDRef c) { stack.push_back(nodeOf(c)); });
    }
    if (clear)
        for (Node* n : seen) n->info &= ~markFlag;
}

}  // namespace

CDDRef cddVariable(uint32_t level)
{
    assert(level < cddLevelCount() && pkg.levels[level].type == 1);
    return cddMakeBoolNode(level, cddFalse, cddTrue);
}

CDDRef cddInterval(uint32_t level, int32_t lower, int32_t upper)
{
    assert(level < cddLevelCount() && pkg.levels[level].type == 0);
    if (isMinusInfinity(lower)) {
        if (upper == cddInfinity) return cddTrue;
        return twoIntervals(level, cddTrue, upper, cddFalse);
    }
    if (lower >= upper) return cddFalse;  // no value lies in the interval
    std::size_t base = workTop();
    pushPair(cddFalse, lower);
    pushPair(cddTrue, upper);
    if (upper != cddInfinity) pushPair(cddFalse, cddInfinity);
    return finishClockNode(level, base);
}

CDDRef cddUpperBound(uint32_t level, int32_t upper)
{
    assert(level < cddLevelCount() && pkg.levels[level].type == 0);
    if (upper == cddInfinity) return cddTrue;
    if (isMinusInfinity(upper)) return cddFalse;
    return twoIntervals(level, cddTrue, upper, cddFalse);
}

CDDRef cddConstraint(uint32_t a, uint32_t b, int32_t lower, int32_t upper)
{
    assert(a != b);
    if (a > b) return cddInterval(cddPairLevel(a, b), lower, upper);
    return cddInterval(cddPairLevel(b, a), negateLower(upper), negateUpper(lower));
}

CDDRef cddUpperConstraint(uint32_t a, uint32_t b, int32_t upper)
{
    assert(a != b);
    if (a > b) return cddUpperBound(cddPairLevel(a, b), upper);
    if (upper == cddInfinity) return cddTrue;
    if (isMinusInfinity(upper)) return cddFalse;
    // x_a - x_b <= u is the complement of x_b - x_a <= 1 - u.
    return cddNot(cddUpperBound(cddPairLevel(b, a), dbmRawNegate(upper)));
}

CDDRef cddRestrictInterval(CDDRef a, uint32_t level, int32_t lower, int32_t upper)
{
    if (isMinusInfinity(lower) && upper == cddInfinity) return a;
    addRef(a);
    CDDRef interval = cddInterval(level, lower, upper);
    addRef(interval);
    CDDRef r = cddApply(a, interval, cddOpAnd);
    addRef(r);
    return handBack(r, {interval, a});
}

CDDRef cddIte(CDDRef a, CDDRef b, CDDRef c)
{
    addRef(a);
    addRef(b);
    addRef(c);
    CDDRef then = cddApply(a, b, cddOpAnd);
    addRef(then);
    CDDRef otherwise = cddApply(cddNot(a), c, cddOpAnd);
    addRef(otherwise);
    CDDRef r = cddNot(cddApply(cddNot(then), cddNot(otherwise), cddOpAnd));
    addRef(r);
    return handBack(r, {then, otherwise, a, b, c});
}

int cddNodeCount(CDDRef a)
{
    if (!a) return cddError(cddErrorNullNode);
    int count = 0;
    walkNodes(a, true, [&](Node*) { ++count; });
    return count;
}

namespace {

// The paths from a to true by a walk along every path, for the small
// diagrams that most counts meet: no allocation, no sorting. False when the
// walk would take more steps, or a deeper stack, than it has.
bool countPathsByWalk(CDDRef a, uint64_t& paths)
{
    constexpr std::size_t stackWords = 128;
    constexpr uint32_t maxSteps = 512;
    CDDRef stack[stackWords];
    std::size_t top = 0;
    stack[top++] = a;
    paths = 0;
    for (uint32_t steps = 0; top != 0; ++steps) {
        if (steps == maxSteps) return false;
        const CDDRef x = stack[--top];
        if (isTerminal(x)) {
            paths += x == cddTrue ? 1 : 0;
            continue;
        }
        Node* n = nodeOf(x);
        const uint32_t children = n->intervals == 0 ? 2 : n->intervals;
        if (stackWords - top < children) return false;
        forEachChild(n, [&](CDDRef c) { stack[top++] = c ^ complementOf(x); });
    }
    return true;
}

}  // namespace

uint64_t cddPathCount(CDDRef a, uint64_t cap)
{
    if (a == cddTrue) return std::min<uint64_t>(1, cap);
    if (a == cddFalse) return 0;
    uint64_t walked;
    if (countPathsByWalk(a, walked)) return std::min(walked, cap);
    // The paths of every node (read without complement) to either terminal,
    // deepest level first, so that a node's children are counted before it.
    struct Paths {
        uint64_t toTrue;
        uint64_t toFalse;
    };
    std::vector<Node*> nodes;
    walkNodes(a, true, [&](Node* n) {
        if (n != &terminal) nodes.push_back(n);
    });
    std::sort(nodes.begin(), nodes.end(),
              [](const Node* x, const Node* y) { return levelOf(x) > levelOf(y); });
    std::unordered_map<const Node*, Paths> paths;
    paths.reserve(nodes.size() + 1);
    paths[&terminal] = Paths{0, 1};  // the plain terminal word is false
    auto add = [cap](uint64_t x, uint64_t y) { return std::min(cap, x + y); };
    for (Node* n : nodes) {
        Paths sum{0, 0};
        forEachChild(n, [&](CDDRef c) {
            const Paths& child = paths.at(nodeOf(c));
            bool complemented = complementOf(c) != 0;
            sum.toTrue = add(sum.toTrue, complemented ? child.toFalse : child.toTrue);
            sum.toFalse = add(sum.toFalse, complemented ? child.toTrue : child.toFalse);
        });
        paths[n] = sum;
    }
    const Paths& top = paths.at(nodeOf(a));
    return complementOf(a) != 0 ? top.toFalse : top.toTrue;
}

int cddEdgeCount(CDDRef a)
{
    if (!a) return cddError(cddErrorNullNode);
    int count = 0;
    walkNodes(a, true, [&](Node* n) {
        if (n != &terminal) count += n->intervals == 0 ? 2 : int(n->intervals);
    });
    return count;
}

void cddCheck(CDDRef a)
{
    walkNodes(a, true, [&](Node* n) {
        if (n == &terminal) return;
        forEachChild(n, [&](CDDRef c) {
            if (countOf(nodeOf(c)) == 0) std::fwrite("Invalid CDD\n", 1, 12, stderr);
        });
    });
}

void cddMarkClockLevels(uint32_t* flags, uint32_t a)
{
    for (uint32_t b = 0; b < pkg.width; ++b) {
        if (b == a) continue;
        flags[a > b ? cddPairLevel(a, b) : cddPairLevel(b, a)] = 1;
    }
}

void cddMarkAll(CDDRef a)
{
    walkNodes(a, false, [](Node*) {});
}
