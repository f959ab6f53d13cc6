// Cost per operation of the matrix operations the search runs for every
// successor, at 5, 10 and 20 clocks (dimension = clocks + 1); the LU
// extrapolation also at 2 and 40 clocks, where it takes other paths (rows
// shorter than a group, rows beyond 32 clocks).
#include "zones/dbm.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using Matrix = std::vector<raw_t>;

// A closed zone typical of a search: every clock bounded on both sides, and
// neighbouring clocks related.
Matrix typicalZone(uint32_t dim)
{
    Matrix m(dim * dim);
    dbmInit(m.data(), dim);
    for (uint32_t i = 1; i < dim; ++i) {
        dbmConstrain(m.data(), dim, i, 0, dbmRawLe(static_cast<int32_t>(10 + i)));
        dbmConstrain(m.data(), dim, 0, i, dbmRawLt(-static_cast<int32_t>(i % 4)));
        if (i + 1 < dim) dbmConstrain(m.data(), dim, i, i + 1, dbmRawLe(2));
    }
    return m;
}

uint32_t dimOf(const benchmark::State& state) { return static_cast<uint32_t>(state.range(0)) + 1; }

void BM_Close(benchmark::State& state)
{
    const uint32_t dim = dimOf(state);
    const Matrix zone = typicalZone(dim);
    Matrix m = zone;
    for (auto _ : state) {
        m = zone;
        benchmark::DoNotOptimize(dbmClose(m.data(), dim));
    }
}

// The same zone before closure: only the constraints it was built from, so
// that closing it has work to do in every pass.
Matrix unclosedZone(uint32_t dim)
{
    Matrix m(dim * dim);
    dbmInit(m.data(), dim);
    for (uint32_t i = 1; i < dim; ++i) {
        m[i * dim] = dbmRawLe(static_cast<int32_t>(10 + i));
        m[i] = dbmRawLt(-static_cast<int32_t>(i % 4));
        if (i + 1 < dim) m[i * dim + i + 1] = dbmRawLe(2);
    }
    return m;
}

void BM_CloseUnclosed(benchmark::State& state)
{
    const uint32_t dim = dimOf(state);
    const Matrix zone = unclosedZone(dim);
    Matrix m = zone;
    for (auto _ : state) {
        m = zone;
        benchmark::DoNotOptimize(dbmClose(m.data(), dim));
    }
}

// A guard of three constraints: passes through the clocks they touch.
void BM_ConstrainArray(benchmark::State& state)
{
    const uint32_t dim = dimOf(state);
    const Matrix zone = typicalZone(dim);
    const DbmConstraint guard[] = {
        {1, 0, dbmRawLe(8)}, {0, dim - 1, dbmRawLt(-2)}, {dim - 1, 1, dbmRawLe(1)}};
    Matrix m = zone;
    for (auto _ : state) {
        m = zone;
        benchmark::DoNotOptimize(dbmConstrainArray(m.data(), dim, guard, 3));
    }
}

void BM_ConstrainClosed(benchmark::State& state)
{
    const uint32_t dim = dimOf(state);
    const Matrix zone = typicalZone(dim);
    Matrix m = zone;
    for (auto _ : state) {
        m = zone;
        benchmark::DoNotOptimize(dbmConstrain(m.data(), dim, dim - 1, 1, dbmRawLt(1)));
    }
}

void BM_DelayAndReset(benchmark::State& state)
{
    const uint32_t dim = dimOf(state);
    const Matrix zone = typicalZone(dim);
    Matrix m = zone;
    for (auto _ : state) {
        m = zone;
        dbmDelay(m.data(), dim);
        dbmUpdateValue(m.data(), dim, 1, 0);
        benchmark::DoNotOptimize(m.data());
    }
}

void BM_Inclusion(benchmark::State& state)
{
    const uint32_t dim = dimOf(state);
    const Matrix a = typicalZone(dim);
    Matrix b = a;
    dbmDelay(b.data(), dim);
    for (auto _ : state) {
        benchmark::DoNotOptimize(dbmIsSubsetEq(a.data(), b.data(), dim));
        benchmark::DoNotOptimize(dbmRelation(a.data(), b.data(), dim));
    }
}

void BM_ExtrapolateMax(benchmark::State& state)
{
    const uint32_t dim = dimOf(state);
    Matrix zone = typicalZone(dim);
    dbmDelay(zone.data(), dim);
    std::vector<int32_t> bounds(dim, 5);
    bounds[0] = 0;
    Matrix m = zone;
    for (auto _ : state) {
        m = zone;
        benchmark::DoNotOptimize(dbmExtrapolateMax(m.data(), dim, bounds.data()));
    }
}

// The search's extrapolation: a zone after delay whose chained differences
// pass the bounds further along each row, so that rows are loosened and
// closed again.
void BM_ExtrapolateLU(benchmark::State& state)
{
    const uint32_t dim = dimOf(state);
    Matrix zone = typicalZone(dim);
    dbmDelay(zone.data(), dim);
    std::vector<int32_t> lower(dim, 5), upper(dim, 5);
    lower[0] = upper[0] = 0;
    Matrix m = zone;
    for (auto _ : state) {
        m = zone;
        benchmark::DoNotOptimize(dbmExtrapolateLU(m.data(), dim, lower.data(), upper.data()));
    }
}

}  // namespace

BENCHMARK(BM_Close)->Arg(5)->Arg(10)->Arg(20);
BENCHMARK(BM_CloseUnclosed)->Arg(5)->Arg(10)->Arg(20);
BENCHMARK(BM_ConstrainClosed)->Arg(5)->Arg(10)->Arg(20);
BENCHMARK(BM_ConstrainArray)->Arg(5)->Arg(10)->Arg(20);
BENCHMARK(BM_DelayAndReset)->Arg(5)->Arg(10)->Arg(20);
BENCHMARK(BM_Inclusion)->Arg(5)->Arg(10)->Arg(20);
BENCHMARK(BM_ExtrapolateMax)->Arg(5)->Arg(10)->Arg(20);
BENCHMARK(BM_ExtrapolateLU)->Arg(2)->Arg(5)->Arg(10)->Arg(20)->Arg(40);
