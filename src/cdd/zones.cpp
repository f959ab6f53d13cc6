// Diagrams and zones: conversion both ways, reduction along paths, zone
// inclusion.
#include "cdd/kernel.h"
#include "cdd/path.h"
#include "cdd/reduction_limit.h"

#include "base/stack_room.h"
#include "zones/dbm.h"
#include "zones/mingraph.h"

#include <algorithm>
#include <cassert>
#include <unordered_map>
#include <vector>

namespace cdd_detail {

namespace {

PathConstraints path;

// Reductions that do not depend on the path. A reduction asks the path only
// whether constraints on the clocks of the diagram below are feasible, and
// the path's closure restricted to clocks that no constraint on it names
// (with the reference clock) constrains nothing. So a node whose clocks,
// the reference clock aside, all lie above the path's highest named clock
// reduces alike on every such path: a diagram whose paths split early and
// then go on through bounds of other clocks (the zones of a state where
// every process waits for its own clocks) is reduced once below each split,
// not once per path.
//
// The tables are keyed by nodes, and live for one reduction. A key never
// outlives the node it names, because the table holds it: the first time a
// node is asked about, it takes a reference on it, and every node its
// lowest clock was found for lies below such a node (a live node holds its
// children). The operand of a reduction is held by the reduction anyway,
// but an apply result that cddApplyReduce reduces as it finds it in the
// cache is held only while it is walked: without the table's reference, a
// collection later in the walk could free it and give its address to a
// new node, which would then find the old node's entries. Every result kept
// is held too, and release gives all of it back.
class PathIndependentReductions {
public:
    void reset() { on_ = pkg.width >= pkg.freshReductionWidth; }

    // The reduction of a on the current path, from the table when the path
    // names none of its clocks.
    template <typename Reduce>
    CDDRef reduce(CDDRef a, Reduce compute)
    {
        if (!on_ || path.highestNamed() >= lowestHeld(a)) return compute(a);
        auto found = results_.find(a);
        if (found != results_.end()) return found->second;
        CDDRef r = compute(a);
        addRef(r);
        results_.emplace(a, r);
        return r;
    }

    // Gives up the references kept; r, held by the caller, stays.
    void release()
    {
        pkg.reductionSteps += path.takeChanged();
        for (auto& entry : results_) releaseRef(entry.second);
        results_.clear();
        for (CDDRef key : held_) releaseRef(key);
        held_.clear();
        lowest_.clear();
        on_ = false;
    }

private:
    // lowestClock of a node asked about at the top, held from then on.
    uint32_t lowestHeld(CDDRef a)
    {
        if (!isTerminal(a) && lowest_.find(nodeOf(a)) == lowest_.end()) {
            held_.reserve(held_.size() + 1);  // a failed allocation holds nothing
            addRef(a);
            held_.push_back(a);
        }
        return lowestClock(a);
    }

    // The lowest clock other than the reference clock that a level below a
    // (a included) names; above every clock for a terminal.
    uint32_t lowestClock(CDDRef a)
    {
        base::ensureStackRoom();
        if (isTerminal(a)) return ~0u;
        Node* n = nodeOf(a);
        auto found = lowest_.find(n);
        if (found != lowest_.end()) return found->second;
        const CDDLevelInfo& info = pkg.levels[levelOf(n)];
        uint32_t lowest = info.type == 1 ? ~0u : info.clockJ != 0 ? info.clockJ : info.clockI;
        forEachChild(n, [&](CDDRef c) { lowest = std::min(lowest, lowestClock(c)); });
        lowest_.emplace(n, lowest);
        return lowest;
    }

