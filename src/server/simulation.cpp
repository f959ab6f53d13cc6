#include "server/simulation.h"

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "checker/model_checker.h"
#include "exploration/stages.h"
#include "exploration/successor_relation.h"
#include "pipeline/collection.h"
#include "server/check_answer.h"
#include "server/current_model.h"
#include "server/lines.h"
#include "server/options.h"
#include "server/protocol.h"
#include "states/edge.h"
#include "states/errors.h"
#include "states/formulas.h"
#include "states/registries.h"
#include "states/variable_info.h"
#include "storage/propertykeys.h"
#include "zones/dbm.h"

namespace server {

namespace {

// Reads the lines of one state text and knows where in the text it is, so
// that a refused state can be read to its end: the control state ends at
// ".", the constraints at a "." right after another "." (the control
// state's or a constraint's), the values at the next ".".
class StateTextReader {
public:
    explicit StateTextReader(std::istream& in) : in(in) {}

    // The next line; ProtocolError when the input ends inside the text, or
    // when the line is longer than a short line (refused with its place, as
    // a line cut short would be read as another number).
    const std::string& next()
    {
        inLine = true;
        const LineRead read = readShortLine(in, text);
        inLine = false;
        if (read == LineRead::endOfInput) {
            finished = true;
            throw ProtocolError("Protocol violation when receiving state");
        }
        ++lineNumber;
        endLine(read == LineRead::ok && text == ".");
        if (read == LineRead::tooLong) {
            refuseLine("too long");
        }
        return text;
    }

    bool isDot() const { return text == "."; }
    const std::string& line() const { return text; }

    // Reads the rest of the text, up to the line that ends it or the end of
    // input, also after a failed allocation stopped a line in its middle.
    void skipRest()
    {
        const ScanFrom from = inLine ? ScanFrom::midLine : ScanFrom::lineStart;
        inLine = false;
        if (!finished) {
            scanLines(in, from, [this](bool dot) {
                endLine(dot);
                return finished;
            });
        }
    }

    // Refuses the state: the rest of its text is read first.
    [[noreturn]] void refuse(const char* message)
    {
        skipRest();
        throw ProtocolError("%s", message);
    }

    // Refuses the state for its last line, named by its place in the text
    // (from 1): "State line N " and `what`.
    [[noreturn]] void refuseLine(const char* what)
    {
        skipRest();
        throw ProtocolError("State line %u %s", lineNumber, what);
    }

private:
    enum Section { controlSection, constraintSection, valueSection };

    // Follows the text's sections (see above) over one more line.
    void endLine(bool dot)
    {
        switch (section) {
        case controlSection:
            if (dot) {
                section = constraintSection;
            }
            break;
        case constraintSection:
            if (dot && lastWasDot) {
                section = valueSection;
                dot = false;
            }
            break;
        case valueSection:
            if (dot) {
                finished = true;
            }
            break;
        }
        lastWasDot = dot;
    }

