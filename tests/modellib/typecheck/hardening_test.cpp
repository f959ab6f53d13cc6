// Checks whose work could grow without bound on a client's model stay
// bounded.
#include <gtest/gtest.h>

#include <string>

#include "checked_model.h"

namespace {

// Constants c0 = 1, c1 = c0 * c0, ..., cn: folding cn by chasing the
// initialisers visits 2^n nodes.
std::string doublingConstants(int n, const std::string& bound)
{
    std::string text = "const int c0 = 1;\n";
    for (int k = 1; k <= n; ++k) {
        std::string previous = "c" + std::to_string(k - 1);
        text += "const int c" + std::to_string(k) + " = " + previous + " * " + previous + ";\n";
    }
    return text + "process P() { state s; init s; trans s -> s { select i : int[" + bound +
           ", 0]; }; }\nsystem P;\n";
}

}  // namespace

// The empty-range check folds a bound only within a budget of nodes: deep
// enough for real constants, and never exponential work.
TEST(TypeCheckHardening, FoldingOfRangeBoundsIsBounded)
{
    struct Case {
        int constants;
        bool emptyRangeFound;
    };
    const Case cases[] = {
        {10, true},   // 2^10 nodes: folded, the range [1, 0] is empty
        {30, false},  // 2^30 nodes: beyond the budget, left to the compiler
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.constants);
        checked_model::Text model(
            doublingConstants(c.constants, "c" + std::to_string(c.constants)));
        bool found = false;
        for (const std::string& error : model.errors()) {
            found = found || error.rfind("Range is empty", 0) == 0;
        }
        EXPECT_EQ(found, c.emptyRangeFound);
        EXPECT_EQ(model.ok, !c.emptyRangeFound);
    }
}
