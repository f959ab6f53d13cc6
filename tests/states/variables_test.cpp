/*
 * Tests VariableTable and the kinds of Variable it hands out: each add call gives the next
 * address, starting at 0. Regular and meta variables read and write their slot in the fake state's
 * integers or metas and accept only values inside the domain registered in VariableInfo. Static
 * variables keep their value in the variable itself, clocks evaluate to their clock index and log
 * each reset in the state, and location variables answer 1 only when their process is in their
 * location. Plain, constant and location variables throw Bug on writes, and the tests also check
 * print rows, truncation and mapping address sets to integer or clock indices.
 */
#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <string>

#include "fake_public_state.h"
#include "states/errors.h"
#include "states/location.h"
#include "states/registries.h"
#include "states/variables.h"

namespace {

class Variables : public EngineTablesTest {
protected:
    // The table is held through base::Ref, so the variables it hands out are reference counted, as
    // the truncate test checks.
    base::Ref<VariableTable> table{new VariableTable};
    FakePublicState state;
};

TEST_F(Variables, RegularAndMetaVariablesAreRangeChecked)
{
    // Domains registered in the process-wide tables: x in [0, 3] and m in [-2, 2]; both variables
    // bind to index 0 of their own table.
    VariableInfo::integers().add("x", 0, 3, 1);
    VariableInfo::metas().add("m", -2, 2, 0);
    Variable& x = *table->addRegular(0);
    Variable& m = *table->addMeta(0);

    struct Case {
        const char* name;
        Variable* variable;
        std::vector<int32_t>* values;
        int32_t value;
        bool accepted;
    };
    // Each domain is probed at and just beyond both ends; INT_MIN checks a value far outside the
    // range.
    const Case cases[] = {
        {"x above", &x, &state.integers, 4, false},
        {"x at the top", &x, &state.integers, 3, true},
        {"x at the bottom", &x, &state.integers, 0, true},
        {"x below", &x, &state.integers, -1, false},
        {"x far below", &x, &state.integers, INT_MIN, false},
        {"m above", &m, &state.metas, 3, false},
        {"m at the bottom", &m, &state.metas, -2, true},
        {"m below", &m, &state.metas, -3, false},
    };
    for (const Case& c : cases) {
        (*c.values)[0] = 99;
        // setValue answers whether the value was accepted; a refused value leaves the 99 marker in
        // the slot.
        EXPECT_EQ(c.variable->setValue(&state, c.value), c.accepted) << c.name;
        EXPECT_EQ((*c.values)[0], c.accepted ? c.value : 99) << c.name;
        // evaluate reads the same slot that setValue writes.
        EXPECT_EQ(c.variable->evaluate(&state), (*c.values)[0]) << c.name;
    }
}

TEST_F(Variables, IncrementObeysTheRange)
{
    VariableInfo::integers().add("x", 0, 3, 1);
    Variable& x = *table->addRegular(0);
    state.integers[0] = 3;
    // 3 + 1 = 4 is above the upper bound 3, so the increment is refused and the value stays 3.
    EXPECT_FALSE(x.increment(&state, 1));
    EXPECT_EQ(state.integers[0], 3);
    // 3 - 3 = 0 lands exactly on the lower bound and is accepted.
    EXPECT_TRUE(x.increment(&state, -3));
    EXPECT_EQ(state.integers[0], 0);

    // Wrapping sums are range-checked like any other value.
    VariableInfo::integers().add("w", INT_MIN, INT_MAX, 0);
    Variable& w = *table->addRegular(1);
    state.integers[1] = INT_MAX;
    // INT_MAX + 1 wraps to INT_MIN, which lies inside [INT_MIN, INT_MAX], so the increment is
    // accepted.
    EXPECT_TRUE(w.increment(&state, 1));
    EXPECT_EQ(state.integers[1], INT_MIN);

    // A static variable needs no state; it starts at 0 and holds its own value within [-5, 5].
    StaticVariable& s = *table->addStatic("s", -5, 5);
    EXPECT_EQ(s.evaluate(nullptr), 0);
    EXPECT_TRUE(s.increment(nullptr, 5));
    // 5 + 1 = 6 exceeds the upper bound 5, so the value stays 5.
    EXPECT_FALSE(s.increment(nullptr, 1));
    EXPECT_EQ(s.evaluate(nullptr), 5);
}

TEST_F(Variables, ClocksEvaluateToTheirIndexAndResetOnAssignment)
{
    Variable& clock = *table->addClock(2);
    // A clock evaluates to its clock index, 2 here, whatever the state, and counts as constant.
    EXPECT_EQ(clock.evaluate(nullptr), 2);
    EXPECT_TRUE(clock.isConstant());
    // A negative reset is refused and nothing is logged.
    EXPECT_FALSE(clock.setValue(&state, -1));
    EXPECT_TRUE(state.resets.empty());
    EXPECT_TRUE(clock.setValue(&state, 5));
    EXPECT_TRUE(clock.setValue(&state, 0));
    // Each accepted assignment is logged as a pair of clock index and value, including a reset to
    // 0.
    EXPECT_EQ(state.resets, (std::vector<std::pair<uint32_t, int32_t>>{{2, 5}, {2, 0}}));
}

TEST_F(Variables, LocationVariablesTestTheProcessesLocation)
{
    LocationTable locations(3);
    // The last two flags are committed and urgent, in that order, as the print rows below show.
    Location* a = locations.add(1, 0, "A", false, false);
    Location* b = locations.add(1, 1, "B", false, false);
    // Bound to process 1 and location A: it evaluates to 1 only while process 1's entry in
    // state.locations is A.
    Variable& inA = *table->addLocation(1, a);
    state.locations[1] = a;
    EXPECT_EQ(inA.evaluate(&state), 1);
    state.locations[1] = b;
    EXPECT_EQ(inA.evaluate(&state), 0);
    state.locations[0] = a;  // another process in the same location does not count
    EXPECT_EQ(inA.evaluate(&state), 0);
    EXPECT_EQ(inA.getName(), "A");
}

TEST_F(Variables, KindsThatHoldNoValueOfTheirOwnAreBugs)
{
    LocationTable locations(1);
    Location* a = locations.add(0, 0, "A", false, false);
    base::Ref<Variable> plain(new Variable);
    struct Case {
        const char* name;
        Variable* variable;
    };
    // A plain Variable, a constant and a location variable all refuse writes by throwing Bug, not
    // by answering false.
    const Case writes[] = {
        {"plain", plain.get()},
        {"constant", table->addConstant(3)},
        {"location", table->addLocation(0, a)},
    };
    for (const Case& c : writes) {
        try {
            c.variable->setValue(&state, 1);
            ADD_FAILURE() << c.name;
        } catch (const Bug& e) {
            EXPECT_STREQ(e.what(), "Variable::setValue() should never be called.") << c.name;
        }
    }
    try {
        plain->evaluate(&state);
        ADD_FAILURE();
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "Variable::evaluate() should never be called.");
    }
    // The base Variable has an empty name and is not constant.
    EXPECT_EQ(plain->getName(), "");
    EXPECT_FALSE(plain->isConstant());
}