    std::istream& in;
    std::string text;
    Section section = controlSection;
    bool lastWasDot = false;
    unsigned lineNumber = 0;  // lines read so far
    bool inLine = false;      // a line is being read
    bool finished = false;
};

// The integer of the line just read, which holds nothing else but blanks
// (a number followed by other text is no number of the state): a refusal
// also reads the rest of the text.
int currentInteger(StateTextReader& reader)
{
    const std::string& line = reader.line();
    const char* rest = nullptr;
    int value = 0;
    try {
        value = parseInteger(line.c_str(), rest);
    } catch (const ProtocolError& error) {
        reader.refuse(error.what());
    }
    // Measured against the line's length: a NUL byte ends no line.
    const char* end = line.data() + line.size();
    while (rest != end && (*rest == ' ' || *rest == '\t')) {
        ++rest;
    }
    if (rest != end) {
        reader.refuseLine("has text after the number");
    }
    return value;
}

int readInteger(StateTextReader& reader)
{
    reader.next();
    return currentInteger(reader);
}

// A clock index of a constraint, already read as text. Only the clocks of
// the system description are the client's: the elapsed-time clock of the
// fastest trace is refused like an index beyond the clocks, under every
// option alike.
uint32_t clockIndex(StateTextReader& reader, int index, uint32_t dim)
{
    if (index < 0) {
        reader.refuse("Bad constraint");
    }
    if (static_cast<uint32_t>(index) >= dim || index == hiddenClockIndex) {
        reader.refuse("State inconsistent with current system");
    }
    return static_cast<uint32_t>(index);
}

void readInto(System& system, SymbolicState* state, StateTextReader& reader)
{
    ZoneBlock* zone = state->getZone();
    uint32_t dim = zone->getDimension();
    raw_t* matrix = zone->getMatrix();
    dbmInit(matrix, dim);

    for (uint32_t p = 0; p < system.getProcessCount(); ++p) {
        int number = readInteger(reader);
        if (number < 0) {
            reader.refuse("Bad control state");
        }
        Process* process = system.getProcess(p);
        if (static_cast<uint32_t>(number) >= process->getLocationCount()) {
            reader.refuse("State inconsistent with current system");
        }
        state->setLocation(p, process->getLocation(number));
    }
    reader.next();
    if (!reader.isDot()) {
        reader.refuse("No terminating . after control state");
    }

    for (;;) {
        reader.next();
        if (reader.isDot()) {
            break;
        }
        uint32_t i = clockIndex(reader, currentInteger(reader), dim);
        uint32_t j = clockIndex(reader, readInteger(reader), dim);
        int wire = readInteger(reader);
        raw_t bound = wire ^ 1;
        // Only finite bounds are constraints (infinity is never sent), and
        // only those the zone computes with safely.
        if (!dbmRawIsSafe(bound)) {
            reader.refuse("Bad constraint");
        }
        if (i == j && bound > dbmLeZero) {
            // x_i - x_i <= c for c >= 0 holds anyway; the diagonal stays <= 0.
            bound = dbmLeZero;
        }
        matrix[i * dim + j] = bound;
        reader.next();
        if (!reader.isDot()) {
            reader.refuse("No terminating . after constraint");
        }
    }
    // Clocks are never negative: a lower bound below zero is cut to 0.
    for (uint32_t j = 1; j < dim; ++j) {
        if (matrix[j] > dbmLeZero) {
            matrix[j] = dbmLeZero;
        }
    }
    // The closure's paths may add up beyond the safe range: a zone that
    // would need such a bound is refused like the bound itself.
    std::vector<int64_t> wide(std::size_t(dim) * dim);
    switch (dbmCloseSafe(matrix, dim, wide.data())) {
    case DbmSafeClosure::closed: break;
    case DbmSafeClosure::empty: reader.refuse("Empty zone");
    case DbmSafeClosure::outOfRange: reader.refuse("Bad constraint");
    }

    int32_t* integers = state->getIntegers();
    for (uint32_t v = 0; v < VariableInfo::integers().size(); ++v) {
        integers[v] = readInteger(reader);
    }
    int32_t* metas = state->getMetas();
    const VariableInfo& metaTable = VariableInfo::metas();
    for (uint32_t v = 0; v < metaTable.size(); ++v) {
        const std::string& name = metaTable[v].name;
        if (name.empty() || name[0] != '#') {
            metas[v] = readInteger(reader);
        }
    }
    reader.next();
    if (!reader.isDot()) {
        reader.refuse("No terminating . after integer assignment");
    }
}

}  // namespace

SymbolicState* readState(System& system, std::istream& in)
{
    StateTextReader reader(in);
    try {
        OwnedState state(system.allocateState());
        readInto(system, state.get(), reader);
        return state.handOn();
    } catch (...) {
        // A refusal has read the text to its end already; any other failure
        // (of memory) reads it here, so the next command is read in step.
        reader.skipRest();
        throw;
    }
}

void writeState(const SymbolicState& state, std::ostream& out)
{
    state.write(out, zoneFormat() != 0);
}

void writeEdges(ConstEdgeArray edges, std::ostream& out)
{
    uint32_t count = ConstEdgeArray::length(edges) - 1;
    out << count << '\n';
    for (uint32_t e = 0; e < count; ++e) {
        edges[e]->writeProtocol(out);
    }
    out << ".\n";
}

bool SourceFilter::receive(SuccessorPair* pair)
{
    // The state goes back to its pool however its records end.
    const OwnedState state(pair->first);
    ConstEdgeArray edges = pair->second;
    for (uint32_t e = 0; edges[e] != nullptr; ++e) {
        if (!edges[e]->applyGuard(state.get())) return false;
    }
    SuccessorPair next(state->clone(), edges);
    // The source of the records below, only while they are made.
    source = state.get();
    bool passed;
    try {
        passed = sink->receive(&next);
    } catch (...) {
        source = nullptr;
        throw;
    }
    source = nullptr;
    if (!passed) {
        out << "2\n";
        writeState(*state.get(), out);
        writeEdges(edges, out);
    }
    return passed;
}

bool PrintTransitionSink::receive(SuccessorPair* pair)
{
    // The successor goes back to its pool however its record ends.
    const OwnedState successor(pair->first);
    out << "0\n";
    writeState(*source.getSource(), out);
    writeEdges(pair->second, out);
    writeState(*successor.get(), out);
    return true;
}

namespace {

// The compiled system of the cached model checker; a model whose errors
// appeared at compilation has none, and is refused with its first error.
System& compiledSystem()
{
    ModelChecker& checker = ensureModelChecker();
    System* system = checker.getSystem().get();
    if (system == nullptr) {
        const auto& errors = checker.getTimedAutomataSystem()->getErrors();
        throw ProtocolError(ProtocolError::verbatim,
                            errors.empty() ? std::string("The model has no compiled system")
                                           : errors.front().message);
    }
    return *system;
}

}  // namespace

void getInitialState()
{
    System& system = compiledSystem();
    try {
        const OwnedState state(system.getInitialState());
        if (!state->inUrgentOrCommittedLocation() && !state->hasEnabledUrgentEdge()) {
            state->delay();
        }
        if (!state->checkInvariants()) {
            throw ProtocolError("Initial state is not defined");
        }
        writeWhole(std::cout, [&](std::ostream& answer) {
            answer << "ok\n";
            writeState(*state.get(), answer);
        });
    } catch (const InitialStateUndefinedException& e) {
        throw ProtocolError(ProtocolError::verbatim, e.what());
    } catch (const CannotEvaluateExpression& e) {
        // An expression the model cannot evaluate answers this command.
        throw ProtocolError(ProtocolError::verbatim, e.what());
    }
}

void getTransitions()
{
    System* compiled;
    try {
        compiled = &compiledSystem();
    } catch (...) {
        // The state the client sent belongs to this request.
        StateTextReader(std::cin).skipRest();
        throw;
    }
    System& system = *compiled;
    // The state read and the deadlocked parts it leaves go back to their
    // pool however the command ends.
    OwnedStateList parts(readState(system, std::cin));
    StateList& list = parts.get();
    SymbolicState* state = list.front();
    // The records wait here until the state was explored without refusal:
    // a state beyond a limit of the engine is answered with an error.
    std::ostringstream records;
    records.exceptions(std::ios::badbit);  // a record cut short fails the command

    pipeline::ConnectableCollection stages;
    SuccessorRelation relation(stages);
    auto* source = new SourceFilter(records);
    stages.add(source);
    auto* print = new PrintTransitionSink(*source, records);
    stages.add(print);
    DelayFilter* delay = createDelayFilter();
    stages.add(delay);

    relation.wire(&system, source)->connect(delay);
    delay->connect(print);
    stages.setProperty(SYSTEM, &system);
    stages.initialise();

    try {
        // The state is restricted to the invariants of its locations, as
        // every state the server writes is: no record then speaks of
        // valuations the model cannot be in.
        if (!state->checkInvariants()) {
            throw ProtocolError("Invariants do not hold in state");
        }
        relation.getTransitions()->receive(state->clone());
        stages.finish();
        base::Ref<CDDDeadlockExpr> deadlock(new CDDDeadlockExpr(&system));
        deadlock->restrict(list);
        for (SymbolicState* part : list) {
            records << "1\n";
            writeState(*part, records);
        }
    } catch (const CannotEvaluateExpression&) {
        records << "3\n";
    } catch (const LimitExceeded& e) {
        throw ProtocolError(ProtocolError::verbatim,
                            placedMessage(*ensureModelChecker().getTimedAutomataSystem(), e));
    } catch (const PieceLimitExceeded& e) {
        throw ProtocolError(ProtocolError::verbatim, e.what());
    }
    const std::string answer = records.str();  // copied before anything is written
    std::cout << "ok\n" << answer << ".\n";
}

}  // namespace server
