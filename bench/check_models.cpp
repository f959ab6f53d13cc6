// Checks the properties of a generated benchmark model (bench/models) through
// the model checker, one run per property, and reports for each run: the
// property, the verdict letter, the wall time, the process's peak resident
// memory, the states the search explored (taken from the waiting list) and
// the states the passed/waiting list stores at the end.
//
//   bench_check_models <family> <n> [<property index>] [<option>=<value>...]
//   bench_check_models xml <family> <n>       writes the model document
//
// Families: fischer, csmacd, fddi, traingate, dining, critical, diffchain,
// diffchainopen. Options:
// representation, order, trace, reduction (the server's option values).
// Peak memory is the process's, so run one property per process for figures
// per run (bench/run-checks.sh does). Build from a Release tree: build/bench/.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>

#include "checker/model_checker.h"
#include "checker/property_builder.h"
#include "modellib/typecheck/parse_and_check.h"
#include "models/generators.h"
#include "storage/statistics.h"

namespace {

// A check request that counts the states the search takes from its list
// and offers a collector for the list's counters.
class CountingJob : public AbstractJob {
public:
    CountingJob(int kind, ZEVO::expression_t property) : kind(kind), property(property) {}
    void setTrace(TraceRef, TraceRef) override {}
    void setStatus(int status) override { this->status = status; }
    int getType() override { return kind; }
    ZEVO::expression_t getProperty() override { return property; }
    StatisticsCollector* getStatistics() override { return collector.get(); }
    void progress() override { ++explored; }
    void error(const std::string& message) override { throw std::runtime_error(message); }

    // The stored states: "Size" of the passed/waiting list.
    long stored()
    {
        for (const StatisticsRegistration& r : collector->getRegistrations()) {
            if (r.name == "Size") return r.provider->getStatistic(r.id);
        }
        return -1;
    }

    int kind;
    ZEVO::expression_t property;
    int status = NOT_STARTED;
    long explored = 0;
    base::Ref<DefaultStatisticsCollector> collector{new DefaultStatisticsCollector};
};

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

char letter(int status)
{
    return status == HOLDS ? 'T' : status == DOES_NOT_HOLD ? 'F' : status == UNDECIDED ? 'M' : '?';
}

int usage()
{
    std::cerr << "usage: bench_check_models <family> <n> [<property index>] [<option>=<value>...]\n"
                 "       bench_check_models xml <family> <n>\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "xml") == 0) {
        std::cout << benchmodels::generate(argv[2], std::atoi(argv[3])).xml;
        return 0;
    }
    if (argc < 3) return usage();
    std::string family = argv[1];
    int n = std::atoi(argv[2]);
    benchmodels::Model generated = benchmodels::generate(family, n);
    if (generated.xml.empty()) return usage();

    int only = -1;
    ServerOptions options;
    // Progress reporting on, so that the job counts the explored states.
    options.silentOff = 1;
    for (int i = 3; i < argc; ++i) {
        const char* arg = argv[i];
        const char* eq = std::strchr(arg, '=');
        if (eq == nullptr) {
            only = std::atoi(arg);
            continue;
        }
        std::string key(arg, eq);
        int value = std::atoi(eq + 1);
        if (key == "representation") options.representation = value;
        else if (key == "order") options.order = value;
        else if (key == "trace") options.trace = value;
        else if (key == "reduction") options.reduction = value;
        else return usage();
    }

    ZEVO::TimedAutomataSystem model;
    if (ZEVO::parseXMLBuffer(generated.xml.c_str(), &model, true) != 0 || model.hasErrors()) {
        for (const ZEVO::error_t& e : model.getErrors()) std::cerr << e << "\n";
        return 1;
    }
    base::Ref<ModelChecker> checker(new ModelChecker(&model, &options));
    for (size_t q = 0; q < generated.queries.size(); ++q) {
        if (only >= 0 && static_cast<size_t>(only) != q) continue;
        const benchmodels::Query& query = generated.queries[q];
        base::Ref<PropertyBuilder> builder = checker->createPropertyBuilder();
        builder->parse(query.text.c_str());
        if (model.hasErrors() || builder->getProperties().size() != 1) {
            std::cerr << query.text << ": "
                      << (model.hasErrors() ? model.getErrors()[0].message : "?") << "\n";
            return 1;
        }
        const PropertyBuilder::PropertyRecord& record = builder->getProperties().front();
        base::Ref<CountingJob> job(new CountingJob(record.kind, record.expression));
        auto start = std::chrono::steady_clock::now();
        std::string refused;
        try {
            checker->check(*job);
        } catch (const std::runtime_error& e) {
            // A limit of the engine: the row names it instead of a verdict.
            refused = e.what();
        }
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!refused.empty()) {
            std::printf("| %s %d | `%s` | error: %s | %.3f | %ld | - | - |\n", family.c_str(), n,
                        query.text.c_str(), refused.c_str(), seconds, peakKilobytes());
            continue;
        }
        // The nested searches of E[] and A<> report neither count: "-".
        long stored = job->stored();
        std::printf("| %s %d | `%s` | %c%s | %.3f | %ld | %s | %s |\n", family.c_str(), n,
                    query.text.c_str(), letter(job->status),
                    letter(job->status) == query.verdict ? "" : " (unexpected)", seconds,
                    peakKilobytes(),
                    job->explored > 0 ? std::to_string(job->explored).c_str() : "-",
                    stored >= 0 ? std::to_string(stored).c_str() : "-");
    }
    return 0;
}
