// The canonical form of the symmetry stage on hand-built states: the worked
// cases (locations, the set's own variables, clock ties), the stable order of
// equal elements, and a cross-check that every permutation of a state whose
// elements are told apart gives one canonical form.
#include <algorithm>
#include <numeric>
#include <random>
#include <sstream>

#include "exploration/symmetry.h"
#include "exploration_fixture.h"
#include "states/errors.h"
#include "states/variable_info.h"
#include "states/zone_block.h"
#include "storage/propertykeys.h"

namespace {

using namespace exploration_test;

// One set of n elements over a network of n processes of one template with
// four locations. Integer variables: the set's own variables first (`owner`
// and `next`), then one variable `a[i]` per element; one clock x(i+1) per
// element.
class Symmetry : public network_test::NetworkTest {
protected:
    void build(int n, int dataCount = 1)
    {
        ClockInfo::add("t(0)");
        for (int i = 0; i < n; ++i) ClockInfo::add("x" + std::to_string(i));
        for (int d = 0; d < dataCount; ++d) {
            VariableInfo::integers().add("owner" + std::to_string(d), 0, n - 1, 0);
        }
        for (int i = 0; i < n; ++i)
            VariableInfo::integers().add("a" + std::to_string(i), 0, 100, 0);
        NetworkBuilder builder;
        for (int i = 0; i < n; ++i) {
            builder.process("P" + std::to_string(i), {{"l0"}, {"l1"}, {"l2"}, {"l3"}});
        }
        system = builder.build();

        SymmetrySet set;
        set.size = n;
        for (int d = 0; d < dataCount; ++d) set.data.push_back(d);
        for (int i = 0; i < n; ++i) {
            SymmetryElement element;
            element.value = i;
            element.processes = {i};
            element.variables = {dataCount + i};
            element.clocks = {i + 1};
            set.elements.push_back(element);
        }
        filter.setScalarSets({set});
        filter.setSystem(*system);
        filter.initialise();
        state = system->getInitialState();
        dim = state->getZone()->getDimension();
    }

    void TearDown() override
    {
        if (state != nullptr) state->release();
        system.reset();
        NetworkTest::TearDown();
    }

    void at(int process, int number)
    {
        state->setLocation(static_cast<uint32_t>(process),
                           system->getProcess(static_cast<uint32_t>(process))->getLocation(number));
    }
    int32_t& value(int index) { return state->getIntegers()[index]; }
    void setValues(const std::vector<int32_t>& values)
    {
        for (size_t k = 0; k < values.size(); ++k) value(static_cast<int>(k)) = values[k];
    }
    std::vector<int32_t> values()
    {
        const IntegerVector* vector = state->getIntegerVector();
        return std::vector<int32_t>(vector->values(), vector->values() + vector->size());
    }
    int location(int process) { return state->location(static_cast<uint32_t>(process))->number; }
    // Every clock at least 0 and nothing else: the clocks of the elements
    // are independent.
    void freeClocks() { ZoneBlock::init(dim, true, state->getZone()); }
    // x_i - x_j <= c (or < c), closed again.
    void constrain(uint32_t i, uint32_t j, int32_t c, bool strict = false)
    {
        ASSERT_TRUE(state->getZone()->constrain(i, j, c, strict));
    }
    std::vector<raw_t> zone()
    {
        const raw_t* m = state->getZone()->getMatrix();
        return std::vector<raw_t>(m, m + dim * dim);
    }

