/*
 * Tests VariableInfo, a table of named integer variables, each with lower bound, upper bound and
 * initial value, numbered by insertion order. add() answers the new index or throws on a repeated
 * name, indexOf() answers -1 for any name not present, and clear() restarts the numbering at 0.
 * writeInitialValues() and printValues() both work on an IntegerVector, whose first word holds its
 * length and whose values follow in index order. The two process-wide tables and the IntegerVector
 * helpers are checked as well.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_public_state.h"
#include "states/variable_info.h"

namespace {

// An integer vector in words its owner provides.
struct VectorBlock {
    // The words start filled with a marker, so any word the vector's constructor leaves unwritten
    // still shows it; there is one length word plus n values.
    explicit VectorBlock(uint32_t n) : words(IntegerVector::sizeInWords(n), 0xdead)
    {
        // The IntegerVector is built in place on the owned words, so the test can compare the raw
        // words afterwards.
        new (words.data()) IntegerVector(n);
    }
    // Reads the words as the vector; this holds only while words is never resized, because a
    // reallocation would move the storage.
    IntegerVector& operator*() { return *reinterpret_cast<IntegerVector*>(words.data()); }
    std::vector<uint32_t> words;
};

// Each test gets its own empty VariableInfo as a member, separate from the process-wide tables.
class VariableInfoTables : public EngineTablesTest {
protected:
    VariableInfo table;
};

TEST_F(VariableInfoTables, AddNumbersEntriesAndRefusesDuplicates)
{
    // The arguments are name, lower, upper and initial value, as the listing at the end shows: x
    // gets index 0 with domain [0, 3] and initial value 1.
    EXPECT_EQ(table.add("x", 0, 3, 1), 0);
    EXPECT_EQ(table.add("y", -5, 5, 0), 1);
    try {
        // The repeated name throws even though its bounds differ; the size check below shows the
        // refused add leaves no entry.
        table.add("x", 7, 8, 9);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Duplicate variables added to VariableInfo.");
    }
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].upper, 3);

    struct Case {
        const char* name;
        int32_t index;
    };
    // Lookup is exact: a different case, a longer name and the empty name all answer -1.
    const Case lookups[] = {{"x", 0}, {"y", 1}, {"X", -1}, {"xx", -1}, {"", -1}};
    for (const Case& c : lookups) {
        EXPECT_EQ(table.indexOf(c.name), c.index) << c.name;
    }
    // Names differ by their length too: a name with a NUL inside is its own.
    EXPECT_EQ(table.add(std::string("x\0y", 3), 0, 0, 0), 2);

    // After clear the numbering restarts, so y now gets index 0.
    table.clear();
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.add("y", 0, 0, 0), 0);
}

// Many names across the growth of the name index, against a plain map: every
// name keeps its position, every repeat is refused without a trace, absent
// names (prefixes, other cases) are not found, and a cleared table starts
// afresh.
TEST_F(VariableInfoTables, ManyNamesAgainstAMap)
{
    std::map<std::string, int32_t> expected;
    // Every third i uses the bracketed form and the rest use forms like "r4.f", so the names mix
    // two shapes.
    auto name = [](int i) { return "a[" + std::to_string(i) + "]"; };
    for (int round = 0; round < 2; ++round) {
        expected.clear();
        for (int i = 0; i < 40000; ++i) {
            std::string n = i % 3 == 0 ? name(i) : "r" + std::to_string(i) + ".f";
            // Each name is new, so its index equals i, the count of entries added before it.
            EXPECT_EQ(table.add(n, 0, i, 0), i);
            expected[n] = i;
            if (i % 997 == 0) {
                // i / 2 rounded down to a multiple of 3 always names an entry already added in
                // bracketed form; at i = 997 that is 498, added as "a[498]".
                EXPECT_THROW(table.add(name(i / 2 - i / 2 % 3), 0, 0, 0), std::runtime_error);
                EXPECT_EQ(table.size(), uint32_t(i + 1));
            }
        }
        // The map walks names in sorted order, not insertion order, so every index is looked up
        // out of sequence.
        for (const auto& [n, index] : expected) {
            ASSERT_EQ(table.indexOf(n), index) << n;
            ASSERT_EQ(table[uint32_t(index)].name, n);
            // A name one character longer, and the name less its last character, must both miss.
            EXPECT_EQ(table.indexOf(n + "x"), -1);
            EXPECT_EQ(table.indexOf(n.substr(0, n.size() - 1)), -1);
        }
        EXPECT_EQ(table.indexOf("A[0]"), -1);
        table.clear();
        // The second round repeats everything on the cleared table, so reuse after clear is
        // covered.
        EXPECT_EQ(table.indexOf("a[0]"), -1);
    }
}

TEST_F(VariableInfoTables, InitialValuesAndPrinting)
{
    table.add("x", 0, 3, 1);
    table.add("y", -5, 5, 0);
    VectorBlock vector(2);
    // Each entry's initial value goes to its own index, after the length word: 2, then x = 1 and y
    // = 0.
    table.writeInitialValues(*vector);
    EXPECT_EQ(vector.words, (std::vector<uint32_t>{2, 1, 0}));

    (*vector)[1] = -4;
    std::ostringstream values;
    // Every value is printed as name=value followed by a space, in index order.
    table.printValues(*vector, values);
    EXPECT_EQ(values.str(), "x=1 y=-4 ");

    std::ostringstream listing;
    listing << table;
    EXPECT_EQ(listing.str(),
              "Variable x (0)\n  Domain: [0, 3] = 1\nVariable y (1)\n  Domain: [-5, 5] = 0\n");
}

TEST_F(VariableInfoTables, TheTwoProcessWideTablesAreDistinct)
{
    // The test expects "a" at index 0 of the meta table, so it relies on the fixture giving it an
    // empty one.
    VariableInfo::integers().add("a", 0, 1, 0);
    EXPECT_EQ(VariableInfo::metas().indexOf("a"), -1);
    EXPECT_EQ(VariableInfo::metas().add("a", 0, 1, 0), 0);
    // integers() answers the same object on each call.
    EXPECT_EQ(&VariableInfo::integers(), &VariableInfo::integers());
}

TEST_F(VariableInfoTables, IntegerVectors)
{
    // The size is always one length word plus one word per value, so 0 values need 1 word and 5
    // values need 6.
    EXPECT_EQ(IntegerVector::sizeInWords(0), 1u);
    EXPECT_EQ(IntegerVector::sizeInWords(5), 6u);

    VectorBlock empty1(0), empty2(0);
    EXPECT_TRUE((*empty1).equals(*empty2));

    VectorBlock a(3), b(3);
    for (uint32_t i = 0; i < 3; ++i) {
        (*a)[i] = int32_t(i) - 1;
    }
    (*b).assign(*a);
    // assign copies the length word and the values; -1 is stored as the all-ones word.
    EXPECT_EQ(b.words, (std::vector<uint32_t>{3, uint32_t(-1), 0, 1}));
    EXPECT_TRUE((*a).equals(*b));
    // Each position is changed on its own and then restored, so equals must compare every value,
    // not only the first.
    for (uint32_t i = 0; i < 3; ++i) {
        (*b)[i] = 7;
        EXPECT_FALSE((*a).equals(*b)) << i;
        (*b)[i] = (*a)[i];
    }
}

}  // namespace
