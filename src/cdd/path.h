// Inside the diagram package: the clock constraints along one path of a
// diagram, for the walks that must know which intervals a path can reach.
#ifndef KELVOR_CDD_PATH_H
#define KELVOR_CDD_PATH_H

#include "zones/dbm.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <vector>

namespace cdd_detail {

// The clock constraints of the path from the root to the node being reduced,
// kept as a stack of closed matrices over the package's clocks: entry d of
// the stack is the closure of the first d constraints. The path itself imposes
// nothing else (not even x >= 0), so the bottom matrix is unconstrained.
// Feasibility after each added constraint is exact: the matrix is empty
// exactly when the constraints have a negative cycle.
class PathConstraints {
public:
    void reset(uint32_t width)
    {
        width_ = width;
        size_ = std::size_t(width) * width;
        depth_ = 0;
        if (matrices_.size() < size_ * 8) matrices_.resize(size_ * 8);
        int32_t* m = matrices_.data();
        std::fill(m, m + size_, dbmInfinity);
        for (uint32_t k = 0; k < width; ++k) m[k * width + k] = dbmLeZero;
    }

    // Adds x_i - x_j bounded by raw; false when the path became infeasible.
    // Every push is undone by one pop, feasible or not.
    bool push(uint32_t i, uint32_t j, int32_t raw)
    {
        if (matrices_.size() < size_ * (depth_ + 2)) matrices_.resize(size_ * (depth_ + 2) * 2);
        int32_t* from = matrices_.data() + size_ * depth_;
        int32_t* to = from + size_;
        std::copy(from, to, to);
        ++depth_;
        return dbmConstrain(to, width_, i, j, raw);
    }

    // The closure of the constraints on the path.
    const int32_t* top() const { return matrices_.data() + size_ * depth_; }

    void pop(uint32_t count = 1)
    {
        assert(depth_ >= count);
        depth_ -= count;
    }

private:
    uint32_t width_ = 0;
    std::size_t size_ = 0;
    std::size_t depth_ = 0;
    std::vector<int32_t> matrices_;
};

} // namespace cdd_detail

#endif
