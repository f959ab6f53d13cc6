// Test helpers of the whole-system compile: a model in the text language,
// read and checked, compiled by Compiler::compileSystem with the
// process-wide registries emptied first (as the model checker does), and
// optionally in compile-only mode with the dump's row buffers emptied.
#ifndef KELVOR_TESTS_COMPILER_SYSTEM_FIXTURE_H
#define KELVOR_TESTS_COMPILER_SYSTEM_FIXTURE_H

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "compiler/compiler.h"
#include "modellib/model/system.h"
#include "modellib/typecheck/parse_and_check.h"
#include "states/errors.h"
#include "states/program.h"
#include "states/registries.h"
#include "states/variable_info.h"
#include "states/variables.h"

namespace system_test {

// Empties what one compile fills process-wide.
inline void resetProcessWideTables()
{
    clearModelRegistries();
    Compiler::locationRows().str("");
    Compiler::edgeRows().str("");
    Compiler::expressionRows().str("");
    Compiler::initialLocations().clear();
}

// Switches compile-only mode and the optimiser for one scope.
class Modes {
public:
    Modes(bool compileOnly, bool optimise)
        : compileOnly(Compiler::compileOnly()), optimise(Program::optimiserEnabled())
    {
        Compiler::setCompileOnly(compileOnly);
        Program::setOptimiserEnabled(optimise);
    }
    ~Modes()
    {
        Compiler::setCompileOnly(compileOnly);
        Program::setOptimiserEnabled(optimise);
    }
    Modes(const Modes&) = delete;
    Modes& operator=(const Modes&) = delete;

private:
    bool compileOnly;
    bool optimise;
};

// A checked model and a compiler over it; compile() runs the whole compile
// without the dump and the listing (buildSystem).
class CompiledModel {
public:
    explicit CompiledModel(const std::string& text)
        : ok(ZEVO::parseModelTextBuffer(text.c_str(), &system, true)),
          compiler(new Compiler(system))
    {
        if (!ok) {
            std::ostringstream errors;
            for (const auto& error : system.getErrors()) {
                errors << error << '\n';
            }
            throw std::runtime_error("model has errors:\n" + errors.str());
        }
    }

    base::Ref<System> compile()
    {
        resetProcessWideTables();
        compiled = compiler->buildSystem();
        return compiled;
    }

    std::string dump()
    {
        std::ostringstream out;
        compiler->writeDump(out);
        return out.str();
    }

    ZEVO::expression_t parse(const std::string& text)
    {
        size_t before = system.getErrors().size();
        ZEVO::expression_t e = ZEVO::parseExpression(text.c_str(), &system, true);
        if (e.empty() || system.getErrors().size() != before) {
            throw std::runtime_error("cannot read " + text);
        }
        return e;
    }

    // The variable of that full name in the compiled table.
    Variable& variable(const std::string& name)
    {
        VariableTable& table = *compiler->getVariables();
        for (uint32_t a = 0; a < table.size(); ++a) {
            if (table[a].getName() == name) {
                return table[a];
            }
        }
        throw std::runtime_error("no variable " + name);
    }

    ZEVO::TimedAutomataSystem system;
    bool ok;
    CompilerRef compiler;
    base::Ref<System> compiled;
};

// The span text of a compile error: the model text between its positions
// (a model text read alone has its first character at position 1).
inline std::string spanText(const std::string& text, const CompileError& error)
{
    SourceSpan span = error.getSpan();
    if (span.first < 1 || span.second < span.first ||
        static_cast<size_t>(span.second) > text.size() + 1) {
        return "<" + std::to_string(span.first) + "," + std::to_string(span.second) + ">";
    }
    return text.substr(static_cast<size_t>(span.first) - 1,
                       static_cast<size_t>(span.second - span.first));
}

}  // namespace system_test

#endif
