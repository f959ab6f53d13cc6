// Deep expressions and types: the parser's stack bounds the nesting it reads
// from the right, but left-leaning phrases ("1 + 1 + ... + 1", "a[0][0]...")
// nest as deep as the text is long, and so do type names each defined by the
// one before. The builder refuses trees and types deeper than
// ExpressionBuilder::maxDepth with one error, and the trees it makes can be
// walked within a fraction of a default thread stack.
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>

#include "modellib/readers/lexer.h"
#include "modellib/readers/parser_entry.h"
#include "modellib/readers/system_builder.h"

namespace nesting_depth_test {

using namespace ZEVO;

namespace {
const char* const tinySystem = "\nprocess P() { state s; init s; } system P;";
constexpr uint32_t maxDepth = ExpressionBuilder::maxDepth;

// `head`, then `step` repeated: a phrase of n levels when each step adds one.
std::string chain(const std::string& head, const std::string& step, uint32_t steps)
{
    std::string out = head;
    out.reserve(head.size() + step.size() * steps);
    for (uint32_t i = 0; i < steps; ++i) {
        out += step;
    }
    return out;
}

std::vector<std::string> messages(const TimedAutomataSystem& system)
{
    std::vector<std::string> out;
    for (const ZEVO::error_t& error : system.getErrors()) {
        out.push_back(error.message);
    }
    return out;
}

// Runs `work` on a thread with `bytes` of stack.
void onStack(size_t bytes, const std::function<void()>& work)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, bytes);
    pthread_t thread;
    auto run = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}
}

TEST(NestingDepth, OverlongPhrasesAreOneErrorEach)
{
    struct Case {
        std::string declarations;
        long depthErrors;
        const char* why;
    };
    const uint32_t long_ = 4 * maxDepth;
    const Case cases[] = {
        {"int v = " + chain("1", "+1", long_) + ";", 1, "a sum"},
        {"bool b; bool v = " + chain("b", " && b", long_) + ";", 1, "a conjunction"},
        {"int a[2]; int v = " + chain("a", "[0]", long_) + ";", 1, "subscripts"},
        {"int y; int v = " + chain("y", "++", long_) + ";", 1, "post-increments"},
        {"int y; void g() { while (" + chain("y = 1", ", y = 1", long_) + ") ; }", 1,
         "a comma list"},
        {"int y; void g() { " + chain("y", " = y", 90) + "; }", 0,
         "assignments nest from the right: the parser bounds them"},
        {"struct { int f; } x; int v = " + chain("x", ".f", long_) + ";", 0,
         "a field of a field that is no structure leaves its operand, so nothing nests"},
        {"int f() { return 1; } int v = " + chain("f", "()", long_) + ";", 0,
         "a call of what is no function is a constant, so nothing nests"},
    };
    for (const Case& c : cases) {
        TimedAutomataSystem system;
        SystemBuilder builder(&system);
        std::string text = c.declarations + tinySystem;
        parseSystemString(text.c_str(), &builder, true);
        std::vector<std::string> errors = messages(system);
        EXPECT_EQ(std::count(errors.begin(), errors.end(), "Expression nested too deeply"),
                  c.depthErrors)
            << c.why;
        for (const variable_t& variable : system.getGlobals().variables) {
            EXPECT_LE(variable.expr.getDepth(), maxDepth) << c.why;
        }
    }
}

TEST(NestingDepth, TypeNamesDefinedOneByAnotherAreOneError)
{
    // Each type name defined by the one before nests its type one level
    // deeper; past the limit the type is void, and so is every name after.
    struct Case {
        const char* first;  // declares T0
        const char* step;   // declares T<i> from T<i-1>, "%" standing for i - 1 and "#" for i
        const char* why;
    };
    const Case cases[] = {
        {"typedef int T0;", "typedef T% T#;", "plain names"},
        {"typedef int T0[1];", "typedef T% T#[1];", "arrays of arrays"},
        {"typedef struct { int a; } T0;", "typedef struct { T% a; } T#;",
         "structures in structures"},
    };
    const uint32_t names = 4 * maxDepth;
    for (const Case& c : cases) {
        std::string text = c.first;
        for (uint32_t i = 1; i < names; ++i) {
            std::string step = c.step;
            step.replace(step.find('%'), 1, std::to_string(i - 1));
            step.replace(step.find('#'), 1, std::to_string(i));
            text += step;
        }
        TimedAutomataSystem system;
        SystemBuilder builder(&system);
        parseSystemString((text + tinySystem).c_str(), &builder, true);
        std::vector<std::string> errors = messages(system);
        EXPECT_EQ(errors, std::vector<std::string>{"Type nested too deeply"}) << c.why;
        symbol_t last;
        ASSERT_TRUE(system.getGlobals().frame.resolve("T" + std::to_string(names - 1), last))
            << c.why;
        EXPECT_LE(last.getType().getDepth(), maxDepth + 1) << c.why;
    }
}

