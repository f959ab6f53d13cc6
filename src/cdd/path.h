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

// The clock constraints of the path from the root to the node being walked,
// kept as a stack of closed matrices over the package's clocks: the matrix at
// depth d is the closure of the first d constraints. The path itself imposes
// nothing else (not even x >= 0), so the bottom matrix is unconstrained.
// Feasibility after each added constraint is exact: the matrix is empty
// exactly when the constraints have a negative cycle. A constraint that the
// path already implies, or that contradicts it, shares the matrix below it
// instead of copying it.
class PathConstraints {
public:
    void reset(uint32_t width)
    {
        width_ = width;
        size_ = std::size_t(width) * width;
        slots_.assign(1, 0);
        used_ = 1;
        reserve(8);
        int32_t* m = matrices_.data();
        std::fill(m, m + size_, dbmInfinity);
        for (uint32_t k = 0; k < width; ++k) m[k * width + k] = dbmLeZero;
    }

    // Adds x_i - x_j bounded by raw; false when the path became infeasible.
    // Every push is undone by one pop, feasible or not.
    bool push(uint32_t i, uint32_t j, int32_t raw)
    {
        uint32_t below = slots_.back();
        const int32_t* m = matrices_.data() + size_ * below;
        if (raw >= m[i * width_ + j] || dbmRawNegate(raw) >= m[j * width_ + i]) {
            slots_.push_back(below);
            return raw >= m[i * width_ + j];
        }
        reserve(used_ + 1);
        int32_t* from = matrices_.data() + size_ * below;
        int32_t* to = matrices_.data() + size_ * used_;
        std::copy(from, from + size_, to);
        slots_.push_back(used_++);
        return dbmConstrain(to, width_, i, j, raw);
    }

    // The closure of the constraints on the path.
    const int32_t* top() const { return matrices_.data() + size_ * slots_.back(); }

    void pop(uint32_t count = 1)
    {
        assert(slots_.size() > count);
        for (; count > 0; --count) {
            uint32_t slot = slots_.back();
            slots_.pop_back();
            if (slot != slots_.back()) --used_;
        }
    }

private:
    void reserve(std::size_t matrices)
    {
        if (matrices_.size() < size_ * matrices) matrices_.resize(size_ * matrices * 2);
    }

    uint32_t width_ = 0;
    std::size_t size_ = 0;
    std::vector<uint32_t> slots_;  // matrix of each depth
    uint32_t used_ = 0;            // matrices in use, a stack like the depths
    std::vector<int32_t> matrices_;
};

}  // namespace cdd_detail

#endif
