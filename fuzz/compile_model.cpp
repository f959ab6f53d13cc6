// libFuzzer entry: a whole model read, type-checked and, when it has no
// errors, compiled as the server does on an upload, then prepared and asked
// for its initial state.
//
// The input is a model in the text language (current syntax); an input that
// starts with '<' is an XML document instead. A compile may answer only with
// a CompileError or a CannotEvaluateExpression (the errors an upload reports
// at the model's positions); the initial state may also be refused with the
// errors of evaluating it. Anything else leaving these steps ends the run as
// a finding. The process-wide tables a compile fills are emptied before and
// after each run, so that no run depends on the one before.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

#include "compiler/compiler.h"
#include "modellib/model/system.h"
#include "modellib/typecheck/parse_and_check.h"
#include "states/errors.h"
#include "states/registries.h"
#include "states/symbolic_state.h"
#include "states/system.h"
#include "states/variable_info.h"

namespace {

void resetTables()
{
    clearModelRegistries();
    Compiler::locationRows().str("");
    Compiler::edgeRows().str("");
    Compiler::expressionRows().str("");
    Compiler::initialLocations().clear();
}

void compile(ZEVO::TimedAutomataSystem& model)
{
    CompilerRef compiler(new Compiler(model));
    base::Ref<System> system;
    try {
        system = compiler->buildSystem();
    } catch (const CompileError& error) {
        if (std::getenv("COMPILE_MODEL_VERBOSE") != nullptr) {
            std::cerr << "compile error: " << error.what() << '\n';
        }
        return;
    } catch (const CannotEvaluateExpression&) {
        return;
    }
    if (std::getenv("COMPILE_MODEL_VERBOSE") != nullptr) {
        std::cerr << "compiled\n";
    }
    system->prepareProcesses();
    compiler->assignsNonZeroToClocks();
    try {
        system->getInitialState()->release();
    } catch (const CannotEvaluateExpression&) {
    } catch (const InitialStateUndefinedException&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    ZEVO::TimedAutomataSystem model;
    bool ok;
    if (!text.empty() && text[0] == '<') {
        ok = ZEVO::parseXMLBuffer(text.c_str(), &model, true) == 0 && model.getErrors().empty();
    } else {
        ok = ZEVO::parseModelTextBuffer(text.c_str(), &model, true);
    }
    // COMPILE_MODEL_VERBOSE shows what a run reached, for checking seeds.
    static const bool verbose = std::getenv("COMPILE_MODEL_VERBOSE") != nullptr;
    if (!ok) {
        if (verbose) {
            for (const auto& error : model.getErrors()) {
                std::cerr << "model error: " << error << '\n';
            }
        }
        return 0;
    }
    resetTables();
    compile(model);
    resetTables();
    return 0;
}
