// Loading a model whose size lies in its functions and records: the type
// check and the compile of
//
//   chain n    n functions, each calling the one before it and writing a
//              global of its own, so that what a call may write or read
//              grows with the chain (f(n-1) reaches all n globals);
//   record n   a record type of n fields and a constant initialised with the
//              fields named in reverse order.
//
// Both grow linearly in n (up to the logarithm of ordered sets): the cost
// per item (the reported time divided by n, see the complexity line) must
// stay flat as n doubles.
//
// Figures (Release, shared 8-processor machine, noisy): chain 12000 loads in
// 1.4 s; the same model through the server, 6000 functions: 1.4 s and 78 MB
// peak, where copying every callee's sets into each function took 54 s and
// 2.6 GB (3000: 11.6 s, 680 MB). record 40000: 154 ms, where a search of
// the fields for each name took 1.76 s (quadratic: 1.18 s at 32768).
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "checker/model_checker.h"
#include "modellib/typecheck/parse_and_check.h"

namespace {

std::string chainModel(int n)
{
    std::string text;
    for (int k = 0; k < n; ++k) {
        const std::string g = "g" + std::to_string(k);
        text += "int[0,1000] " + g + ";\n";
        if (k == 0) {
            text += "int f0(int a) { g0 = a; return a + 1; }\n";
        } else {
            text += "int f" + std::to_string(k) + "(int a) { int t; t = f" + std::to_string(k - 1) +
                    "(a) % 7; " + g + " = t + g" + std::to_string(k - 1) +
                    " % 3; return t + 1; }\n";
        }
    }
    return text + "process P() { state A, B; init A; trans A -> B { assign f" +
           std::to_string(n - 1) + "(1); }; }\nsystem P;\n";
}

std::string recordModel(int n)
{
    std::string fields, values;
    for (int k = 0; k < n; ++k) {
        fields += "int m" + std::to_string(k) + "; ";
        values += std::string(k == 0 ? "" : ", ") + "m" + std::to_string(n - 1 - k) + ": " +
                  std::to_string(k % 100);
    }
    return "typedef struct { " + fields + "} R;\nconst R r = { " + values +
           " };\nint i = r.m0;\n"
           "process P() { state A; init A; }\nsystem P;\n";
}

void load(benchmark::State& state, std::string (*make)(int))
{
    const int n = static_cast<int>(state.range(0));
    const std::string text = make(n);
    ServerOptions options;
    for (auto _ : state) {
        ZEVO::TimedAutomataSystem model;
        if (!ZEVO::parseModelTextBuffer(text.c_str(), &model, true) || model.hasErrors()) {
            throw std::runtime_error("the generated model has errors");
        }
        base::Ref<ModelChecker> checker(new ModelChecker(&model, &options));
        benchmark::DoNotOptimize(checker->getSystem());
    }
    state.SetComplexityN(n);
}

void chain(benchmark::State& state) { load(state, chainModel); }
void record(benchmark::State& state) { load(state, recordModel); }

BENCHMARK(chain)
    ->RangeMultiplier(2)
    ->Range(1500, 12000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(record)
    ->RangeMultiplier(2)
    ->Range(5000, 40000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace

BENCHMARK_MAIN();
