// Inside the diagram package: the clock constraints along one path of a
// diagram, for the walks that must know which intervals a path can reach.
//
// A path's constraints are kept as their closure, a matrix over the
// package's clocks whose entry [i][j], at i * width + j, bounds x_i - x_j.
// The path itself imposes nothing else (not even x >= 0), so the matrix
// starts unconstrained. push adds one constraint and tells whether the path
// is still feasible; pop undoes the last pushes, feasible or not; top is the
// closure; highestNamed is the highest clock a constraint on the path names.
// Feasibility is exact: the constraints are infeasible exactly when they
// have a negative cycle. A constraint that the path already implies, or that
// contradicts it, changes nothing.
//
// Closing after x_i - x_j <= raw (tighter, no contradiction): every entry
// [s][l] becomes min([s][l], [s][i] + raw + [j][l]). Row s changes only when
// [s][i] + raw is tighter than [s][j] (otherwise the closed [s][j] + [j][l]
// is no longer). Column i and row j do not change (that would take a
// negative cycle), so the entries read stay as they were, and the result is
// the closure whatever the order of the rows. Both forms below close this
// way: they change the same entries, and count them as the work done.
#ifndef KELVOR_CDD_PATH_H
#define KELVOR_CDD_PATH_H

#include "zones/dbm.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <utility>
#include <vector>

namespace cdd_detail {

namespace path_detail {

constexpr uint32_t kNoClock = ~0u;

// One push: where the form's record of the path stood before it, the clocks
// it named (kNoClock when it changed nothing) and highestNamed with it.
struct Push {
    std::size_t mark;
    uint32_t i, j;
    uint32_t highest;
};

// The pushes of a path, as both forms record them.
class Pushes {
public:
    void clear() { pushes_.clear(); }
    uint32_t highestNamed() const { return pushes_.empty() ? 0 : pushes_.back().highest; }
    // A push that changed nothing.
    void pushNothing(std::size_t mark) { pushes_.push_back(Push{mark, kNoClock, kNoClock, highestNamed()}); }
    void push(std::size_t mark, uint32_t i, uint32_t j)
    {
        pushes_.push_back(Push{mark, i, j, std::max({highestNamed(), i, j})});
    }
    Push pop()
    {
        assert(!pushes_.empty());
        const Push p = pushes_.back();
        pushes_.pop_back();
        return p;
    }

private:
    std::vector<Push> pushes_;
};

// The sum of two finite bounds as the zone closure forms it, wrapping
// instead of overflowing.
inline int32_t add(int32_t a, int32_t b)
{
    return int32_t(uint32_t(a) + uint32_t(b) - (uint32_t(a | b) & 1u));
}

// Whether x_i - x_j <= raw changes m: neither implied nor contradicted.
// implied tells the push's answer when it does not.
inline bool changes(const int32_t* m, uint32_t width, uint32_t i, uint32_t j, int32_t raw,
                    bool& implied)
{
    implied = raw >= m[i * width + j];
    return !implied && dbmRawNegate(raw) < m[j * width + i];
}

}  // namespace path_detail

// The path's matrices one after another, the last one the closure: a push
// that changes the closure copies the last matrix and closes the copy over
// every clock; a pop drops it. A push costs a copy of the matrix and a pass
// over its rows, and the path holds a matrix per such push; nothing else is
// recorded, so the loops run over whole rows.
class CopiedPathMatrices {
public:
    void reset(uint32_t width)
    {
        width_ = width;
        // The words past the first matrix keep their room (and contents)
        // from earlier walks: a push writes them before it reads.
        const std::size_t size = std::size_t(width) * width;
        if (matrix_.size() < size) matrix_.resize(size);
        std::fill(matrix_.begin(), matrix_.begin() + size, dbmInfinity);
        for (uint32_t k = 0; k < width; ++k) matrix_[k * width + k] = dbmLeZero;
        top_ = 0;
        pushes_.clear();
    }

    bool push(uint32_t i, uint32_t j, int32_t raw)
    {
        assert(i < width_ && j < width_ && i != j);
        bool implied;
        if (!path_detail::changes(top(), width_, i, j, raw, implied)) {
            pushes_.pushNothing(top_);
            return implied;
        }
        pushCopy(i, j, raw);
        return true;
    }

