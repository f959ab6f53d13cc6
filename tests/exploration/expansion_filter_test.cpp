// The expansion stage: states the space optimisation did not store are
// re-derived from a replayed state through an inner list.
#include <string>
#include <vector>

#include "exploration/expansionfilter.h"
#include "exploration/search_keys.h"
#include "exploration_fixture.h"
#include "storage/passedwaitinglist.h"

namespace {

using namespace exploration_test;

// The factory reaches the filter through a void* property, hence the cast.
PassedWaitingList* makeList() { return createSimplePassedWaitingList(0, 0); }

// Records the location of P0 in each state and releases it.
class Names : public pipeline::Sink<SymbolicState> {
public:
    bool receive(SymbolicState* state) override
    {
        names.push_back(state->location(0)->getName());
        state->release();
        return true;
    }
    std::vector<std::string> names;
};

class Expansion : public ExplorationTest {
protected:
    // P0: A -> B -> C -> D; `committed` and `loopEntry` name the flagged
    // locations (by number).
    std::vector<std::string> run(int32_t mode, int committed, int loopEntry)
    {
        addClocks({"x"});
        builder = NetworkBuilder();
        builder.process("P0", {{"A"}, {"B", committed == 1}, {"C", committed == 2}, {"D"}});
        builder.edge(0, 0, 1, "ab");
        builder.edge(0, 1, 2, "bc");
        builder.edge(0, 2, 3, "cd");
        system = builder.build();
        if (loopEntry >= 0) {
            system->getProcess(0)->getLocation(loopEntry)->loopEntry = true;
        }
        Names names;
        {
            ExpansionFilter2 expansion;
            expansion.setProperty(PWLISTFACTORY, reinterpret_cast<void*>(&makeList));
            expansion.setProperty(SYSTEM, system.get());
            // The filter is given the address of the local mode, which lives until run returns.
            expansion.setProperty(SPACEOPT, &mode);
            expansion.connect(&names);
            expansion.initialise();
            EXPECT_TRUE(expansion.receive(state({0})));
        }
        system.reset();
        ClockInfo::clear();
        return names.names;
    }
};

TEST_F(Expansion, ReDerivesOnlyTheStatesThatWereNotStored)
{
    struct Case {
        const char* name;
        int32_t mode;
        int committed;
        int loopEntry;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"mode 0 passes the state through", 0, 1, -1, {"A"}},
        {"mode 2: every successor outside loop entries", 2, -1, -1, {"B", "C", "D", "A"}},
        {"mode 2: a loop entry was stored, the chain stops there", 2, -1, 2, {"B", "A"}},
        {"mode 1: only the committed successor", 1, 1, -1, {"B", "A"}},
        {"mode 1: nothing committed", 1, -1, -1, {"A"}},
        {"mode 1: committed loop entry was stored", 1, 1, 1, {"A"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.mode, c.committed, c.loopEntry), c.expected) << c.name;
    }
}

}  // namespace
