// A small model read through the readers, a type checker over it, and the
// findings of a check written as "message at node", the node being the
// sub-expression whose span the finding carries.
#ifndef TESTS_MODELLIB_TYPECHECK_TYPECHECK_FIXTURE_H
#define TESTS_MODELLIB_TYPECHECK_TYPECHECK_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "modellib/readers/expression_builder.h"
#include "modellib/readers/lexer.h"
#include "modellib/readers/parser_entry.h"
#include "modellib/readers/system_builder.h"
#include "modellib/typecheck/typechecker.h"

namespace typecheck_test {

using namespace ZEVO;

// Declarations every table of this folder can name. The readers have no cost
// type; the cost variable `c` is added by hand.
inline const char* fixtureDeclarations()
{
    return "clock x, y;\n"
           "clock cl[2];\n"
           "int i, j;\n"
           "int[0,5] r;\n"
           "int[0,10] rr;\n"
           "bool b;\n"
           "const int k = 3;\n"
           "int a[4], a4b[4], a3[3], i2[2];\n"
           "typedef struct { int f; bool g; } S;\n"
           "S s1, s2;\n"
           "struct { int f; bool g; } s3;\n"
           "typedef scalar[3] T;\n"
           "T t1, t2;\n"
           "scalar[3] u;\n"
           "int at[T];\n"
           "chan ch; urgent chan uch; broadcast chan bch, bch2; urgent broadcast chan ubch;\n"
           "void vf() { }\n"
           "int g(int v) { return v; }\n"
           "int refInt(int &v) { return v; }\n"
           "int refRange(int[0,10] &v) { return v; }\n"
           "int constRef(const int &v) { return v; }\n"
           "int valBool(bool v) { return v; }\n"
           "int arr4(int v[4]) { return v[0]; }\n"
           "int arrT(int v[T]) { return 0; }\n"
           "int structArg(S v) { return v.f; }\n"
           "int chanArg(chan &v) { return 0; }\n"
           "int bchanArg(broadcast chan &v) { return 0; }\n"
           "int uchanArg(urgent chan &v) { return 0; }\n"
           "int clockArg(clock &v) { return 0; }\n"
           "int scalarArg(T v) { return 0; }\n"
           "int twoRefs(int &v, int &w) { return 0; }\n";
}

class CheckedModel {
public:
    TimedAutomataSystem system;
    std::unique_ptr<TypeChecker> checker;
    std::string lastText;   // the text last parsed
    int32_t lastStart = 0;  // the running position of its first character

    // Reads the declarations and a one-location process, adds the cost
    // variable `c`, expects no reader error, and makes the checker.
    explicit CheckedModel(const std::string& declarations = fixtureDeclarations(),
                          const std::string& rest = "process P() { state s0; init s0; } system P;")
    {
        SystemBuilder builder(&system);
        parseSystemString((declarations + rest).c_str(), &builder, true);
        system.addVariable(system.getGlobals(), type_t::createPrimitive(COST), "c", expression_t());
        for (const ZEVO::error_t& error : system.getErrors()) {
            ADD_FAILURE() << "fixture model: " << error;
        }
        checker.reset(new TypeChecker(&system));
    }

    // One expression read over the global scope; `readerErrors` of the
    // reader are expected (and dropped), any other count is a failure.
    expression_t parse(const std::string& text, size_t readerErrors = 0)
    {
        size_t before = system.getErrors().size();
        ExpressionBuilder builder(&system);
        parseFragment(text.c_str(), &builder, true, PART_EXPRESSION, "");
        EXPECT_EQ(system.getErrors().size() - before, readerErrors) << "reading " << text;
        system.getErrors().resize(before);
        if (builder.getExpressions().empty()) {
            ADD_FAILURE() << "no expression read from " << text;
            return expression_t();
        }
        expression_t expr = builder.getExpressions().back();
        lastText = text;
        lastStart = expr.getPosition().start;
        return expr;
    }

    // The node of `root` (pre-order, outermost first) that spans `span`.
    static expression_t nodeAt(const expression_t& root, position_t span)
    {
        if (root.empty()) {
            return root;
        }
        if (root.getPosition().start == span.start && root.getPosition().end == span.end) {
            return root;
        }
        for (uint32_t i = 0; i < root.getSize(); ++i) {
            expression_t found = nodeAt(root[i], span);
            if (!found.empty()) {
                return found;
            }
        }
        return expression_t();
    }

    // The errors from index `from` on, each as "message at place", joined by
    // "; ". The place is the slice of the text last parsed that the error
    // spans (the text must begin with its root expression); for a span
    // outside it, the text of the node of `root` with that span, or the span
    // in numbers. The warnings must stay empty.
    std::string findings(const expression_t& root, size_t from = 0) const
    {
        std::string out;
        const std::vector<ZEVO::error_t>& errors = system.getErrors();
        for (size_t n = from; n < errors.size(); ++n) {
            out += (out.empty() ? "" : "; ") + errors[n].message + " at " +
                   place(root, errors[n].span);
        }
        EXPECT_TRUE(system.getWarnings().empty());
        return out;
    }

    std::string place(const expression_t& root, position_t span) const
    {
        const int32_t length = static_cast<int32_t>(lastText.size());
        if (span.start >= lastStart && span.end >= span.start && span.end <= lastStart + length) {
            return lastText.substr(span.start - lastStart, span.end - span.start);
        }
        expression_t node = nodeAt(root, span);
        if (!node.empty()) {
            return node.toString();
        }
        return "(" + std::to_string(span.start) + ", " + std::to_string(span.end) + ")";
    }

    // The symbol of a global name.
    symbol_t global(const std::string& name) const
    {
        symbol_t symbol;
        EXPECT_TRUE(system.getGlobals().frame.resolve(name, symbol)) << name;
        return symbol;
    }
};

// Printed names of the result kinds the tables expect.
inline std::string kindName(kind_t kind)
{
    switch (kind) {
    case INT: return "int";
    case BOOL: return "bool";
    case CLOCK: return "clock";
    case DIFF: return "diff";
    case INVARIANT: return "invariant";
    case INVARIANT_WR: return "invariant-with-rate";
    case GUARD: return "guard";
    case CONSTRAINT: return "constraint";
    case RATE: return "rate";
    case COST: return "cost";
    case VOID_TYPE: return "void";
    case RANGE: return "range";
    case LABEL: return "label";
    case SCALAR: return "scalar";
    case RECORD: return "record";
    case CHANNEL: return "channel";
    case UNKNOWN: return "unknown";
    default: return std::to_string(static_cast<int>(kind));
    }
}

}  // namespace typecheck_test

#endif