    base::Ref<System> system;
    SymmetryFilter filter;
    SymbolicState* state = nullptr;
    uint32_t dim = 0;
};

TEST_F(Symmetry, LocationsDecideAndEverythingOfTheElementMovesAlong)
{
    build(2);
    at(0, 3);
    at(1, 1);
    value(0) = 0;  // owner: element 0
    value(1) = 7;  // a[0]
    value(2) = 9;  // a[1]
    freeClocks();
    constrain(1, 2, 2);   // x0 - x1 <= 2
    constrain(2, 1, -1);  // x1 - x0 <= -1
    const std::vector<raw_t> before = zone();

    filter.canonicalise(*state);

    EXPECT_EQ(location(0), 1);
    EXPECT_EQ(location(1), 3);
    EXPECT_EQ(value(0), 1) << "the set's variable follows its element";
    EXPECT_EQ(value(1), 9);
    EXPECT_EQ(value(2), 7);
    const std::vector<raw_t> after = zone();
    EXPECT_EQ(after[2 * dim + 1], before[1 * dim + 2]);
    EXPECT_EQ(after[1 * dim + 2], before[2 * dim + 1]);
    EXPECT_EQ(after[0 * dim + 1], before[0 * dim + 2]);
    EXPECT_EQ(after[0 * dim + 2], before[0 * dim + 1]);
}

TEST_F(Symmetry, EqualElementsKeepTheirOrder)
{
    // All three tie on locations and element variables; elements 0 and 1
    // also tie on their clocks (incomparable, but told apart by the bounds),
    // while the owner puts element 2 first. The stable sort gives 2, 0, 1.
    build(3);
    for (int p = 0; p < 3; ++p) at(p, 2);
    value(0) = 2;
    freeClocks();
    constrain(1, 2, 1);  // x0 - x1 <= 1
    constrain(2, 1, 2);  // x1 - x0 <= 2
    const std::vector<raw_t> before = zone();
    filter.canonicalise(*state);
    EXPECT_EQ(value(0), 0);
    const std::vector<raw_t> after = zone();
    // Old clocks x0, x1 (zone positions 1, 2) are now at positions 2, 3.
    EXPECT_EQ(after[2 * dim + 3], before[1 * dim + 2]);
    EXPECT_EQ(after[3 * dim + 2], before[2 * dim + 1]);
}

struct ClockCase {
    const char* name;
    std::vector<std::tuple<uint32_t, uint32_t, int32_t, bool>> constraints;
    bool exchanged;
};

TEST_F(Symmetry, ClockTiesAreBrokenByEntailedOrderOnly)
{
    const std::vector<ClockCase> cases = {
        {"x1 <= x0 always, not equal: element 1 first", {{2, 1, 0, false}, {1, 2, 3, false}}, true},
        {"x1 < x0 always", {{2, 1, 0, true}}, true},
        {"x0 <= x1 always: order kept", {{1, 2, 0, false}, {2, 1, 3, false}}, false},
        {"x0 = x1: equal, order kept", {{1, 2, 0, false}, {2, 1, 0, false}}, false},
        {"incomparable: order kept", {{1, 2, 1, false}, {2, 1, 1, false}}, false},
        {"x1 - x0 <= 1 only: not entailed", {{2, 1, 1, false}}, false},
    };
    build(2);
    for (const ClockCase& c : cases) {
        SCOPED_TRACE(c.name);
        freeClocks();
        for (const auto& [i, j, bound, strict] : c.constraints) constrain(i, j, bound, strict);
        value(0) = 3;  // the owner names no element: it is tested, never decides
        value(1) = value(2) = 0;
        const std::vector<raw_t> before = zone();
        filter.canonicalise(*state);
        const std::vector<raw_t> after = zone();
        EXPECT_EQ(after[1 * dim + 2], c.exchanged ? before[2 * dim + 1] : before[1 * dim + 2]);
        EXPECT_EQ(after[2 * dim + 1], c.exchanged ? before[1 * dim + 2] : before[2 * dim + 1]);
    }
}

TEST_F(Symmetry, TheFirstTellingVariableDecides)
{
    // owner (index 0) holds 1 and comes before a[0], a[1]: element 1 first,
    // although a[0] < a[1] would keep the order.
    build(2);
    setValues({1, 1, 5});
    filter.canonicalise(*state);
    EXPECT_EQ(values(), (std::vector<int32_t>{0, 5, 1}));

    // Without a telling owner the element variables decide by value.
    setValues({3, 8, 4});
    filter.canonicalise(*state);
    EXPECT_EQ(values(), (std::vector<int32_t>{3, 4, 8}));
}

TEST_F(Symmetry, AnEntryOfTheSetsTypeOwnedByItsElementIsMappedButNotPaired)
{
    // next[i] (indices 0 and 1) are of the set's type and each element's own
    // variable as well. The pair (next[0], next[1]) is passed over, never
    // compared by value: with next = {5, 4} (no element named) the element
    // variables a[0] < a[1] decide, and the order stays.
    build(2, 2);
    SymmetrySet set = filter.getScalarSets()[0];
    set.elements[0].variables = {0, 2};
    set.elements[1].variables = {1, 3};
    filter.setScalarSets({set});
    filter.initialise();
    setValues({5, 4, 1, 2});
    filter.canonicalise(*state);
    EXPECT_EQ(values(), (std::vector<int32_t>{5, 4, 1, 2}));

    // next[0] names element 1: element 1 goes first. Values naming 0 or 1
    // are mapped, then the entries are exchanged with their elements.
    value(0) = 1;
    filter.canonicalise(*state);
    EXPECT_EQ(values(), (std::vector<int32_t>{4, 0, 2, 1}));
}

TEST_F(Symmetry, ThreeElementsAreRearrangedByTheSortedOrder)
{
    // Locations 2, 0, 1 sort the elements as 1, 2, 0.
    build(3);
    at(0, 2);
    at(1, 0);
    at(2, 1);
    setValues({0, 10, 11, 12});  // the owner names element 0
    filter.canonicalise(*state);
    EXPECT_EQ((std::vector<int>{location(0), location(1), location(2)}),
              (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(values(), (std::vector<int32_t>{2, 11, 12, 10})) << "element 0 moved to position 2";

    // Equal locations: the owner (element 2) goes first, then 0 and 1 by
    // their variables 10 < 11.
    for (int p = 0; p < 3; ++p) at(p, 1);
    setValues({2, 10, 11, 12});
    filter.canonicalise(*state);
    EXPECT_EQ(values(), (std::vector<int32_t>{0, 12, 10, 11}));
}

TEST_F(Symmetry, EveryPermutationOfAStateHasOneCanonicalForm)
{
    // Elements told apart by (location, own variable): permuting the
    // elements of a state in any way must not change its canonical form.
    build(4);
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<int> keys(16);
        std::iota(keys.begin(), keys.end(), 0);
        std::shuffle(keys.begin(), keys.end(), random);
        for (int p = 0; p < 4; ++p) {
            at(p, keys[p] % 4);
            value(1 + p) = keys[p] / 4;
        }
        value(0) = static_cast<int32_t>(random() % 5);  // 4: refers to no element
        SymbolicState* twin = state->clone();
        std::vector<int32_t> order = {0, 1, 2, 3};
        std::shuffle(order.begin(), order.end(), random);
        const SymmetrySet& set = filter.getScalarSets()[0];
        for (int k = 0; k < 4; ++k) {
            filter.swapElements(set, set.elements[k], set.elements[order[k]], *twin);
        }
        filter.canonicalise(*state);
        filter.canonicalise(*twin);
        for (int p = 0; p < 4; ++p) {
            EXPECT_EQ(twin->location(p), state->location(p)) << "round " << round;
        }
        EXPECT_TRUE(twin->getIntegerVector()->equals(*state->getIntegerVector()))
            << "round " << round;
        twin->release();
    }
}

// Passes pairs on and keeps the last one.
class LastPair : public pipeline::Sink<SuccessorPair> {
public:
    bool receive(SuccessorPair* pair) override
    {
        last = *pair;
        return answer;
    }
    SuccessorPair last{nullptr, emptyEdgeArray};
    bool answer = true;
};

TEST_F(Symmetry, TheStageCanonicalisesAndAnswersWhatDownstreamAnswers)
{
    build(2);
    at(0, 3);
    LastPair sink;
    filter.connect(&sink);
    SuccessorPair pair(state, emptyEdgeArray);
    EXPECT_TRUE(filter.receive(&pair));
    EXPECT_EQ(sink.last.first, state);
    EXPECT_EQ(location(0), 0);
    EXPECT_EQ(location(1), 3);
    sink.answer = false;
    EXPECT_FALSE(filter.receive(&pair));
}

TEST_F(Symmetry, ModelsWithoutSetsAndSetsOfOneElementPassUnchanged)
{
    build(1);
    at(0, 3);
    value(0) = 0;
    value(1) = 42;
    const std::vector<raw_t> before = zone();
    filter.canonicalise(*state);
    EXPECT_EQ(location(0), 3);
    EXPECT_EQ(value(1), 42);
    EXPECT_EQ(zone(), before);

    SymmetryFilter none;
    none.setSystem(*system);
    none.initialise();
    none.canonicalise(*state);
    EXPECT_EQ(location(0), 3);
}

TEST_F(Symmetry, ALocationOutOfOrderInTheTableIsABug)
{
    ClockInfo::add("t(0)");
    base::Ref<System> broken(new System(2));
    ProcessRef process(new Process(2, "P"));
    broken->addProcess(process);
    broken->addLocation(0, 1, "b", false, false);
    broken->addLocation(0, 0, "a", false, false);
    SymmetryFilter filter;
    try {
        filter.setProperty(SYSTEM, broken.get());
        FAIL() << "no Bug";
    } catch (const Bug& bug) {
        EXPECT_STREQ(bug.what(), "Location index mismatch in SymmetryFilter");
    }
}

TEST_F(Symmetry, ThePrintedSetsFollowTheFixedLayout)
{
    build(2);
    std::ostringstream out;
    filter.printScalarSets(out);
    EXPECT_EQ(out.str(), "*** Compiled Scalarset Info ***\n"
                         "Number of scalarsets = 1\n"
                         "0:\tsize =    2\n"
                         "  \ttype =    " +
                             ZEVO::type_t().toString() +
                             "\n"
                             "  \tdata =    {0}\n"
                             "  \telement data:\n"
                             "  \t\t0:  \tlocations: {0}\n"
                             "  \t\t\tvariables: {1}\n"
                             "  \t\t\tclocks:    {1}\n"
                             "  \t\t1:  \tlocations: {1}\n"
                             "  \t\t\tvariables: {2}\n"
                             "  \t\t\tclocks:    {2}\n");
}

}  // namespace
