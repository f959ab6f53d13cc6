#include "cdd/path_extraction.h"

#include <cassert>

#include "cdd/kernel.h"

using namespace cdd_detail;

namespace {

// The diagram of the first path of a: the conjunction of the intervals (and
// boolean literals) the path takes.
CDDRef firstPath(CDDRef a)
{
    Held path(cddTrue);
    for (CDDRef x = a; !isTerminal(x);) {
        uint32_t level = levelOf(x);
        if (pkg.levels[level].type == 1) {
            CDDRef low = boolChildren(nodeOf(x))[0] ^ complementOf(x);
            bool takeLow = low != cddFalse;
            Held literal(takeLow ? cddMakeBoolNode(level, cddTrue, cddFalse)
                                 : cddMakeBoolNode(level, cddFalse, cddTrue));
            path = cddAnd(path, literal);
            x = takeLow ? low : boolChildren(nodeOf(x))[1] ^ complementOf(x);
            continue;
        }
        IntervalView v = intervalsOf(x);
        uint32_t k = v.child(0) == cddFalse ? 1 : 0;
        int32_t lower = k == 0 ? cddMinusInfinity : v.bounds[k - 1];
        Held interval(cddInterval(level, lower, v.bounds[k]));
        path = cddAnd(path, interval);
        x = v.child(k);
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
