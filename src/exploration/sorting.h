// Stages that reorder the successors of one explored state.
//
// A SortingFilter sits in the successor chain and collects every successor
// pair it receives; it is also the observer of the ObservableFilter through
// which the search loop feeds each waiting state into the chain. When the
// chain has finished with that state, the observable filter calls after, and
// the sorting filter hands the collected pairs on in its own order.
//
//   RandomSortingFilter  a random single cycle through all successors (no
//                        pair keeps its place): random depth-first search.
//   CostSortingFilter    by cost (PRUNING), the highest first, so that with a
//                        last-in, first-out list the cheapest is explored
//                        next; equal costs by a random tie.
//
// The collected pairs (and their states) belong to the filter until handed
// on; the arrays are reused from state to state.
#ifndef KELVOR_EXPLORATION_SORTING_H
#define KELVOR_EXPLORATION_SORTING_H

#include <cstdint>
#include <vector>

#include "exploration/successor.h"
#include "pipeline/observablefilter.h"
#include "states/symbolic_state.h"

class SortingFilter : public SuccessorPairFilter,
                      public pipeline::ObservableFilter<SymbolicState>::Observer {
public:
    bool before(SymbolicState*) override { return true; }
    bool after(bool result) override { return result; }
};

class RandomSortingFilter : public SortingFilter {
public:
    ~RandomSortingFilter() override;
    // Keeps the pair; true.
    bool receive(SuccessorPair* pair) override;
    // Hands the pairs on as one random cycle; true.
    bool after(bool result) override;

private:
    std::vector<SuccessorPair> pending;
};

class CostSortingFilter : public SortingFilter {
public:
    ~CostSortingFilter() override;
    // PRUNING: the cost function (null allowed); other keys are ignored.
    void setProperty(const char* key, void* value) override;
    // Draws the tie, computes the cost and keeps the pair; true. Bug when no
    // cost function was set.
    bool receive(SuccessorPair* pair) override;
    // Hands the pairs on, highest cost first; answers its argument.
    bool after(bool result) override;

private:
    struct Record {
        int32_t cost;
        uint32_t tie;
        SuccessorPair pair;
    };
    std::vector<Record> pending;
    ::CostFunction costFunction = nullptr;
};

RandomSortingFilter* createRandomSortingFilter();
CostSortingFilter* createCostSortingFilter();

#endif
