// A bound on the work of the diagram reductions (cddReduce, cddApplyReduce
// and what is built on them). A reduction walks every path of its diagram
// with the path's constraints closed, and counts its steps: a node reduced
// on a path, a bound that a path's constraints tighten. While a
// CDDReductionLimit lives, the reductions together take at most its number
// of steps: the walk that passes it stops reducing, and its reduction gives
// back everything it held and throws CDDReductionLimitExceeded at its end,
// with its operand as it was. Without a limit the reductions are unbounded.
#ifndef KELVOR_CDD_REDUCTION_LIMIT_H
#define KELVOR_CDD_REDUCTION_LIMIT_H

#include <cstdint>
#include <exception>

class CDDReductionLimitExceeded : public std::exception {
public:
    const char* what() const noexcept override { return "Reductions take too many steps"; }
};

// Limits the reductions to steps more steps while it lives (within an
// enclosing limit, to whichever ends first); the enclosing limit comes back
// when it goes. Made and ended between reductions.
class CDDReductionLimit {
public:
    explicit CDDReductionLimit(uint64_t steps);
    ~CDDReductionLimit();
    CDDReductionLimit(const CDDReductionLimit&) = delete;
    CDDReductionLimit& operator=(const CDDReductionLimit&) = delete;

private:
    uint64_t enclosing_;
};

// The steps of all reductions since the package started.
uint64_t cddReductionSteps();

#endif
