// The boolean apply operation over diagrams and its cache.
#include "cdd/kernel.h"

#include "base/stack_room.h"

#include <algorithm>
#include <cassert>

namespace cdd_detail {

namespace {

// The answer when one operand decides the result, else 0.
CDDRef terminalCase(CDDRef a, CDDRef b, int op)
{
    // Conjunction: equal operands give either one, true gives the other, false absorbs, and an
    // operand with its complement gives false. 0 means not decided.
    if (op == cddOpAnd) {
        if (a == b) return b;
        if (b == cddTrue) return a;
        if (a == cddFalse) return a;
        if (b == cddFalse) return b;
        if (a == (b ^ 1)) return cddFalse;
        if (a == cddTrue) return b;
        return 0;
    }
    // Exclusive or: equal gives false, complements give true, false leaves the other, and true
    // complements the other through bit 0.
    if (a == b) return cddFalse;
    if (a == (b ^ 1)) return cddTrue;
    if (a == cddFalse) return b;
    if (b == cddFalse) return a;
    if (a == cddTrue) return b ^ 1;
    if (b == cddTrue) return a ^ 1;
    return 0;
}

}  // namespace

CDDRef applyRec(CDDRef a, CDDRef b, int op)
{
    // Checked at every level, so a deep diagram raises std::bad_alloc here.
    base::ensureStackRoom();
    if (CDDRef r = terminalCase(a, b, op)) return r;
    // Both operations are symmetric: ordering the pair makes (a, b) and (b, a) share one cache
    // entry.
    if (a < b) std::swap(a, b);
    if (CDDRef cached = cachedApply(a, b, op)) {
        // A cached result may have been released and left dead but findable; it is revived before
        // it is handed back.
        if (isDead(nodeOf(cached))) cddRevive(cached);
        return cached;
    }
    uint32_t la = levelOf(a), lb = levelOf(b);
    uint32_t top = std::min(la, lb);
    CDDRef r;
    if (pkg.levels[top].type == 1) {
        CDDRef al, ah, bl, bh;
        cofactors(a, top, al, ah);
        cofactors(b, top, bl, bh);
        CDDRef low = applyRec(al, bl, op);
        // Each child result is held while the next recursion or the node's making may run a
        // collection, and is dropped once the node is made.
        addRef(low);
        CDDRef high = applyRec(ah, bh, op);
        addRef(high);
        r = cddMakeBoolNode(top, low, high);
        dropRef(low);
        dropRef(high);
    } else {
        // An operand below the top level is one interval: itself up to infinity.
        const int32_t infinity = cddInfinity;
        IntervalView va = la == top ? intervalsOf(a) : IntervalView{&a, &infinity, 1, 0};
        IntervalView vb = lb == top ? intervalsOf(b) : IntervalView{&b, &infinity, 1, 0};
        // The new node's pairs are pushed on the work stack above base; finishClockNode builds the
        // node from them.
        std::size_t base = workTop();
        uint32_t ia = 0, ib = 0;
        CDDRef previous = applyRec(va.child(0), vb.child(0), op);
        addRef(previous);
        // Merges the two bound lists, advancing whichever operand's interval ends at the smaller
        // bound (both when equal). Bounds {3, inf} and {5, inf} make three intervals: up to 3, up
        // to 5, above 5.
        for (;;) {
            int32_t ua = va.bounds[ia], ub = vb.bounds[ib];
            int32_t bound = std::min(ua, ub);
            if (bound == cddInfinity) break;
            if (ua == bound) ++ia;
            if (ub == bound) ++ib;
            CDDRef current = applyRec(va.child(ia), vb.child(ib), op);
            addRef(current);
            // An equal neighbour keeps only previous and drops the extra reference, so adjacent
            // intervals never share a child.
            if (current != previous) {
                pushPair(previous, bound);
                previous = current;
            } else {
                dropRef(current);
            }
        }
        pushPair(previous, cddInfinity);
        r = finishClockNode(top, base);
    }
    applyCacheEntry(a, b, op) = CacheEntry{r, a, b, uint32_t(op)};
    return r;
}

}  // namespace cdd_detail

using namespace cdd_detail;

CDDRef cddApply(CDDRef a, CDDRef b, int op)
{
    assert(pkg.running && (op == cddOpAnd || op == cddOpXor));
    // Recorded for cddApplyReduce, which reuses the last operation given here.
    pkg.lastOp = op;
    if (CDDRef r = terminalCase(a, b, op)) return r;
    // The operands may be unreferenced results of earlier operations: keep
    // them through any collection this apply runs.
    addRef(a);
    addRef(b);
    CDDRef r = applyRec(a, b, op);
    addRef(r);
    return handBack(r, {a, b});
}
