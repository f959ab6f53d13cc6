// Inside the diagram package: the clock constraints along one path of a
// diagram, for the walks that must know which intervals a path can reach.
#ifndef KELVOR_CDD_PATH_H
#define KELVOR_CDD_PATH_H

#include "zones/dbm.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <utility>
#include <vector>

namespace cdd_detail {

// The clock constraints of the path from the root to the node being walked,
// kept as one closed matrix over the package's clocks and a log that undoes
// each push. The path itself imposes nothing else (not even x >= 0), so the
// matrix starts unconstrained. Feasibility after each added constraint is
// exact: the matrix would be empty exactly when the constraints have a
// negative cycle. A constraint that the path already implies, or that
// contradicts it, changes nothing.
//
// A clock that no constraint of the path names keeps an unconstrained row
// and column: no path of bounds runs through it. The closure after a push
// therefore works on the named clocks alone, and logs only the entries it
// changes, so that a walk down a diagram of many levels over many clocks
// keeps one matrix and what its constraints changed, not a matrix per level,
// and a constraint on two clocks costs what the named clocks cost, not what
// all clocks cost. Over few clocks a copy of the whole matrix costs less
// than the bookkeeping: a push that changes the matrix then closes a copy of
// it on a stack of matrices, and a pop drops the copy.
class PathConstraints {
public:
    void reset(uint32_t width)
    {
        width_ = width;
        copies_ = width <= kCopyWidth;
        // The words past the first matrix keep their room (and contents)
        // from earlier walks: a copying push writes them before it reads.
        const std::size_t size = std::size_t(width) * width;
        if (matrix_.size() < size || !copies_) matrix_.resize(size);
        std::fill(matrix_.begin(), matrix_.begin() + size, dbmInfinity);
        for (uint32_t k = 0; k < width; ++k) matrix_[k * width + k] = dbmLeZero;
        top_ = matrix_.data();
        used_ = size;
        if (!copies_) {
            uses_.assign(width, 0);
            position_.assign(width, 0);
        }
        named_.clear();
        pushes_.clear();
        log_.clear();
    }

    // Adds x_i - x_j bounded by raw; false when the path became infeasible.
    // Every push is undone by one pop, feasible or not.
    bool push(uint32_t i, uint32_t j, int32_t raw)
    {
        assert(i < width_ && j < width_ && i != j);
        const int32_t* m = top_;
        const bool implied = raw >= m[i * width_ + j];
        if (implied || dbmRawNegate(raw) >= m[j * width_ + i]) {
            pushes_.push_back(Push{log_.size(), kNoClock, kNoClock, highestNamed()});
            return implied;
        }
        if (copies_) {
            pushCopy(i, j, raw);
            return true;
        }
        pushes_.push_back(Push{log_.size(), i, j, std::max({highestNamed(), i, j})});
        use(i);
        use(j);
        tighten(i, j, raw);
        return true;
    }

    // Entries the closure changed since the last call (a measure of work).
    uint64_t takeChanged() { return std::exchange(changed_, 0); }

    // The closure of the constraints on the path.
    const int32_t* top() const { return top_; }

    // The highest clock that a constraint on the path names (0 for none):
    // every clock above it has an unconstrained row and column.
    uint32_t highestNamed() const { return pushes_.empty() ? 0 : pushes_.back().highest; }

    void pop(uint32_t count = 1)
    {
        assert(pushes_.size() >= count);
        for (; count > 0; --count) {
            const Push p = pushes_.back();
            pushes_.pop_back();
            if (copies_) {
                if (p.i != kNoClock) {
                    used_ = p.mark;
                    top_ = matrix_.data() + p.mark - std::size_t(width_) * width_;
                }
                continue;
            }
            while (log_.size() > p.mark) {
                matrix_[log_.back().index] = log_.back().old;
                log_.pop_back();
            }
            if (p.i != kNoClock) {
                release(p.j);
                release(p.i);
            }
        }
    }

private:
    static constexpr uint32_t kNoClock = ~0u;
    static constexpr uint32_t kCopyWidth = 16;

