#include "server/check_answer.h"

#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "checker/leadsto.h"
#include "checker/property_builder.h"
#include "checker/state_loan.h"
#include "modellib/model/system.h"
#include "server/current_model.h"
#include "server/protocol.h"
#include "states/edge.h"
#include "states/errors.h"

namespace server {

namespace {

// The errors and warnings a check adds to the model's lists: counted from
// construction, removed again when the check ends, however it ends.
class CheckErrors {
public:
    explicit CheckErrors(ZEVO::TimedAutomataSystem& model)
        : model(model), errors(model.getErrors().size()), warnings(model.getWarnings().size())
    {}
    ~CheckErrors()
    {
        truncate(model.getErrors(), errors);
        truncate(model.getWarnings(), warnings);
    }
    CheckErrors(const CheckErrors&) = delete;
    CheckErrors& operator=(const CheckErrors&) = delete;

    // The first error the check added, or null.
    const ZEVO::error_t* first() const
    {
        const std::vector<ZEVO::error_t>& list = model.getErrors();
        return list.size() > errors ? &list[errors] : nullptr;
    }

private:
    static void truncate(std::vector<ZEVO::error_t>& list, size_t size)
    {
        if (list.size() > size) {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(size), list.end());
        }
    }

    ZEVO::TimedAutomataSystem& model;
    size_t errors;
    size_t warnings;
};

// An error of a run with the place of the expression that raised it, in
// the model library's form: the message, the element path, and the line and
// column of both ends. Memory that runs out while it is made is answered as
// such, not with the message cut short.
std::string placedMessage(const ZEVO::error_t& error)
{
    std::ostringstream text;
    text.exceptions(std::ios::badbit);
    text << error;
    return text.str();
}

}  // namespace

std::string placedMessage(ZEVO::TimedAutomataSystem& model, const SpannedError& error)
{
    SourceSpan span = error.getSpan();
    ZEVO::error_t placed;
    placed.start = model.findPosition(static_cast<uint32_t>(span.first));
    placed.end = model.findPosition(static_cast<uint32_t>(span.second));
    placed.span = ZEVO::position_t(span.first, span.second);
    placed.message = error.what();
    return placedMessage(placed);
}

void modelCheck(std::istream& in, std::ostream& out)
{
    // The block is read before anything can refuse the command, so that its
    // lines are never taken for commands.
    std::ostringstream text;
    bool complete = readBlock(text, in);
    ModelChecker& checker = ensureModelChecker();
    if (!complete) {
        throw ProtocolError("Protocol violation when receiving property");
    }

    ZEVO::TimedAutomataSystem& model = *checker.getTimedAutomataSystem();
    // Errors the model already holds come from a build that failed: the
    // model cannot be checked until a new one is received.
    if (model.hasErrors()) {
        throw InputError(model.getErrors().front().message.c_str());
    }

    // The parser reads the property as a C string: a NUL byte would end it
    // there, and the check would be of another property.
    const std::string property = text.str();
    refuseNul(property, "property");
    CheckErrors errors(model);
    base::Ref<PropertyBuilder> builder = checker.createPropertyBuilder();
    builder->parse(property.c_str());
    if (const ZEVO::error_t* error = errors.first()) {
        throw InputError(error->message.c_str());
    }
    const std::vector<PropertyBuilder::PropertyRecord>& properties = builder->getProperties();
    if (properties.size() != 1) {
        throw ProtocolError("Can only handle one property at a time");
    }
    const PropertyBuilder::PropertyRecord& record = properties.front();

    base::Ref<Job> job(
        new Job(checker.getSystem(), record.line, record.number, record.kind, record.expression));
    try {
        checker.check(*job);
    } catch (const InitialStateUndefinedException& e) {
        // The model's initial state violates an invariant: no search can
        // start, and the server goes on.
        throw ProtocolError(ProtocolError::verbatim, e.what());
    } catch (const SpannedError& e) {
        // A formula the compiler refuses before the run starts.
        throw ProtocolError(ProtocolError::verbatim, placedMessage(model, e));
    }
    // A property that could not be compiled, or an expression that could
    // not be evaluated during the search: no verdict.
    if (const ZEVO::error_t* error = errors.first()) {
        throw ProtocolError(ProtocolError::verbatim, placedMessage(*error));
    }

    // The answer is made whole before any of it is written: memory that runs
    // out while a trace is written leaves only the out-of-memory answer, not
    // a verdict cut short.
    writeWhole(out, [&](std::ostream& answer) {
        answer << "ok\n";
        writeCheckedVerdict(checker, *job, answer);
    });
}

