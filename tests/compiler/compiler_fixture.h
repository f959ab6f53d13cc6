// Test helpers of the compiler: a model in the text language, read and
// checked, with a Compiler over it whose global objects are laid out in
// declaration order. Integers, booleans, arrays and records become static
// variables (they need no state, so compiled code runs with none and
// compile-time evaluation reads them), clocks get clock variables numbered
// from 0 (the reference clock first), channels constants numbered from 1,
// and functions a hand-made body: a void function returns at once, any
// other returns its first parameter (or 0).
#ifndef KELVOR_TESTS_COMPILER_COMPILER_FIXTURE_H
#define KELVOR_TESTS_COMPILER_COMPILER_FIXTURE_H

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "modellib/model/system.h"
#include "modellib/typecheck/parse_and_check.h"
#include "states/program.h"
#include "states/variables.h"

namespace compiler_test {

inline const char* mnemonic(int32_t opcode)
{
    static const char* const names[] = {
        "push",   "load", "loadN", "lid",    "plus",   "mult",    "div",       "mod",
        "band",   "bor",  "bxor",  "blsh",   "brsh",   "and",     "lt",        "le",
        "eq",     "min",  "max",   "store",  "storeN", "assignN", "increment", "compareN",
        "uminus", "not",  "copy",  "pop",    "swap",   "cexpr",   "array",     "jmp",
        "jmpz",   "halt", "call",  "return", "nop"};
    return opcode >= 0 && opcode < Program::opcodeCount ? names[opcode] : "?";
}

// The instructions from address `from` to the end, as "push 3; load; ...".
// Jump targets are written relative to `from` ("jmpz +7").
inline std::string listing(const Program& program, int32_t from)
{
    std::ostringstream out;
    for (int32_t a = from; a < program.size();) {
        int32_t opcode = program.word(a);
        if (a != from) {
            out << "; ";
        }
        out << mnemonic(opcode);
        int32_t operands = Program::operandCount(opcode);
        for (int32_t k = 1; k <= operands; ++k) {
            int32_t operand = program.word(a + k);
            if (opcode == Program::JMP || opcode == Program::JMPZ) {
                out << " +" << operand - from;
            } else {
                out << ' ' << operand;
            }
        }
        a += 1 + operands;
    }
    return out.str();
}

class Model {
public:
    explicit Model(const std::string& text)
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
        Symbol* root = compiler->prepare();
        for (Symbol* entry = root->getFirstChild(); entry != nullptr;
             entry = entry->getNextSibling()) {
            place(entry);
        }
    }

    ZEVO::expression_t parse(const std::string& text)
    {
        size_t before = system.getErrors().size();
        ZEVO::expression_t e = ZEVO::parseExpression(text.c_str(), &system, true);
        if (e.empty() || system.getErrors().size() != before) {
            std::ostringstream errors;
            for (const auto& error : system.getErrors()) {
                errors << error << '\n';
            }
            throw std::runtime_error("cannot read " + text + ":\n" + errors.str());
        }
        return e;
    }

    Symbol* entry(const std::string& name)
    {
        for (Symbol* e = compiler->getRoot()->getFirstChild(); e != nullptr;
             e = e->getNextSibling()) {
            if (e->name == name) {
                return e;
            }
        }
        throw std::runtime_error("no entry " + name);
    }
    int32_t address(const std::string& name)
    {
        return static_cast<int32_t>(entry(name)->getAddress());
    }

    // The expected listing with every "{name}" replaced by the address of
    // that global.
    std::string resolve(const std::string& pattern)
    {
        std::string out;
        for (size_t i = 0; i < pattern.size(); ++i) {
            if (pattern[i] == '{') {
                size_t close = pattern.find('}', i);
                out += std::to_string(address(pattern.substr(i + 1, close - i - 1)));
                i = close;
            } else {
                out += pattern[i];
            }
        }
        return out;
    }

    // The code compileExpression appends for the text, and what it returned.
    std::string code(const std::string& text, Symbol** result = nullptr)
    {
        return code(parse(text), result);
    }
    std::string code(const ZEVO::expression_t& e, Symbol** result = nullptr)
    {
        Program& program = *compiler->getProgram();
        int32_t from = program.label();
        Symbol* place = compiler->compileExpression(e);
        if (result != nullptr) {
            *result = place;
        }
        return listing(program, from);
    }

    // The value of the text, computed by running its code with no state.
    int32_t value(const std::string& text) { return compiler->evaluateAtCompileTime(parse(text)); }

    ZEVO::range_t range(const std::string& text)
    {
        return compiler->getAnalyser()->getRange(parse(text));
    }

    int32_t read(const std::string& name, int32_t offset = 0)
    {
        return (*compiler->getVariables())[static_cast<uint32_t>(address(name) + offset)].evaluate(
            nullptr);
    }

    ZEVO::TimedAutomataSystem system;
    bool ok;
    CompilerRef compiler;

private:
    void place(Symbol* entry)
    {
        VariableTable& variables = *compiler->getVariables();
        const ZEVO::type_t& type = entry->type;
        if (type.is(ZEVO::CLOCK)) {
            entry->setAddress(variables.size());
            variables.addClock(clocks++);
            entry->size = 1;
        } else if (type.is(ZEVO::CHANNEL)) {
            entry->setAddress(variables.size());
            variables.addConstant(channels++);
            entry->size = 1;
        } else if (type.is(ZEVO::FUNCTION)) {
            placeFunction(entry);
        } else if (type.isIntegral() || type.is(ZEVO::ARRAY) || type.is(ZEVO::RECORD) ||
                   type.is(ZEVO::SCALAR)) {
            compiler->computeLayout(entry);
            compiler->allocateStatic("", entry);
            if (!entry->initialiser.empty()) {
                std::vector<int32_t> words;
                compiler->evaluateInto(entry->initialiser, words, false);
                for (size_t k = 0; k < words.size(); ++k) {
                    variables[entry->getAddress() + static_cast<uint32_t>(k)].setValue(nullptr,
                                                                                       words[k]);
                }
            }
        }
    }

    void placeFunction(Symbol* function)
    {
        VariableTable& variables = *compiler->getVariables();
        Program& program = *compiler->getProgram();
        Symbol* result = function->getFirstChild();
        Symbol* first = result->getNextSibling();
        // Storage: the entry address (the body follows at once: evaluations
        // during the allocation leave no code behind), the return variable,
        // then the members.
        int32_t entryAddress = program.label();
        function->setAddress(variables.size());
        variables.addConstant(entryAddress);
        function->returnVariable = static_cast<int32_t>(variables.size());
        variables.addStatic("return", INT32_MIN, INT32_MAX);
        for (Symbol* member = first; member != nullptr; member = member->getNextSibling()) {
            if (member->declaration == nullptr) {
                member->parameter = true;
            }
            compiler->allocateStatic(function->name + ".", member);
        }
        function->size = variables.size() - function->getAddress();
        if (!result->type.is(ZEVO::VOID_TYPE)) {
            program.append(0, -1, Program::LID, function->returnVariable);
            if (first != nullptr) {
                program.append(0, -1, Program::PUSH, static_cast<int32_t>(first->getAddress()));
                if (first->reference) {
                    program.append(0, -1, Program::LOAD);
                }
                program.append(0, -1, Program::LOAD);
            } else {
                program.append(0, -1, Program::PUSH, 0);
            }
            program.append(0, -1, Program::STORE);
        }
        program.append(0, -1, Program::RETURN);
    }

    int32_t clocks = 0;
    int32_t channels = 1;
};

}  // namespace compiler_test

#endif
