// The XML model reader alone: a document read into the system builder, with
// no type check or compile after it. The documents are shaped as an editor
// writes them, most of their nodes being what the reader walks past: every
// location has coordinates and a name, every edge a guard, a comment label
// and nails. Sizes:
//
//   BM_ReadDocument/n    one template of n locations and n edges
//   BM_ReadEntities/n    the same, each edge's labels and nails brought by a
//                        reference to one entity declared in the document
//
// The document is made before timing starts. Run from a Release build:
// build/bench/bench_xml_reader.
#include <benchmark/benchmark.h>

#include <string>

#include "modellib/model/system.h"
#include "modellib/readers/system_builder.h"
#include "modellib/readers/xml_reader.h"

namespace {

const char* const edgeBody =
    "<label kind=\"guard\" x=\"10\" y=\"20\">x &gt; 1</label>"
    "<label kind=\"comments\" x=\"10\" y=\"40\">an edge of the benchmark</label>"
    "<nail x=\"1\" y=\"2\"/><nail x=\"3\" y=\"4\"/><nail x=\"5\" y=\"6\"/>";

std::string document(int64_t n, bool entities)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    if (entities) {
        text += "<!DOCTYPE nta [<!ENTITY e '" + std::string(edgeBody) + "'>]>\n";
    }
    text += "<nta><declaration>clock x;</declaration><template><name>P</name>";
    for (int64_t i = 0; i < n; ++i) {
        std::string id = std::to_string(i);
        text += "<location id=\"id" + id + "\" x=\"" + id + "\" y=\"0\"><name x=\"" + id +
                "\" y=\"10\">L" + id + "</name></location>\n";
    }
    text += "<init ref=\"id0\"/>";
    for (int64_t i = 0; i < n; ++i) {
        text += "<transition><source ref=\"id" + std::to_string(i) + "\"/><target ref=\"id" +
                std::to_string((i + 1) % n) + "\"/>" + (entities ? "&e;" : edgeBody) +
                "</transition>\n";
    }
    return text + "</template><system>system P;</system></nta>";
}

void read(benchmark::State& run, bool entities)
{
    const std::string text = document(run.range(0), entities);
    for (auto _ : run) {
        ZEVO::TimedAutomataSystem model;
        ZEVO::SystemBuilder builder(&model);
        ZEVO::readXMLBuffer(text.data(), text.size(), &builder, true);
        if (!model.getErrors().empty()) {
            run.SkipWithError("the model has errors");
            break;
        }
    }
    run.counters["bytes"] = static_cast<double>(text.size());
}

void BM_ReadDocument(benchmark::State& run) { read(run, false); }
BENCHMARK(BM_ReadDocument)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_ReadEntities(benchmark::State& run) { read(run, true); }
BENCHMARK(BM_ReadEntities)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
