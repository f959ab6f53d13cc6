#include "cdd/path_extraction.h"

#include <cassert>
#include <vector>

#include "cdd/kernel.h"

using namespace cdd_detail;

namespace {

// The diagram of the first path of a: the conjunction of the intervals (and
// boolean literals) the path takes. It is made bottom up, one node per
// step: conjoining the steps top down would walk the chain made so far at
// every step, the square of the path's length.
CDDRef firstPath(CDDRef a)
{
    struct Step {
        uint32_t level;
        int32_t lower, upper;  // a boolean level: lower is 1 for the high child
    };
    static std::vector<Step> steps;
    steps.clear();
    for (CDDRef x = a; !isTerminal(x);) {
        uint32_t level = levelOf(x);
        if (pkg.levels[level].type == 1) {
            CDDRef low = boolChildren(nodeOf(x))[0] ^ complementOf(x);
            bool takeLow = low != cddFalse;
            steps.push_back(Step{level, takeLow ? 0 : 1, 0});
            x = takeLow ? low : boolChildren(nodeOf(x))[1] ^ complementOf(x);
            continue;
        }
        IntervalView v = intervalsOf(x);
        uint32_t k = v.child(0) == cddFalse ? 1 : 0;
        steps.push_back(Step{level, k == 0 ? cddMinusInfinity : v.bounds[k - 1], v.bounds[k]});
        x = v.child(k);
    }
    Held path(cddTrue);
    for (auto s = steps.rbegin(); s != steps.rend(); ++s) {
        if (pkg.levels[s->level].type == 1) {
            path = s->lower == 0 ? cddMakeBoolNode(s->level, path, cddFalse)
                                 : cddMakeBoolNode(s->level, cddFalse, path);
            continue;
        }
        // The work pairs hold a reference on their children, which making
        // the node drops.
        std::size_t base = workTop();
        if (s->lower != cddMinusInfinity) pushPair(cddFalse, s->lower);
        addRef(path);
        pushPair(path, s->upper);
        if (s->upper != cddInfinity) pushPair(cddFalse, cddInfinity);
        path = finishClockNode(s->level, base);
    }
    CDDRef r = path.keep();
    dropRef(r);
    return r;
}

}  // namespace

CDDRef cddExtractPath(CDDRef a, int32_t* dbm, uint32_t d)
{
    assert(pkg.running && a != cddFalse);
    CDDRef r;
    {
        Held whole(a);
        cddFirstPathZone(a, dbm, d);
        Held path(firstPath(a));
        r = cddMinus(whole, path);
        addRef(r);
    }
    dropRef(r);
    return r;
}
