// Uploads of large models, as the server takes them: the XML document is read
// and type-checked, and the model checker compiles it (variable layout,
// initial values, processes) and prepares its first search. Sizes:
//
//   BM_ArrayCells/n      one global array int a[n]
//   BM_MetaCells/n       one global array meta int m[n]
//   BM_Processes/n       n instances P0 .. P(n-1) of one template, each with a
//                        local integer and an edge whose guard reads a global
//
// Each iteration is one whole upload; the time per iteration is the upload
// time. The model text is made before timing starts. Run from a Release
// build: build/bench/bench_upload (each size runs once: an upload of a large
// model is long enough to time alone).
#include <benchmark/benchmark.h>

#include <string>

#include "checker/model_checker.h"
#include "checker/server_options.h"
#include "modellib/model/system.h"
#include "modellib/typecheck/parse_and_check.h"
#include "states/registries.h"

namespace {

std::string document(const std::string& declarations, const std::string& templateDeclarations,
                     const std::string& systemText)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>" + declarations +
           "</declaration><template><name>P</name><declaration>" + templateDeclarations +
           "</declaration><location id=\"a\"><name>A</name></location>"
           "<location id=\"b\"><name>B</name></location><init ref=\"a\"/>"
           "<transition><source ref=\"a\"/><target ref=\"b\"/>"
           "<label kind=\"guard\">g &gt; 0</label></transition>"
           "</template><system>" +
           systemText + "</system></nta>";
}

void upload(benchmark::State& run, const std::string& text)
{
    ServerOptions options;
    for (auto _ : run) {
        clearModelRegistries();
        ZEVO::TimedAutomataSystem model;
        if (ZEVO::parseXMLBuffer(text.c_str(), &model, true) != 0 || !model.getErrors().empty()) {
            run.SkipWithError("the model has errors");
            break;
        }
        base::Ref<ModelChecker> checker(new ModelChecker(&model, &options));
        if (!model.getErrors().empty() || !checker->getSystem()) {
            run.SkipWithError("the model does not compile");
            break;
        }
        checker.reset();
        clearModelRegistries();
    }
    run.counters["bytes"] = static_cast<double>(text.size());
}

void BM_ArrayCells(benchmark::State& run)
{
    std::string n = std::to_string(run.range(0));
    upload(run, document("int g; int a[" + n + "];", "int k;", "system P;"));
}
BENCHMARK(BM_ArrayCells)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MetaCells(benchmark::State& run)
{
    std::string n = std::to_string(run.range(0));
    upload(run, document("int g; meta int m[" + n + "];", "int k;", "system P;"));
}
BENCHMARK(BM_MetaCells)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Processes(benchmark::State& run)
{
    int64_t n = run.range(0);
    std::string instances;
    std::string line = "system ";
    for (int64_t i = 0; i < n; ++i) {
        std::string name = "P" + std::to_string(i);
        instances += name + " = P(); ";
        line += (i == 0 ? "" : ", ") + name;
    }
    upload(run, document("int g;", "int k;", instances + line + ";"));
}
BENCHMARK(BM_Processes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