void modelCheck() { modelCheck(std::cin, std::cout); }

void writeCheckedVerdict(ModelChecker& checker, Job& job, std::ostream& out)
{
    try {
        writeVerdict(checker, job, out);
    } catch (const SpannedError& e) {
        // The replay of the trace met what a search meets (an expression
        // that cannot be evaluated, too many broadcast combinations): the
        // check is refused as the search refuses it, and what it explored
        // is not kept for the next check.
        checker.discardSearch();
        throw ProtocolError(ProtocolError::verbatim,
                            placedMessage(*checker.getTimedAutomataSystem(), e));
    } catch (const PieceLimitExceeded& e) {
        checker.discardSearch();
        throw ProtocolError(ProtocolError::verbatim, e.what());
    }
}

void writeVerdict(ModelChecker& checker, Job& job, std::ostream& out)
{
    switch (job.status) {
    case HOLDS: out << "T\n"; break;
    case DOES_NOT_HOLD: out << "F\n"; break;
    case UNDECIDED: out << "M\n"; break;
    default: throw Bug("Internal error");
    }
    if (!job.prefixTrace) {
        out << "-1 0 \n";
        return;
    }
    writeTrace(checker, job, out);
}

void writeTrace(ModelChecker& checker, Job& job, std::ostream& out)
{
    TraceRef prefix = job.prefixTrace ? job.prefixTrace : TraceRef(new NullTrace);
    TraceRef loop = job.loopTrace ? job.loopTrace : TraceRef(new NullTrace);
    TraceRef whole = concatTraces(prefix, loop);

    SymbolicState* initial = checker.getSystem()->getInitialState();
    StateLoan loan(initial);
    base::Ref<Path> last;
    if (loop->size() == 0 &&
        (job.kind == POSSIBLY_ALWAYS || job.kind == EVENTUALLY || job.kind == LEADS_TO)) {
        // The run stays in its last state for ever: that state is shown
        // narrowed to where the run ends.
        TCTLExpressionRef formula = checker.buildFormula(job);
        TCTLExpressionRef entry;
        if (job.kind == LEADS_TO) {
            std::pair<TCTLExpressionRef, TCTLExpressionRef> sides = leadsToSides(formula.get());
            entry = sides.first;
            formula = sides.second->negate();
        }
        last = concretiseRunEnd(checker.getRegistry(), initial, whole, formula, entry);
    } else {
        TCTLExpressionRef formula;
        if (job.kind != LEADS_TO) {
            formula = checker.buildFormula(job);
        }
        last = checker.replayTrace(initial, whole, formula);
    }
    if (!last) {
        // The trace cannot be followed from the initial state: answered as a
        // check without a trace.
        out << "-1 0 \n";
        return;
    }

    out << whole->size() << ' ' << loop->size() << '\n';
    Path* step = Path::linkBackward(last.get());
    step->state->write(out, true);
    for (step = step->next; step != nullptr; step = step->next) {
        std::ostringstream edges;
        edges.exceptions(std::ios::badbit);
        int count = 0;
        for (const Edge* const* edge = step->edges.get(); *edge != nullptr; ++edge) {
            (*edge)->writeProtocol(edges);
            ++count;
        }
        out << count << '\n' << edges.str() << ".\n";
        step->state->write(out, true);
    }
    out << ".\n";
}

}  // namespace server