TEST(NestingDepth, StatementsNestOnlyAsDeepAsTheParserStack)
{
    // Every statement that holds another is read from the right, so the
    // parser's fixed stack bounds their nesting: deeper texts end in its
    // overflow error, not in deep statement trees.
    const std::string cases[] = {
        chain("", "{ ", 300) + chain("", "} ", 300),
        chain("", "while (true) ", 300) + ";",
        chain("", "if (true) ", 300) + ";",
        chain("", "for (i : int[0,1]) ", 300) + ";",
    };
    for (const std::string& body : cases) {
        TimedAutomataSystem system;
        SystemBuilder builder(&system);
        std::string text = "void f() { " + body + " }" + tinySystem;
        EXPECT_EQ(parseSystemString(text.c_str(), &builder, true), -1) << body.substr(0, 20);
        std::vector<std::string> errors = messages(system);
        EXPECT_EQ(std::count(errors.begin(), errors.end(), "parser stack overflow"), 1)
            << body.substr(0, 20);
    }
}

TEST(NestingDepth, InstancesComposeTheirArgumentsWithinTheLimit)
{
    // Each instance binds the parameter of the one before to an argument
    // over its own parameter; read through the chain, the arguments nest
    // inside each other. The fourth of these 300-level arguments would pass
    // the limit.
    std::string text = "process T(const int N) { int[0,N] x; state s; init s; }\n";
    for (int k = 1; k <= 4; ++k) {
        std::string own = "a" + std::to_string(k);
        std::string source = k == 1 ? "T" : "P" + std::to_string(k - 1);
        text += "P" + std::to_string(k) + "(const int " + own + ") = " + source + "(" +
                chain(own, " + 1", 299) + ");\n";
    }
    text += "Q = P3(1);\nsystem Q;";
    TimedAutomataSystem system;
    SystemBuilder builder(&system);
    parseSystemString(text.c_str(), &builder, true);
    EXPECT_EQ(messages(system), std::vector<std::string>{"Expression nested too deeply"});
    symbol_t q;
    EXPECT_TRUE(system.getGlobals().frame.resolve("Q", q));
    symbol_t p4;
    EXPECT_FALSE(system.getGlobals().frame.resolve("P4", p4));

    // A member of the process reads through the whole chain.
    ExpressionBuilder reader(&system);
    ASSERT_EQ(parseFragment("Q.x", &reader, true, PART_EXPRESSION, ""), 0);
    ASSERT_EQ(reader.getExpressions().size(), 1u);
    EXPECT_EQ(system.getErrors().size(), 1u);
}

TEST(NestingDepth, ALongSumReadsAsOneError)
{
    TimedAutomataSystem system;
    SystemBuilder builder(&system);
    std::string text = "int v = " + chain("1", "+1", 100000) + ";" + tinySystem;
    EXPECT_EQ(parseSystemString(text.c_str(), &builder, true), 0);
    EXPECT_EQ(messages(system), std::vector<std::string>{"Expression nested too deeply"});
}

TEST(NestingDepth, TheLimitItselfIsAccepted)
{
    // A sum of n terms is n levels deep.
    for (uint32_t terms : {maxDepth, maxDepth + 1}) {
        TimedAutomataSystem system;
        ExpressionBuilder builder(&system);
        std::string text = chain("1", "+1", terms - 1);
        parseFragment(text.c_str(), &builder, true, PART_EXPRESSION, "");
        ASSERT_EQ(builder.getExpressions().size(), 1u);
        EXPECT_EQ(system.getErrors().empty(), terms <= maxDepth) << terms;
        EXPECT_EQ(builder.getExpressions().back().getDepth(), terms <= maxDepth ? terms : 1u)
            << terms;
    }
}

TEST(NestingDepth, TreesAtTheLimitWalkInAQuarterOfADefaultStack)
{
    // The model's own recursive walks over the deepest tree the builder
    // makes leave three quarters of a default 8 MiB stack to heavier walks.
    TimedAutomataSystem system;
    ExpressionBuilder builder(&system);
    builder.addPosition(0, 0, 1, "");
    system.getGlobals().frame.addSymbol("a", type_t::createPrimitive(INT));
    std::string text = chain("a", "+a", maxDepth - 1);
    parseFragment(text.c_str(), &builder, true, PART_EXPRESSION, "");
    ASSERT_EQ(builder.getExpressions().size(), 1u);
    const expression_t deepest = builder.getExpressions().back();
    ASSERT_EQ(deepest.getDepth(), maxDepth);
    symbol_t a;
    ASSERT_TRUE(system.getGlobals().frame.resolve("a", a));

    onStack(2u << 20, [&] {
        EXPECT_EQ(deepest.toString().size(), text.size() + 3 * (maxDepth - 1) - (maxDepth - 1));
        EXPECT_TRUE(deepest.equal(deepest.subst(a, expression_t::createIdentifier(a))));
        std::set<symbol_t> symbols;
        deepest.collectDependencies(symbols);
        deepest.collectChanges(symbols);
        EXPECT_EQ(symbols.size(), 1u);
    });
}

}  // namespace nesting_depth_test
