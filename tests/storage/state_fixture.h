// A tiny compiled network for the tests of the state stores: two processes
// P (locations A, B) and Q (locations C, D), one clock x, one integer i and
// one meta variable m, and a helper that makes states of it. The fixture
// empties the process-wide tables (clocks, variables, cost function) around
// each test.
#ifndef KELVOR_TESTS_STORAGE_STATE_FIXTURE_H
#define KELVOR_TESTS_STORAGE_STATE_FIXTURE_H

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "states/location.h"
#include "states/process.h"
#include "states/registries.h"
#include "states/symbolic_state.h"
#include "states/system.h"
#include "states/variable_info.h"
#include "zones/dbm.h"

namespace state_test {

// x - 0 <= bound ("upper") or 0 - x <= -bound ("lower"), as constraints.
inline DbmConstraint atMost(int32_t c) { return DbmConstraint{1, 0, dbmRawLe(c)}; }
inline DbmConstraint atLeast(int32_t c) { return DbmConstraint{0, 1, dbmRawLe(-c)}; }

class TinySystem : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearTables();
        ClockInfo::add("t(0)");
        ClockInfo::add("x");
        VariableInfo::integers().add("i", -10, 10, 0);
        VariableInfo::metas().add("m", 0, 100, 0);
        system = base::Ref<System>(new System(4));
        ProcessRef p(new Process(2, "P"));
        ProcessRef q(new Process(2, "Q"));
        system->addProcess(p);
        system->addProcess(q);
        a = system->addLocation(0, 0, "A", false, false);
        b = system->addLocation(0, 1, "B", false, false);
        c = system->addLocation(1, 0, "C", false, false);
        d = system->addLocation(1, 1, "D", false, false);
        p->setLocation(0, a);
        p->setLocation(1, b);
        q->setLocation(0, c);
        q->setLocation(1, d);
        p->initial = a;
        q->initial = c;
        system->prepareProcesses();
    }

    void TearDown() override
    {
        for (SymbolicState* s : made) s->release();
        made.clear();
        system.reset();
        clearTables();
    }

    static void clearTables()
    {
        clearModelRegistries();
        setCostFunction(nullptr);
    }

    // A state in (pLocation, qLocation) with i and m, whose zone is x >= 0
    // narrowed by the bounds; released by the fixture.
    SymbolicState* state(Location* pLocation, Location* qLocation, int32_t i,
                         std::initializer_list<DbmConstraint> bounds, int32_t m = 0)
    {
        SymbolicState* s = system->allocateState();
        made.push_back(s);
        s->setLocation(0, pLocation);
        s->setLocation(1, qLocation);
        dbmInit(s->getZone()->getMatrix(), 2);
        for (const DbmConstraint& bound : bounds) EXPECT_TRUE(s->constrain(&bound, 1));
        s->getIntegers()[0] = i;
        s->getMetas()[0] = m;
        s->setTraceIndex(-1);
        s->setStoreFlag(0);
        return s;
    }

    // The same state owned by the caller (for stages that take states over).
    SymbolicState* owned(Location* pLocation, Location* qLocation, int32_t i,
                         std::initializer_list<DbmConstraint> bounds, int32_t m = 0)
    {
        SymbolicState* s = state(pLocation, qLocation, i, bounds, m);
        made.pop_back();
        return s;
    }

    // An empty state to retrieve into; released by the fixture.
    SymbolicState* blank()
    {
        SymbolicState* s = system->allocateState();
        made.push_back(s);
        return s;
    }

    base::Ref<System> system;
    Location* a = nullptr;
    Location* b = nullptr;
    Location* c = nullptr;
    Location* d = nullptr;
    std::vector<SymbolicState*> made;
};

}  // namespace state_test

#endif
