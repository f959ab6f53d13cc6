// A PublicState for tests of compiled code: integer and meta values in
// plain arrays, clock resets written down, locations by process, and no
// symbolic state. Also a fixture base that keeps the process-wide variable
// tables and the optimiser switch as each test found them.
#ifndef KELVOR_TESTS_STATES_FAKE_PUBLIC_STATE_H
#define KELVOR_TESTS_STATES_FAKE_PUBLIC_STATE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "states/program.h"
#include "states/public_state.h"
#include "states/registries.h"
#include "states/variable_info.h"

class FakePublicState : public PublicState {
public:
    std::vector<int32_t> integers = std::vector<int32_t>(16, 0);
    std::vector<int32_t> metas = std::vector<int32_t>(4, 0);
    std::vector<std::pair<uint32_t, int32_t>> resets;
    std::vector<const Location*> locations = std::vector<const Location*>(4, nullptr);
    std::vector<DbmConstraint> constraints;

    int32_t* getIntegers() override { return integers.data(); }
    int32_t* getMetas() override { return metas.data(); }
    bool constrain(const DbmConstraint* given, uint32_t n) override
    {
        constraints.insert(constraints.end(), given, given + n);
        return true;
    }
    void reset(uint32_t clock, int32_t value) override { resets.emplace_back(clock, value); }
    const Location* getLocation(uint32_t process) override { return locations.at(process); }
    SymbolicState* getSymbolicState() override { return nullptr; }
    int32_t getStateWord() override { return -1; }
};

// Empties the process-wide tables before and after each test, and restores
// the optimiser switch.
class EngineTablesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        optimiserWas = Program::optimiserEnabled();
        clearTables();
    }
    void TearDown() override
    {
        Program::setOptimiserEnabled(optimiserWas);
        clearTables();
    }

private:
    static void clearTables()
    {
        clearModelRegistries();
    }

    bool optimiserWas = true;
};

#endif
