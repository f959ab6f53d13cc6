// Renaming, existential quantification and the merging of intervals.
#include "cdd/kernel.h"
#include "cdd/path.h"

#include "base/stack_room.h"

#include <cassert>
#include <vector>

using namespace cdd_detail;

namespace {

// Renaming commutes with negation, so results are cached per plain node word,
// tagged with the number of the top-level call.
CDDRef replaceRec(CDDRef a, const uint32_t* levelMap, const uint32_t* clockMap)
{
    base::ensureStackRoom();
    if (isTerminal(a)) return a;
    CDDRef c = complementOf(a), plain = a ^ c;
    // The slot depends only on the plain node, so a node and its complement share one entry; a
    // later write to the same slot simply overwrites it.
    uint32_t index = foldWord(plain) * 4256249u % pkg.cacheSize;
    CacheEntry* e = &pkg.replaceCache[index];
    // An entry counts only if it was written during this top-level call, because the maps of
    // earlier calls may differ.
    if (e->a == plain && e->op == pkg.opCount) {
        // A cached result may have been left dead since it was stored, so it is revived before it
        // is handed back.
        if (isDead(nodeOf(e->result))) cddRevive(e->result);
        return e->result ^ c;
    }
    uint32_t level = levelOf(plain);
    const CDDLevelInfo& info = pkg.levels[level];
    Held result(cddFalse);
    // The level is renamed through cddIte rather than by making a node directly, because nothing
    // ties the new level to lie above those of the renamed children.
    if (info.type == 1) {
        Held high(replaceRec(boolChildren(nodeOf(plain))[1], levelMap, clockMap));
        Held low(replaceRec(boolChildren(nodeOf(plain))[0], levelMap, clockMap));
        Held variable(cddVariable(levelMap[level]));
        result = cddIte(variable, high, low);
    } else {
        IntervalView v = intervalsOf(plain);
        uint32_t i = clockMap[info.clockI], j = clockMap[info.clockJ];
        // Each interval k becomes the constraint from bounds[k-1] (cddMinusInfinity for k = 0) to
        // bounds[k] on the mapped clocks, conjoined with its renamed child; the pieces are joined
        // by cddOr.
        for (uint32_t k = 0; k < v.n; ++k) {
            Held child(replaceRec(v.child(k), levelMap, clockMap));
            Held constraint(
                cddConstraint(i, j, k == 0 ? cddMinusInfinity : v.bounds[k - 1], v.bounds[k]));
            Held piece(cddAnd(constraint, child));
            result = cddOr(result, piece);
        }
    }
    CDDRef r = result.keep();
    dropRef(r);  // live and unreferenced, like every result handed back
    e = &pkg.replaceCache[index];
    *e = CacheEntry{r, plain, 0, pkg.opCount};
    pkg.replaceWritten = true;
    return r ^ c;
}

// The walk of cddExists: every path to true, with the closure of its clock
// constraints and its boolean literals, adds the projection of its zone onto
// the clocks that stay, conjoined with the literals on levels that stay.
struct Quantifier {
    const uint32_t* levelMask;
    const uint32_t* clockMask;
    uint32_t width;
    PathConstraints path;
    // The boolean levels on the current path that survive quantification, each with the value the
    // path takes.
    std::vector<std::pair<uint32_t, bool>> literals;
    std::vector<int32_t> zone;
    CDDRef result = cddFalse;  // held

    void walk(CDDRef x)
    {
        base::ensureStackRoom();
        if (x == cddFalse) return;
        if (x == cddTrue) {
            addPathPiece();
            return;
        }
        uint32_t level = levelOf(x);
        const CDDLevelInfo& info = pkg.levels[level];
        if (info.type == 1) {
            CDDRef low, high;
            cofactors(x, level, low, high);
            // A quantified level adds no literal, so both of its children contribute to the union.
            bool keep = !levelMask[level];
            if (keep) literals.emplace_back(level, false);
            walk(low);
            if (keep) literals.back().second = true;
            walk(high);
            if (keep) literals.pop_back();
            return;
        }
        IntervalView v = intervalsOf(x);
        for (uint32_t k = 0; k < v.n; ++k) {
            uint32_t pushed = 0;
            bool feasible = true;
            // Interval k adds a lower bound as the negated constraint clockJ - clockI and an upper
            // bound unless it is cddInfinity. Infeasible intervals are skipped. pushed counts
            // every push, failed ones included, so the pop matches.
            if (k > 0) {
                feasible = path.push(info.clockJ, info.clockI, dbmRawNegate(v.bounds[k - 1]));
                ++pushed;
            }
            if (feasible && v.bounds[k] != cddInfinity) {
                feasible = path.push(info.clockI, info.clockJ, v.bounds[k]);
                ++pushed;
            }
            if (feasible) walk(v.child(k));
            path.pop(pushed);
        }
    }