    bool on_ = false;
    std::unordered_map<const Node*, uint32_t> lowest_;
    std::unordered_map<CDDRef, CDDRef> results_;
    std::vector<CDDRef> held_;  // the nodes asked about at the top
};

PathIndependentReductions independent;

// Drops the temporary references of the pairs pushed from base and pops them.
void abandonPairs(std::size_t base)
{
    CDDPair* p = workPairs(base);
    for (std::size_t k = 0, n = workTop() - base; k < n; ++k) dropRef(p[k].child);
    popTo(base);
}

void pushHeld(CDDRef child, int32_t bound)
{
    addRef(child);
    pushPair(child, bound);
}

// The reduction of one clock node, or of the virtual node of an apply, whose
// interval m has upper bound bounds[m] and whose reduced child is child(m)
// (computed with the interval's constraints on the path). same(m, r) tells
// whether r is interval m's original child; when nothing was dropped and every
// child is the same, original is returned.
template <typename Child, typename Same>
CDDRef reduceIntervals(uint32_t level, uint32_t n, const int32_t* bounds, Child child, Same same,
                       CDDRef original)
{
    const CDDLevelInfo& info = pkg.levels[level];
    uint32_t i = info.clockI, j = info.clockJ;
    uint32_t k = 0;
    while (k + 1 < n) {
        bool feasible = path.push(i, j, bounds[k]);
        if (feasible) break;
        path.pop();
        ++k;
    }
    if (k + 1 == n) return child(k);  // the path implies the last interval's lower end
    bool changed = k > 0;
    CDDRef previous = child(k);
    path.pop();
    addRef(previous);
    changed = changed || !same(k, previous);
    std::size_t base = workTop();
    for (uint32_t m = k + 1; m < n; ++m) {
        if (!path.push(j, i, dbmRawNegate(bounds[m - 1]))) {
            path.pop();
            changed = true;  // no later interval is reachable
            break;
        }
        uint32_t pushed = 1;
        if (bounds[m] != cddInfinity) {
            bool feasible = path.push(i, j, bounds[m]);
            assert(feasible);  // the path reaches above bounds[m-1] and up to bounds[k]
            (void)feasible;
            pushed = 2;
        }
        CDDRef r = child(m);
        path.pop(pushed);
        addRef(r);
        changed = changed || !same(m, r);
        if (r != previous) {
            pushPair(previous, bounds[m - 1]);
            previous = r;
        } else {
            dropRef(r);
        }
    }
    pushPair(previous, cddInfinity);
    if (!changed) {
        abandonPairs(base);
        return original;
    }
    return finishClockNode(level, base);
}

CDDRef reduceOnPath(CDDRef a);

// Whether the reductions have passed their limit: the walk then returns
// what is left as it is, and the reduction is refused at its end.
bool pastLimit() { return pkg.reductionSteps + path.changed() > pkg.reductionStop; }

CDDRef reduceRec(CDDRef a)
{
    base::ensureStackRoom();
    if (isTerminal(a) || pastLimit()) return a;
    return independent.reduce(a, reduceOnPath);
}

CDDRef reduceOnPath(CDDRef a)
{
    ++pkg.reductionSteps;
    uint32_t level = levelOf(a);
    if (pkg.levels[level].type == 1) {
        Node* n = nodeOf(a);
        CDDRef low = reduceRec(boolChildren(n)[0] ^ complementOf(a));
        addRef(low);
        CDDRef high = reduceRec(boolChildren(n)[1] ^ complementOf(a));
        addRef(high);
        CDDRef r = cddMakeBoolNode(level, low, high);
        dropRef(low);
        dropRef(high);
        return r;
    }
    IntervalView v = intervalsOf(a);
    return reduceIntervals(
        level, v.n, v.bounds, [&](uint32_t m) { return reduceRec(v.child(m)); },
        [&](uint32_t m, CDDRef r) { return r == v.child(m); }, a);
}

// cddApply and cddReduce in one walk. Results depend on the path, so the
// walk fills no cache; an application the apply cache already holds is
// reduced as found.
CDDRef applyReduceRec(CDDRef a, CDDRef b, int op)
{
    base::ensureStackRoom();
    if (op == cddOpAnd) {
        if (a == b || b == cddTrue) return reduceRec(a);
        if (a == cddTrue) return reduceRec(b);
        if (a == cddFalse || b == cddFalse || a == (b ^ 1)) return cddFalse;
    } else {
        if (a == b) return cddFalse;
        if (a == (b ^ 1)) return cddTrue;
        if (a == cddFalse) return reduceRec(b);
        if (b == cddFalse) return reduceRec(a);
        if (a == cddTrue) return reduceRec(b ^ 1);
        if (b == cddTrue) return reduceRec(a ^ 1);
    }
    if (a < b) std::swap(a, b);
    if (pastLimit()) return applyRec(a, b, op);
    if (CDDRef cached = cachedApply(a, b, op)) {
        addRef(cached);  // revives it, and holds it while it is walked
        CDDRef r = reduceRec(cached);
        addRef(r);
        return handBack(r, {cached});
    }
    uint32_t la = levelOf(a), lb = levelOf(b);
    uint32_t top = std::min(la, lb);
    if (pkg.levels[top].type == 1) {
        CDDRef al, ah, bl, bh;
        cofactors(a, top, al, ah);
        cofactors(b, top, bl, bh);
        CDDRef low = applyReduceRec(al, bl, op);
        addRef(low);
        CDDRef high = applyReduceRec(ah, bh, op);
        addRef(high);
        CDDRef r = cddMakeBoolNode(top, low, high);
        dropRef(low);
        dropRef(high);
        return r;
    }
    const int32_t infinity = cddInfinity;
    IntervalView va = la == top ? intervalsOf(a) : IntervalView{&a, &infinity, 1, 0};
    IntervalView vb = lb == top ? intervalsOf(b) : IntervalView{&b, &infinity, 1, 0};
    struct Joint {
        CDDRef a, b;
    };
    std::vector<Joint> children;
    std::vector<int32_t> bounds;
    for (uint32_t ia = 0, ib = 0;;) {
        int32_t ua = va.bounds[ia], ub = vb.bounds[ib];
        children.push_back(Joint{va.child(ia), vb.child(ib)});
        bounds.push_back(std::min(ua, ub));
        if (bounds.back() == cddInfinity) break;
        if (ua == bounds.back()) ++ia;
        if (ub == bounds.back()) ++ib;
    }
    return reduceIntervals(
        top, uint32_t(bounds.size()), bounds.data(),
        [&](uint32_t m) { return applyReduceRec(children[m].a, children[m].b, op); },
        [](uint32_t, CDDRef) { return false; }, 0);
}

bool containsRec(CDDRef a, const int32_t* dbm, uint32_t d)
{
    base::ensureStackRoom();
    if (a == cddTrue) return true;
    if (a == cddFalse) return false;
    uint32_t level = levelOf(a);
    const CDDLevelInfo& info = pkg.levels[level];
    if (info.type == 1) {
        Node* n = nodeOf(a);
        return containsRec(boolChildren(n)[0] ^ complementOf(a), dbm, d) &&
               containsRec(boolChildren(n)[1] ^ complementOf(a), dbm, d);
    }
    if (info.clockI >= d) return false;
    IntervalView v = intervalsOf(a);
    std::vector<int32_t> copy(dbm, dbm + std::size_t(d) * d);
    for (uint32_t k = 0; k < v.n; ++k) {
        CDDRef child = v.child(k);
        if (child == cddTrue) continue;
        std::copy(dbm, dbm + std::size_t(d) * d, copy.begin());
        DbmConstraint constraints[2];
        std::size_t count = 0;
        if (k > 0)
            constraints[count++] =
                DbmConstraint{info.clockJ, info.clockI, dbmRawNegate(v.bounds[k - 1])};
        if (v.bounds[k] != cddInfinity)
            constraints[count++] = DbmConstraint{info.clockI, info.clockJ, v.bounds[k]};
        if (dbmConstrainArray(copy.data(), d, constraints, count) &&
            !containsRec(child, copy.data(), d))
            return false;
    }
    return true;
}

}  // namespace

}  // namespace cdd_detail

