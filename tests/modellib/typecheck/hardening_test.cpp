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

// A select over a range bounded by such constants is checked without
// chasing their initialisers: the check ends at once and accepts the model,
// whatever the range holds (here [1, 0], no values: the edge has no instance).
TEST(TypeCheckHardening, RangeBoundsAreNotFoldedThroughConstants)
{
    for (int constants : {10, 30}) {
        SCOPED_TRACE(constants);
        checked_model::Text model(doublingConstants(constants, "c" + std::to_string(constants)));
        EXPECT_TRUE(model.ok);
        EXPECT_TRUE(model.errors().empty());
    }
}