    void addPathPiece()
    {
        const int32_t* closed = path.top();
        // The closed matrix is copied, so a quantified clock's bounds on the other clocks stay
        // implied among them. For example, with width 3 and clock 2 quantified, entries [2][0],
        // [2][1], [0][2] and [1][2] become dbmInfinity.
        zone.assign(closed, closed + std::size_t(width) * width);
        for (uint32_t c = 1; c < width; ++c) {
            if (!clockMask[c]) continue;
            for (uint32_t k = 0; k < width; ++k) {
                if (k == c) continue;
                zone[c * width + k] = dbmInfinity;
                zone[k * width + c] = dbmInfinity;
            }
        }
        Held piece(cddFromZone(zone.data(), width));
        for (auto& literal : literals) {
            Held variable(cddVariable(literal.first));
            piece = cddAnd(piece, literal.second ? CDDRef(variable) : cddNot(variable));
        }
        CDDRef next = cddOr(result, piece);
        // next is held before the old result is released, so a cddOr that returns the same diagram
        // does not free it in between.
        addRef(next);
        releaseRef(result);
        result = next;
    }
};

}  // namespace

CDDRef cddReplace(CDDRef a, const uint32_t* levelMap, const uint32_t* clockMap)
{
    assert(pkg.running);
    // A new call number makes the replace cache entries from earlier calls miss.
    ++pkg.opCount;
    addRef(a);
    CDDRef r = replaceRec(a, levelMap, clockMap);
    addRef(r);
    return handBack(r, {a});
}

CDDRef cddExists(CDDRef a, const uint32_t* levelMask, const uint32_t* clockMask)
{
    assert(pkg.running && !clockMask[0]);
    ++pkg.opCount;
    addRef(a);
    Quantifier q{levelMask, clockMask, pkg.width, {}, {}, {}, cddFalse};
    q.path.reset(pkg.width);
    q.walk(a);
    return handBack(q.result, {a});
}

namespace {

// The merging of one node's intervals; the result comes with a reference.
CDDRef mergeRec(CDDRef a)
{
    base::ensureStackRoom();
    if (isTerminal(a)) return a;
    uint32_t level = levelOf(a);
    if (pkg.levels[level].type == 1) {
        CDDRef low, high;
        cofactors(a, level, low, high);
        Held mergedLow(mergeRec(low));
        Held mergedHigh(mergeRec(high));
        // The rebuilt node takes its own references on the children.
        releaseRef(mergedLow);  // mergeRec's own references, now held twice
        releaseRef(mergedHigh);
        Held r(cddMakeBoolNode(level, mergedLow, mergedHigh));
        return r.keep();
    }
    IntervalView v = intervalsOf(a);
    Held result(cddFalse);
    Held current(v.child(0));
    // The current run of intervals spans from..to and has current as its child.
    int32_t from = cddMinusInfinity, to = v.bounds[0];
    auto addMerged = [&](int32_t upper) {
        Held merged(mergeRec(current));
        // mergeRec's reference is dropped, since merged holds one of its own.
        releaseRef(merged);
        Held restricted(cddRestrictInterval(merged, level, from, upper));
        result = cddOr(result, restricted);
    };
    // Interval k joins the run when the union of both children, restricted to the joint range,
    // equals the two restrictions kept apart. With children A, A, B, the first two join; if B
    // differs, A is emitted up to bounds[1], and B from there to infinity.
    for (uint32_t k = 1; k < v.n; ++k) {
        CDDRef next = v.child(k);
        Held left(cddRestrictInterval(current, level, from, to));
        Held right(cddRestrictInterval(next, level, to, v.bounds[k]));
        Held apart(cddOr(left, right));
        Held joint(cddOr(current, next));
        Held together(cddRestrictInterval(joint, level, from, v.bounds[k]));
        if (cddEquivalent(apart, together)) {
            current = CDDRef(joint);
        } else {
            addMerged(to);
            current = next;
            from = to;
        }
        to = v.bounds[k];
    }
    addMerged(cddInfinity);
    return result.keep();
}

}  // namespace

CDDRef cddMergeIntervals(CDDRef a)
{
    assert(pkg.running);
    addRef(a);
    return handBack(mergeRec(a), {a});
}