using namespace cdd_detail;

CDDRef cddFromZone(const int32_t* dbm, uint32_t d)
{
    assert(pkg.running && (d <= pkg.width || d <= 1));
    if (dbm[0] < dbmLeZero) return cddFalse;  // a matrix marked empty
    static std::vector<uint32_t> bits;
    bits.resize(std::max<uint32_t>(dbmBitMatrixWords(d), 1));
    dbmAnalyseMinimalGraph(dbm, d, bits.data());
    auto bit = [&](uint32_t i, uint32_t j) {
        uint32_t k = i * d + j;
        return (bits[k / 32] >> (k % 32)) & 1;
    };
    CDDRef current = cddTrue;
    for (uint32_t level = cddLevelCount(); level-- > 0;) {
        const CDDLevelInfo& info = pkg.levels[level];
        if (info.type != 0 || info.clockI >= d) continue;
        uint32_t i = info.clockI, j = info.clockJ;
        bool lower = bit(j, i), upper = bit(i, j);
        if (!lower && !upper) continue;
        std::size_t base = workTop();
        if (lower) pushHeld(cddFalse, dbmRawNegate(dbm[j * d + i]));
        if (upper) {
            pushHeld(current, dbm[i * d + j]);
            pushHeld(cddFalse, cddInfinity);
        } else {
            pushHeld(current, cddInfinity);
        }
        CDDRef next = finishClockNode(level, base);  // moves a complement onto next
        addRef(next);
        dropRef(current);
        current = next;
    }
    dropRef(current);
    return current;
}

