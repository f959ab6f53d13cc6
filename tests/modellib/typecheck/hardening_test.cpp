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

namespace {

// Record types T0 .. T40, each T(k) of two fields of type T(k-1): a few lines
// of text whose largest type stands for 2^40 integers.
std::string recordChain(const std::string& leaf)
{
    std::string text = "typedef " + leaf + " T0;\n";
    for (int k = 1; k <= 40; ++k) {
        std::string below = "T" + std::to_string(k - 1);
        text +=
            "typedef struct { " + below + " a; " + below + " b; } T" + std::to_string(k) + ";\n";
    }
    return text;
}

std::vector<std::string> messagesOf(const checked_model::Text& model)
{
    std::vector<std::string> out;
    for (const std::string& error : model.errors()) {
        out.push_back(error.substr(0, error.find(" at line")));
    }
    return out;
}

}  // namespace

// Every walk of the readers and the checker over such a type (constant parts,
// plain values, declared types, the relations of assignment, comparison and
// inline if) judges each record level once: the model is read and checked at
// once, with the verdicts a walk of every field would give.
TEST(TypeCheckHardening, RecordsNestedThroughTypeNamesAreJudgedOnce)
{
    struct Case {
        std::string leaf;
        std::string declarations;
        std::vector<std::string> errors;
    };
    const std::string range = "int[0,1]";
    const Case cases[] = {
        {range, "T40 v;", {}},
        {range, "meta T40 v;", {}},
        {range, "void f() { T40 v; }", {}},
        {range, "T40 v; T40 w; void f() { v = w; }", {}},
        {range, "T40 v; T40 w; bool f() { return v == w && !(v != w); }", {}},
        {range, "T40 v; T40 w; bool b; void f() { (b ? v : w) = w; }", {}},
        {range, "T40 v; T40 f() { return v; }", {}},
        {range, "void f(T40 &r) { }", {}},
        {range, "int x; T40 v; void f() { x = v; }", {"Incompatible types"}},
        {range, "T39 u; T40 v; void f() { u = v; }", {"Incompatible types"}},
        {range, "T40 v; bool f() { return v < v; }", {"Type error", "Incompatible argument"}},
        // The same verdicts as a walk of every field: a constant part and a
        // part that is no plain value, each in the second field of T0.
        {"struct { int n; const int k[1]; }", "T40 v;", {"Constants must have an initialiser"}},
        {"struct { int n; int s[scalar[2]]; }",
         "void f() { T40 v; }",
         {"Type is not allowed in functions"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leaf + " / " + c.declarations);
        checked_model::Text model(recordChain(c.leaf) + c.declarations +
                                  "\nprocess P() { state s; init s; }\nsystem P;\n");
        EXPECT_EQ(messagesOf(model), c.errors);
    }
}
