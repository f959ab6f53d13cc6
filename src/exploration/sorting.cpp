#include "exploration/sorting.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "states/errors.h"

namespace {

// Hands on entries [from, end) of the pairs in the order next gives them;
// when a downstream stage throws, the states not yet handed on go back to
// their pool before the exception passes.
template <typename Pairs, typename PairOf>
void handOn(pipeline::Sink<SuccessorPair>* sink, Pairs& pairs, PairOf pairOf)
{
    size_t handed = 0;
    try {
        for (; handed < pairs.size(); ++handed) {
            sink->receive(&pairOf(pairs[handed]));
        }
    } catch (...) {
        for (size_t k = handed + 1; k < pairs.size(); ++k) pairOf(pairs[k]).first->release();
        pairs.clear();
        throw;
    }
    pairs.clear();
}

template <typename Pairs, typename PairOf>
void releaseAll(Pairs& pairs, PairOf pairOf)
{
    for (auto& entry : pairs) pairOf(entry).first->release();
    pairs.clear();
}

SuccessorPair& pairOfPair(SuccessorPair& pair) { return pair; }

}  // namespace

// ---- RandomSortingFilter ---------------------------------------------------------

RandomSortingFilter::~RandomSortingFilter() { releaseAll(pending, pairOfPair); }

bool RandomSortingFilter::receive(SuccessorPair* pair)
{
    pending.push_back(*pair);
    return true;
}

bool RandomSortingFilter::after(bool)
{
    // Drawing modulo i (not i + 1) always exchanges entry i with an earlier
    // one, which makes the permutation a single cycle.
    for (size_t i = 1; i < pending.size(); ++i) {
        const size_t j = static_cast<size_t>(lrand48()) % i;
        std::swap(pending[i], pending[j]);
    }
    handOn(sink, pending, pairOfPair);
    return true;
}

// ---- CostSortingFilter -----------------------------------------------------------

CostSortingFilter::~CostSortingFilter()
{
    releaseAll(pending, [](Record& r) -> SuccessorPair& { return r.pair; });
}

void CostSortingFilter::setProperty(const char* key, void* value)
{
    if (key == PRUNING) {
        costFunction = reinterpret_cast<::CostFunction>(value);
    }
}

bool CostSortingFilter::receive(SuccessorPair* pair)
{
    if (costFunction == nullptr) {
        pair->first->release();
        throw Bug("The cost sorting stage has no cost function");
    }
    const uint32_t tie = static_cast<uint32_t>(lrand48());
    const int32_t cost = costFunction(*pair->first);
    pending.push_back({cost, tie, *pair});
    return true;
}

bool CostSortingFilter::after(bool result)
{
    // Ascending by cost, then tie; handed on from the last record.
    std::sort(pending.begin(), pending.end(), [](const Record& a, const Record& b) {
        return a.cost != b.cost ? a.cost > b.cost : a.tie > b.tie;
    });
    handOn(sink, pending, [](Record& r) -> SuccessorPair& { return r.pair; });
    return result;
}

RandomSortingFilter* createRandomSortingFilter() { return new RandomSortingFilter(); }

CostSortingFilter* createCostSortingFilter() { return new CostSortingFilter(); }