void cddFirstPathZone(CDDRef a, int32_t* dbm, uint32_t d)
{
    assert(pkg.running && a != cddFalse);
    // The path's constraints are closed one at a time, as a reduction
    // closes them: each costs the bounds it changes, where closing the
    // constrained matrix at the end would cost a pass over the matrix per
    // clock (the zones of a diagram over many clocks bound every clock).
    static PathConstraints zone;
    zone.reset(d);
    bool feasible = true;
    for (uint32_t c = 1; c < d && feasible; ++c) feasible = zone.push(0, c, dbmLeZero);
    for (CDDRef x = a; feasible && !isTerminal(x);) {
        const CDDLevelInfo& info = pkg.levels[levelOf(x)];
        if (info.type == 1) {
            CDDRef low = boolChildren(nodeOf(x))[0] ^ complementOf(x);
            x = low != cddFalse ? low : boolChildren(nodeOf(x))[1] ^ complementOf(x);
            continue;
        }
        assert(info.clockI < d);
        IntervalView v = intervalsOf(x);
        uint32_t k = 0;
        if (v.child(0) == cddFalse) {
            k = 1;
            feasible = zone.push(info.clockJ, info.clockI, dbmRawNegate(v.bounds[0]));
        }
        feasible = feasible && zone.push(info.clockI, info.clockJ, v.bounds[k]);
        x = v.child(k);
    }
    // A path whose valuations are all negative gives an empty zone.
    if (!feasible) {
        dbmInit(dbm, d);
        dbm[0] = dbmEmptyMark;
        return;
    }
    std::copy(zone.top(), zone.top() + std::size_t(d) * d, dbm);
}

CDDRef cddExtractZone(CDDRef a, int32_t* dbm, uint32_t d)
{
    addRef(a);
    cddFirstPathZone(a, dbm, d);
    // An empty zone takes nothing out.
    CDDRef zone = cddFromZone(dbm, d);
    addRef(zone);
    CDDRef r = cddApply(a, zone ^ 1, cddOpAnd);
    addRef(r);
    return handBack(r, {zone, a});
}

CDDRef cddReduce(CDDRef a)
{
    assert(pkg.running);
    if (isTerminal(a)) return a;
    path.reset(pkg.width);
    independent.reset();
    addRef(a);
    CDDRef r;
    try {
        r = reduceRec(a);
    } catch (...) {
        independent.release();
        releaseRef(a);
        throw;
    }
    addRef(r);
    independent.release();
    if (pkg.reductionSteps > pkg.reductionStop) {
        releaseRef(r);
        releaseRef(a);
        throw CDDReductionLimitExceeded();
    }
    return handBack(r, {a});
}

CDDRef cddApplyReduce(CDDRef a, CDDRef b)
{
    assert(pkg.running);
    path.reset(pkg.width);
    independent.reset();
    addRef(a);
    addRef(b);
    CDDRef r;
    try {
        r = applyReduceRec(a, b, pkg.lastOp);
    } catch (...) {
        independent.release();
        releaseRef(b);
        releaseRef(a);
        throw;
    }
    addRef(r);
    independent.release();
    if (pkg.reductionSteps > pkg.reductionStop) {
        releaseRef(r);
        releaseRef(b);
        releaseRef(a);
        throw CDDReductionLimitExceeded();
    }
    return handBack(r, {a, b});
}

CDDReductionLimit::CDDReductionLimit(uint64_t steps) : enclosing_(pkg.reductionStop)
{
    const uint64_t stop = pkg.reductionSteps + steps;
    pkg.reductionStop = std::min(enclosing_, stop < steps ? ~uint64_t(0) : stop);
}

CDDReductionLimit::~CDDReductionLimit() { pkg.reductionStop = enclosing_; }

uint64_t cddReductionSteps() { return pkg.reductionSteps; }

bool cddContainsZone(CDDRef a, const int32_t* dbm, uint32_t d)
{
    assert(pkg.running);
    return containsRec(a, dbm, d);
}

bool cddEquivalent(CDDRef a, CDDRef b)
{
    Held ha(a), hb(b);
    Held x(cddApply(a, b, cddOpXor));
    return cddReduce(x) == cddFalse;
}