    void pop(uint32_t count)
    {
        for (; count > 0; --count) {
            const path_detail::Push p = pushes_.pop();
            top_ = p.mark;
        }
    }

    const int32_t* top() const { return matrix_.data() + top_; }
    uint32_t highestNamed() const { return pushes_.highestNamed(); }
    uint64_t changed() const { return changed_; }
    uint64_t takeChanged() { return std::exchange(changed_, 0); }

private:
    [[gnu::noinline]] void pushCopy(uint32_t i, uint32_t j, int32_t raw)
    {
        const std::size_t size = std::size_t(width_) * width_;
        const std::size_t to = top_ + size;
        if (matrix_.size() < to + size) matrix_.resize(2 * (to + size));
        pushes_.push(top_, i, j);
        int32_t* m = matrix_.data() + to;
        std::copy(m - size, m, m);
        top_ = to;
        const int32_t* rowJ = m + std::size_t(j) * width_;
        uint64_t changed = 0;
        for (uint32_t s = 0; s < width_; ++s) {
            int32_t* rowS = m + std::size_t(s) * width_;
            const int32_t toI = rowS[i];
            if (toI == dbmInfinity) continue;
            const int32_t via = s == i ? raw : path_detail::add(toI, raw);
            if (via >= rowS[j]) continue;
            changed += relax(rowS, rowJ, via);
        }
        changed_ += changed;
    }

    // Lowers row[l] to via + rowJ[l] wherever that is tighter; the count of
    // entries lowered. Branch-free, so that it runs over whole vectors.
    uint32_t relax(int32_t* row, const int32_t* rowJ, int32_t via)
    {
        uint32_t lowered = 0;
        for (uint32_t l = 0; l < width_; ++l) {
            const int32_t bound =
                rowJ[l] == dbmInfinity ? dbmInfinity : path_detail::add(via, rowJ[l]);
            lowered += bound < row[l];
            row[l] = std::min(row[l], bound);
        }
        return lowered;
    }

    uint32_t width_ = 0;
    std::vector<int32_t> matrix_;
    std::size_t top_ = 0;  // where the closure starts in matrix_
    path_detail::Pushes pushes_;
    uint64_t changed_ = 0;
};

// One matrix and a log of the entries each push changed, with their old
// values; a pop writes them back. A clock that no constraint of the path
// names keeps an unconstrained row and column: no path of bounds runs
// through it. A push therefore closes over the named clocks alone and logs
// only the entries it changes, so that a constraint on two clocks costs what
// the named clocks cost, not what all clocks cost, and the path holds what
// its constraints changed, not a matrix per push. Each entry changed costs a
// log record and a branch.
class LoggedPathMatrix {
public:
    void reset(uint32_t width)
    {
        width_ = width;
        const std::size_t size = std::size_t(width) * width;
        matrix_.assign(size, dbmInfinity);
        for (uint32_t k = 0; k < width; ++k) matrix_[k * width + k] = dbmLeZero;
        uses_.assign(width, 0);
        position_.assign(width, 0);
        named_.clear();
        pushes_.clear();
        log_.clear();
    }

    bool push(uint32_t i, uint32_t j, int32_t raw)
    {
        assert(i < width_ && j < width_ && i != j);
        bool implied;
        if (!path_detail::changes(top(), width_, i, j, raw, implied)) {
            pushes_.pushNothing(log_.size());
            return implied;
        }
        pushes_.push(log_.size(), i, j);
        use(i);
        use(j);
        tighten(i, j, raw);
        return true;
    }

    void pop(uint32_t count)
    {
        for (; count > 0; --count) {
            const path_detail::Push p = pushes_.pop();
            while (log_.size() > p.mark) {
                matrix_[log_.back().index] = log_.back().old;
                log_.pop_back();
            }
            if (p.i != path_detail::kNoClock) {
                release(p.j);
                release(p.i);
            }
        }
    }