TEST_F(Variables, PrintRows)
{
    for (int k = 0; k < 5; ++k) {
        // Five constants fill addresses 0 to 4, so the rows below start at address 5.
        table->addConstant(k);  // addresses 0..4
    }
    VariableInfo::integers().add("w", -1, 1, 0);
    VariableInfo::integers().add("v", -1, 1, 0);
    VariableInfo::integers().add("x", 0, 10, 1);
    VariableInfo::metas().add("#depth", 0, INT_MAX, 0);
    ClockInfo::add("t0");
    ClockInfo::add("P.c");
    LocationTable locations(3);
    Location* plainLocation = locations.add(0, 0, "P.idle", false, false);
    Location* urgent = locations.add(0, 1, "P.hurry", false, true);
    Location* committed = locations.add(0, 2, "P.now", true, false);

    struct Case {
        Variable* variable;
        const char* row;
        const char* name;
    };
    // A regular row reads address:var:lower:upper:initial:index:name, so x at integer index 2
    // prints 5:var:0:10:1:2:x; a location row shows urgent, committed or nothing before the name,
    // and a clock row shows the clock index and its name from ClockInfo.
    const Case cases[] = {
        {table->addRegular(2), "5:var:0:10:1:2:x", "x"},
        {table->addConstant(-7), "6:const:-7", ""},
        {table->addMeta(0), "7:meta:0:2147483647:0:0:#depth", "#depth"},
        {table->addStatic("f.tmp", -3, 8), "8:static:-3:8:f.tmp", "f.tmp"},
        {table->addLocation(0, plainLocation), "9:location::P.idle", "P.idle"},
        {table->addLocation(0, urgent), "10:location:urgent:P.hurry", "P.hurry"},
        {table->addLocation(0, committed), "11:location:committed:P.now", "P.now"},
        {table->addClock(1), "12:clock:1:P.c", "P.c"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        c.variable->print(out);
        EXPECT_EQ(out.str(), c.row) << c.row;
        EXPECT_EQ(c.variable->getName(), c.name) << c.row;
    }

    base::Ref<Variable> plain(new Variable);
    std::ostringstream out;
    plain->print(out);
    // Unlike the rows above, the base Variable's row ends in a newline and shows address 0, since
    // it was never added to a table.
    EXPECT_EQ(out.str(), "0:unknown\n");
}

TEST_F(Variables, TableAssignsAddressesAndListsRows)
{
    EXPECT_EQ(table->size(), 0u);
    ConstantVariable* c = table->addConstant(4);
    StaticVariable* s = table->addStatic("s", 0, 1);
    EXPECT_EQ(c->getId(), 0u);
    EXPECT_EQ(s->getId(), 1u);
    EXPECT_EQ(&(*table)[1], s);
    EXPECT_EQ(table->size(), 2u);

    std::ostringstream out;
    out << *table;
    // Printing the table writes each row followed by a newline, in address order.
    EXPECT_EQ(out.str(), "0:const:4\n1:static:0:1:s\n");

    VariableSet set{s, c};
    std::ostringstream names;
    names << set;
    EXPECT_EQ(names.str(), " s ");  // in address order; a constant has no name
}

TEST_F(Variables, TruncateReleasesTheVariablesFromTheCut)
{
    table->addConstant(1);
    base::Ref<Variable> kept(table->addStatic("tmp", 0, 1));
    table->addConstant(2);
    EXPECT_EQ(kept->getCount(), 2);
    // truncate(1) drops every variable from address 1 on; the table's reference to the static
    // variable goes, leaving only the test's own.
    table->truncate(1);
    EXPECT_EQ(table->size(), 1u);
    EXPECT_EQ(kept->getCount(), 1);
    // The next variable takes the freed address.
    EXPECT_EQ(table->addConstant(3)->getId(), 1u);
    // Truncating beyond the size leaves the table as it is.
    table->truncate(5);
    EXPECT_EQ(table->size(), 2u);
    table->clear();
    EXPECT_EQ(table->size(), 0u);
}

TEST_F(Variables, IndicesOfAddressSets)
{
    VariableInfo::integers().add("a", 0, 1, 0);
    table->addRegular(4);         // 0
    table->addClock(3);           // 1
    table->addStatic("s", 0, 1);  // 2
    table->addRegular(0);         // 3
    table->addMeta(0);            // 4
    table->addClock(1);           // 5
    table->addConstant(9);        // 6
    // Only regular variables map to integer indices: address 0 gives index 4, while the clock and
    // the static at addresses 1 and 2 are skipped.
    EXPECT_EQ(table->getIntegerIndices({0, 1, 2}), (std::set<int32_t>{4}));
    // Addresses 0 and 3 give indices 4 and 0; the meta variable at 4 and the constant at 6 add
    // nothing.
    EXPECT_EQ(table->getIntegerIndices({0, 3, 4, 6}), (std::set<int32_t>{0, 4}));
    // The clocks at addresses 1 and 5 have clock indices 3 and 1; an empty address set gives an
    // empty result.
    EXPECT_EQ(table->getClockIndices({0, 1, 2, 5, 6}), (std::set<int32_t>{1, 3}));
    EXPECT_EQ(table->getClockIndices({}), (std::set<int32_t>{}));
}

}  // namespace
