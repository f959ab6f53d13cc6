// A tiny, independent implementation of difference-bound matrices and of
// unions of them, for the reference explorer of the verdict cross-checks.
// Written for clarity, not speed: bounds are 64-bit, so constants near the
// engine's limits do not overflow here, and every change closes the matrix
// again with a full shortest-path pass.
#ifndef KELVOR_TESTS_SERVER_ZONE_REFERENCE_H
#define KELVOR_TESTS_SERVER_ZONE_REFERENCE_H

#include <cstdint>
#include <limits>
#include <vector>

namespace zone_reference {

// A bound of x_i - x_j: 2 * constant, plus 1 when the bound is weak (<=).
using Bound = int64_t;

constexpr Bound unbounded = std::numeric_limits<int64_t>::max() / 4;
constexpr Bound zeroWeak = 1;

inline Bound weak(int64_t c) { return 2 * c + 1; }
inline Bound strict(int64_t c) { return 2 * c; }
inline Bound add(Bound a, Bound b)
{
    if (a == unbounded || b == unbounded) return unbounded;
    return a + b - ((a | b) & 1);
}
// The complement of x_i - x_j < b (or <=) is x_j - x_i <= -b (or <).
inline Bound complement(Bound b) { return 1 - b; }

// One constraint x_i - x_j (bound), clock 0 the reference clock.
struct Constraint {
    int i, j;
    Bound bound;
};

class Zone {
public:
    // The zone of the single valuation with every clock at 0; `clocks`
    // counts the reference clock.
    explicit Zone(int clocks) : n(clocks), m(static_cast<size_t>(clocks * clocks), zeroWeak) {}

    int dimension() const { return n; }
    Bound at(int i, int j) const { return m[static_cast<size_t>(i * n + j)]; }
    Bound& at(int i, int j) { return m[static_cast<size_t>(i * n + j)]; }

    bool empty() const { return isEmpty; }

    // Shortest paths; an inconsistent matrix becomes empty.
    void close()
    {
        if (isEmpty) return;
        for (int k = 0; k < n; ++k)
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    Bound through = add(at(i, k), at(k, j));
                    if (through < at(i, j)) at(i, j) = through;
                }
        for (int i = 0; i < n; ++i)
            if (at(i, i) < zeroWeak) isEmpty = true;
    }

    Zone& constrain(const Constraint& c)
    {
        if (!isEmpty && c.bound < at(c.i, c.j)) {
            at(c.i, c.j) = c.bound;
            close();
        }
        return *this;
    }
    Zone& constrain(const std::vector<Constraint>& list)
    {
        for (const Constraint& c : list) constrain(c);
        return *this;
    }

    // Every valuation reachable by letting time pass.
    Zone& up()
    {
        for (int i = 1; i < n; ++i) at(i, 0) = unbounded;
        return *this;
    }

    // Every valuation from which letting time pass reaches the zone.
    Zone& down()
    {
        if (isEmpty) return *this;
        for (int i = 1; i < n; ++i) {
            at(0, i) = zeroWeak;
            for (int j = 1; j < n; ++j)
                if (at(j, i) < at(0, i)) at(0, i) = at(j, i);
        }
        close();
        return *this;
    }

    // x := value.
    Zone& assign(int x, int64_t value)
    {
        if (isEmpty) return *this;
        for (int j = 0; j < n; ++j) {
            if (j == x) continue;
            at(x, j) = add(weak(value), at(0, j));
            at(j, x) = add(at(j, 0), weak(-value));
        }
        close();
        return *this;
    }

    // Forgets everything about x but x >= 0.
    Zone& release(int x)
    {
        if (isEmpty) return *this;
        for (int j = 0; j < n; ++j) {
            if (j == x) continue;
            at(x, j) = unbounded;
            at(j, x) = at(j, 0);
        }
        close();
        return *this;
    }

    // No clock has an upper bound: time can pass for ever.
    bool timeDiverges() const
    {
        for (int i = 1; i < n; ++i)
            if (at(i, 0) != unbounded) return false;
        return true;
    }

    bool subsetOf(const Zone& other) const
    {
        if (isEmpty) return true;
        if (other.isEmpty) return false;
        for (size_t k = 0; k < m.size(); ++k)
            if (m[k] > other.m[k]) return false;
        return true;
    }
    bool intersects(const Zone& other) const
    {
        Zone both = *this;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) both.constrain({i, j, other.at(i, j)});
        return !both.empty() && !other.empty();
    }
    Zone intersection(const Zone& other) const
    {
        Zone both = *this;
        if (other.isEmpty) both.isEmpty = true;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) both.constrain({i, j, other.at(i, j)});
        return both;
    }

    bool operator==(const Zone& other) const
    {
        return isEmpty == other.isEmpty && (isEmpty || m == other.m);
    }
    bool operator<(const Zone& other) const
    {
        if (isEmpty != other.isEmpty) return isEmpty;
        return m < other.m;
    }

private:
    int n;
    std::vector<Bound> m;
    bool isEmpty = false;
};

// A union of zones.
using Federation = std::vector<Zone>;

inline bool empty(const Federation& f)
{
    for (const Zone& z : f)
        if (!z.empty()) return false;
    return true;
}

// z minus d, as disjoint pieces.
inline Federation subtract(const Zone& z, const Zone& d)
{
    if (z.empty()) return {};
    if (!z.intersects(d)) return {z};
    Federation pieces;
    Zone rest = z;
    int n = z.dimension();
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            if (i == j || d.at(i, j) == unbounded || d.at(i, j) >= rest.at(i, j)) continue;
            Zone outside = rest;
            outside.constrain({j, i, complement(d.at(i, j))});
            if (!outside.empty()) pieces.push_back(outside);
            rest.constrain({i, j, d.at(i, j)});
            if (rest.empty()) return pieces;
        }
    return pieces;
}

inline Federation subtract(const Federation& f, const Zone& d)
{
    Federation out;
    for (const Zone& z : f)
        for (const Zone& piece : subtract(z, d)) out.push_back(piece);
    return out;
}

inline Federation subtract(const Federation& f, const Federation& g)
{
    Federation out = f;
    for (const Zone& d : g) {
        out = subtract(out, d);
        if (out.empty()) break;
    }
    return out;
}

inline Federation intersect(const Federation& f, const Federation& g)
{
    Federation out;
    for (const Zone& a : f)
        for (const Zone& b : g) {
            Zone both = a.intersection(b);
            if (!both.empty()) out.push_back(both);
        }
    return out;
}

inline Federation unite(Federation f, const Federation& g)
{
    for (const Zone& z : g)
        if (!z.empty()) f.push_back(z);
    return f;
}

}  // namespace zone_reference

#endif