    const int32_t* top() const { return matrix_.data(); }
    uint32_t highestNamed() const { return pushes_.highestNamed(); }
    uint64_t changed() const { return changed_; }
    uint64_t takeChanged() { return std::exchange(changed_, 0); }

private:
    struct Change {
        uint32_t index;
        int32_t old;
    };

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

    // Sets [i][j] to raw and re-closes over the named clocks (see the top
    // of the file); clocks the path does not name have nothing finite to
    // add.
    [[gnu::noinline]] void tighten(uint32_t i, uint32_t j, int32_t raw)
    {
        int32_t* m = matrix_.data();
        const int32_t* rowJ = m + std::size_t(j) * width_;
        for (uint32_t s : named_) {
            int32_t* rowS = m + std::size_t(s) * width_;
            const int32_t toI = rowS[i];
            if (toI == dbmInfinity) continue;
            const int32_t via = s == i ? raw : path_detail::add(toI, raw);
            if (via >= rowS[j]) continue;
            for (uint32_t l : named_) {
                if (rowJ[l] == dbmInfinity) continue;
                const int32_t bound = path_detail::add(via, rowJ[l]);
                if (bound < rowS[l]) {
                    ++changed_;
                    log_.push_back(Change{uint32_t(s * width_ + l), rowS[l]});
                    rowS[l] = bound;
                }
            }
        }
    }

    uint32_t width_ = 0;
    std::vector<int32_t> matrix_;
    std::vector<uint32_t> uses_;      // per clock: pushes on the path that name it
    std::vector<uint32_t> named_;     // the clocks with uses, in any order
    std::vector<uint32_t> position_;  // of each named clock in named_
    path_detail::Pushes pushes_;
    std::vector<Change> log_;
    uint64_t changed_ = 0;
};

// The constraints of a path in the form that costs less over the package's
// width. Both do the same closure and change the same entries; they differ
// in what a push costs besides: the copies a copy of the whole matrix and
// nothing per entry, the log a record and a branch per entry changed and
// rows over the named clocks alone. Over few clocks the copy is short and
// the copies win; from about 24 clocks on the log does, even on paths that
// name every clock (a zone bounding every pair of clocks), and on paths that
// name few of many clocks its cost follows the named clocks where the
// copies' follows the width. bench_cdd BM_CutDeadlockedPart, the deadlocked
// part of a written state with 64 zones, subtracting the windows: a zone
// bounding every pair of 15 clocks 36 ms with the copies against 67 ms with
// the log, of 23 clocks 142 against 174 ms, of 31 clocks 705 against 555 ms;
// zones bounding each clock on its own, with 256 zones, alike at 31 clocks
// and 3.0 s against 0.2 s at 254.
class PathConstraints {
public:
    // The widest package whose paths are copies (tests and benchmarks move
    // it to compare the forms).
    static inline uint32_t copyWidth = 16;

    // An empty path over width clocks.
    void reset(uint32_t width)
    {
        copies_ = width <= copyWidth;
        if (copies_) copied_.reset(width);
        else logged_.reset(width);
    }

    // Adds x_i - x_j bounded by raw; false when the path became infeasible.
    // Every push is undone by one pop, feasible or not.
    bool push(uint32_t i, uint32_t j, int32_t raw)
    {
        return copies_ ? copied_.push(i, j, raw) : logged_.push(i, j, raw);
    }
    void pop(uint32_t count = 1) { copies_ ? copied_.pop(count) : logged_.pop(count); }

    // The closure of the constraints on the path.
    const int32_t* top() const { return copies_ ? copied_.top() : logged_.top(); }

    // The highest clock that a constraint on the path names (0 for none):
    // every clock above it has an unconstrained row and column.
    uint32_t highestNamed() const
    {
        return copies_ ? copied_.highestNamed() : logged_.highestNamed();
    }

    // Entries the closure changed since the last takeChanged (a measure of
    // work); changed reads the count, takeChanged also clears it.
    uint64_t changed() const { return copied_.changed() + logged_.changed(); }
    uint64_t takeChanged() { return copied_.takeChanged() + logged_.takeChanged(); }

private:
    bool copies_ = false;
    CopiedPathMatrices copied_;
    LoggedPathMatrix logged_;
};

}  // namespace cdd_detail

#endif
