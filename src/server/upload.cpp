#include "server/upload.h"

#include <iostream>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "modellib/typecheck/parse_and_check.h"
#include "server/current_model.h"
#include "server/protocol.h"
#include "states/errors.h"
#include "states/process.h"
#include "states/registries.h"
#include "states/symbolic_state.h"
#include "states/variable_info.h"

namespace server {

namespace {

// A record placed at the document's root element, for failures that have no
// place of their own in the model.
void writeRootRecord(const char* message, std::ostream& out)
{
    out << "error\n";
    writeBlock("/nta", out);
    out << "0 0 0 0\n";
    writeBlock(message, out);
}

void writeErrorAnswer(const ZEVO::TimedAutomataSystem& model, std::ostream& out)
{
    out << "ok\n";
    for (const ZEVO::error_t& error : model.getErrors()) {
        writeRecord("error", error, out);
    }
    for (const ZEVO::error_t& warning : model.getWarnings()) {
        writeRecord("warning", warning, out);
    }
    out << ".\n0\n";
}

bool isHidden(const std::string& name) { return !name.empty() && name[0] == '#'; }

}  // namespace

void writeRecord(const char* kind, const ZEVO::error_t& record, std::ostream& out)
{
    out << kind << '\n';
    writeBlock(record.start.path, out);
    out << record.start.line << ' '
        << (int64_t(record.span.start) - int64_t(record.start.position) + 1) << ' '
        << record.end.line << ' ' << (int64_t(record.span.end) - int64_t(record.end.position) + 1)
        << '\n';
    writeBlock(record.message, out);
}

void writeSystemDescription(const System& system, std::ostream& out)
{
    std::vector<std::string> variables;
    const VariableInfo& integers = VariableInfo::integers();
    for (uint32_t i = 0; i < integers.size(); ++i) {
        if (!isHidden(integers[i].name)) {
            variables.push_back(integers[i].name);
        }
    }
    const VariableInfo& metas = VariableInfo::metas();
    for (uint32_t i = 0; i < metas.size(); ++i) {
        if (!isHidden(metas[i].name)) {
            variables.push_back(metas[i].name);
        }
    }
    writeList(variables, out);

    std::vector<std::string> clocks;
    for (const ClockInfo::Entry& clock : ClockInfo::clocks) {
        if (clock.index != hiddenClockIndex) {
            clocks.push_back(clock.name);
        }
    }
    writeList(clocks, out);

    for (uint32_t p = 0; p < system.getProcessCount(); ++p) {
        const Process* process = system.getProcess(p);
        out << process->getName() << '\n' << process->templateName << '\n';
        for (const auto& parameter : process->parameters) {
            out << parameter.first << '\n';
            writeBlock(parameter.second, out);
        }
        out << ".\n";
    }
    out << ".\n";
}

// Compiles the current model (just received) and writes the upload's
// answer: its errors, or its warnings and its description.
void answerUpload(std::ostream& out)
{
    ZEVO::TimedAutomataSystem& current = *currentModel();
    ModelChecker& checker = ensureModelChecker();
    base::Ref<System> system = checker.getSystem();
    if (current.hasErrors() || !system) {
        writeErrorAnswer(current, out);
        return;
    }
    try {
        system->getInitialState()->release();
    } catch (const InitialStateUndefinedException& e) {
        out << "ok\n";
        writeRootRecord("The initial state is undefined", out);
        out << ".\n0\n";
        return;
    } catch (const CannotEvaluateExpression& e) {
        // An expression of the initial state that cannot be evaluated (an
        // index out of range) is an error of the model, at its place.
        current.addError(e.getSpan().first, e.getSpan().second, e.what());
        writeErrorAnswer(current, out);
        return;
    }
    out << "ok\n";
    for (const ZEVO::error_t& warning : current.getWarnings()) {
        writeRecord("warning", warning, out);
    }
    out << ".\n1\n";
    writeSystemDescription(*system, out);
}

void newXMLSystem2()
{
    releaseModelChecker();
    std::ostringstream document;
    if (!readBlock(document)) {
        throw ProtocolError("Protocol violation when receiving system");
    }
    auto model = std::make_unique<ZEVO::TimedAutomataSystem>();
    std::string text = document.str();
    if (ZEVO::parseXMLBuffer(text.data(), text.size(), model.get(), true) != 0 &&
        !model->hasErrors()) {
        // No reader could be made over the text: nothing of it is a model.
        writeWhole(std::cout, [](std::ostream& answer) {
            answer << "ok\n";
            writeRootRecord("The XML document could not be read", answer);
            answer << ".\n0\n";
        });
        return;
    }
    if (model->hasErrors()) {
        writeWhole(std::cout, [&](std::ostream& answer) { writeErrorAnswer(*model, answer); });
        return;
    }

    // The new model is current while it is compiled and answered; memory
    // that runs out before the answer is whole puts the previous model back,
    // so that the refused upload changes nothing. The answer is made whole
    // before any of it is written.
    std::unique_ptr<ZEVO::TimedAutomataSystem> previous = exchangeCurrentModel(std::move(model));
    std::string answerText;
    try {
        answerText = wholeAnswer([](std::ostream& answer) { answerUpload(answer); });
    } catch (const std::bad_alloc&) {
        exchangeCurrentModel(std::move(previous));
        throw;
    }
    std::cout << answerText;
}

}  // namespace server
