// Robustness over many ill-typed models: every occurrence of a name or a type
// keyword in a model that uses each kind of declaration is replaced in turn
// by every other one of its kind, which puts clocks, channels, arrays,
// records and functions where they do not belong. Each variant is read and checked without an
// exception, a model with errors says so, and every finding has a place of its own in the text (no
// finding spans the whole model).
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "checked_model.h"

namespace substitution_test {

using namespace ZEVO;

namespace {

// Words replaced by the others of their group: declared names, and the type
// keywords.
const std::vector<std::vector<std::string>> groups = {
    {"x", "v", "b", "c", "u", "a", "r", "f", "g", "N"},
    {"int", "bool", "clock", "chan", "void"},
};

const std::string model =
    "const int N = 2; clock x; int v; bool b; chan c; urgent chan u; int a[N]; struct { int p; "
    "bool q; } r;\n"
    "int f(int &w) { int l = w + N; for (i : int[0,N]) { w += a[i]; } return l; }\n"
    "void g(clock &z) { z = 0; if (b) { v = f(v); } }\n"
    "process P(const int[0,1] k, int &t) { int m = k; state s { x <= N }, e; init s;\n"
    "  trans s -> e { select j : int[0,N]; guard x > 1 && a[j] == k; sync c!; assign t = f(v), "
    "g(x), r.p = v; },\n"
    "        e -> s { guard b; sync u?; assign v++, b = !b; }; }\n"
    "Q = P(1, v);\n"
    "system Q;\n"
    "progress { b : v; }";

struct Word {
    std::string text;
    size_t position;
};

// The identifiers and keywords of a text, in order: maximal runs of letters,
// digits and underscores that do not start with a digit.
std::vector<Word> wordsOf(const std::string& text)
{
    auto isWordChar = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    };
    std::vector<Word> words;
    size_t i = 0;
    while (i < text.size()) {
        if (!isWordChar(text[i])) {
            ++i;
            continue;
        }
        size_t start = i;
        while (i < text.size() && isWordChar(text[i])) {
            ++i;
        }
        if (!std::isdigit(static_cast<unsigned char>(text[start]))) {
            words.push_back({text.substr(start, i - start), start});
        }
    }
    return words;
}

}  // namespace

TEST(Substitution, EveryNameInEveryPlace)
{
    int variants = 0;
    int illTyped = 0;
    for (const Word& word : wordsOf(model)) {
        const std::string& found = word.text;
        const std::vector<std::string>* group = nullptr;
        for (const std::vector<std::string>& candidates : groups) {
            for (const std::string& candidate : candidates) {
                group = candidate == found ? &candidates : group;
            }
        }
        if (group == nullptr) {
            continue;
        }
        for (const std::string& replacement : *group) {
            if (found == replacement) {
                continue;
            }
            std::string text = model;
            text.replace(word.position, found.size(), replacement);
            // Initialisers not known at compile time are written to standard
            // error; that text is not what this test looks at.
            testing::internal::CaptureStderr();
            checked_model::Text read(text);
            testing::internal::GetCapturedStderr();
            variants++;
            const std::vector<ZEVO::error_t>& errors = read.system.getErrors();
            EXPECT_EQ(read.ok, errors.empty()) << text;
            illTyped += read.ok ? 0 : 1;
            for (const ZEVO::error_t& error : errors) {
                EXPECT_LE(error.span.start, error.span.end) << error.message << "\n" << text;
                EXPECT_EQ(error.start.line, error.end.line) << error.message << "\n" << text;
            }
        }
    }
    EXPECT_GT(variants, 400);
    EXPECT_GT(illTyped, variants / 2);
}

TEST(Substitution, TheOriginalIsClean)
{
    checked_model::Text read(model);
    EXPECT_EQ(read.errors(), std::vector<std::string>{});
    EXPECT_EQ(read.warnings(), std::vector<std::string>{});
}

}  // namespace substitution_test
