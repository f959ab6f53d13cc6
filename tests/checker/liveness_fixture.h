// Compiled one- and two-location models for the tests of the liveness and
// leads-to searches: the model text is read, checked and compiled, the CDD
// package gets a level for each of its clocks, and a report sink records
// every report and stops the search that sent it.
#ifndef KELVOR_TESTS_CHECKER_LIVENESS_FIXTURE_H
#define KELVOR_TESTS_CHECKER_LIVENESS_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../compiler/system_fixture.h"
#include "../states/fake_public_state.h"
#include "cdd/cdd.h"
#include "checker/dfs_stack.h"
#include "exploration/search_keys.h"
#include "exploration/tracestore.h"
#include "pipeline/filter.h"
#include "states/registries.h"
#include "states/system.h"

namespace liveness_test {

// Records the reports and sets STOP on its target, as the trace stop sink
// of a real check does.
class ReportSink : public pipeline::Sink<LivenessReport> {
public:
    bool receive(LivenessReport* report) override
    {
        reports.push_back(*report);
        if (target != nullptr) {
            bool yes = true;
            target->setProperty(STOP, &yes);
        }
        return true;
    }

    pipeline::Connectable* target = nullptr;
    std::vector<LivenessReport> reports;
};

class CompiledModelTest : public EngineTablesTest {
protected:
    void SetUp() override
    {
        EngineTablesTest::SetUp();
        system_test::resetProcessWideTables();
    }

    void TearDown() override
    {
        system.reset();
        model.reset();
        system_test::resetProcessWideTables();
        EngineTablesTest::TearDown();
        cddShutdown();
    }

    // Compiles the model and starts the CDD package for its clocks.
    void load(const std::string& text)
    {
        model = std::make_unique<system_test::CompiledModel>(text);
        system = model->compile();
        system->prepareProcesses();
        ASSERT_EQ(0, cddInit(96, 1000, 100));
        cddAddClockLevels(static_cast<uint32_t>(ClockInfo::clocks.size()));
    }

    TCTLExpressionRef formula(const std::string& text)
    {
        return model->compiler->compilePredicate(model->parse(text));
    }

    // The initial state recorded as a root of the trace store.
    SymbolicState* initialState()
    {
        SymbolicState* s = system->getInitialState();
        s->setTraceIndex(store->push(ConstEdgeArray(), -1));
        return s;
    }

    std::unique_ptr<system_test::CompiledModel> model;
    base::Ref<System> system;
    base::Ref<MemoryTraceStore> store{new MemoryTraceStore()};
};

}  // namespace liveness_test

#endif