    struct Push {
        std::size_t mark;  // log size (copying: matrices' size) before the push
        uint32_t i, j;     // the clocks it named; kNoClock when it changed nothing
        uint32_t highest;  // highestNamed with the push
    };
    struct Change {
        uint32_t index;
        int32_t old;
    };

    // The copying push of a constraint that changes the matrix: the
    // matrices of the path lie one after another in matrix_.
    [[gnu::noinline]] void pushCopy(uint32_t i, uint32_t j, int32_t raw)
    {
        const std::size_t size = std::size_t(width_) * width_;
        const std::size_t mark = used_;
        pushes_.push_back(Push{mark, i, j, std::max({highestNamed(), i, j})});
        if (matrix_.size() < mark + size) matrix_.resize(2 * (mark + size));
        used_ = mark + size;
        int32_t* to = matrix_.data() + mark;
        std::copy(to - size, to, to);
        top_ = to;
        const bool feasible = dbmConstrain(to, width_, i, j, raw);
        assert(feasible);  // neither implied nor contradicted
        (void)feasible;
    }

    void use(uint32_t c)
    {
        if (uses_[c]++ == 0) {
            position_[c] = uint32_t(named_.size());
            named_.push_back(c);
        }
    }
    void release(uint32_t c)
    {
        if (--uses_[c] == 0) {
            const uint32_t last = named_.back();
            named_[position_[c]] = last;
            position_[last] = position_[c];
            named_.pop_back();
        }
    }

    // The sum of two finite bounds as the zone closure forms it, wrapping
    // instead of overflowing.
    static int32_t add(int32_t a, int32_t b)
    {
        return int32_t(uint32_t(a) + uint32_t(b) - (uint32_t(a | b) & 1u));
    }

    // Sets [i][j] to raw (tighter, no contradiction) and re-closes: every
    // entry [s][l] becomes min([s][l], [s][i] + raw + [j][l]). Row s changes
    // only when [s][i] + raw is tighter than [s][j] (otherwise the closed
    // [s][j] + [j][l] is no longer). Column i and row j do not change (that
    // would take a negative cycle), so the entries read stay as they were,
    // and the result is the closure whatever the order of the rows. Clocks
    // the path does not name have nothing finite to add.
    [[gnu::noinline]] void tighten(uint32_t i, uint32_t j, int32_t raw)
    {
        int32_t* m = matrix_.data();
        const int32_t* rowJ = m + std::size_t(j) * width_;
        for (uint32_t s : named_) {
            int32_t* rowS = m + std::size_t(s) * width_;
            const int32_t toI = rowS[i];
            if (toI == dbmInfinity) continue;
            const int32_t via = s == i ? raw : add(toI, raw);
            if (via >= rowS[j]) continue;
            for (uint32_t l : named_) {
                if (rowJ[l] == dbmInfinity) continue;
                const int32_t bound = add(via, rowJ[l]);
                if (bound < rowS[l]) {
                    ++changed_;
                    log_.push_back(Change{uint32_t(s * width_ + l), rowS[l]});
                    rowS[l] = bound;
                }
            }
        }
    }

    uint32_t width_ = 0;
    bool copies_ = false;  // few clocks: a stack of whole matrices
    std::vector<int32_t> matrix_;
    const int32_t* top_ = nullptr;  // the current matrix, in matrix_
    std::size_t used_ = 0;          // copying: the words of matrix_ in use
    std::vector<uint32_t> uses_;      // per clock: pushes on the path that name it
    std::vector<uint32_t> named_;     // the clocks with uses, in any order
    std::vector<uint32_t> position_;  // of each named clock in named_
    std::vector<Push> pushes_;
    std::vector<Change> log_;
    uint64_t changed_ = 0;
};

}  // namespace cdd_detail

#endif
