// Processes, locations and edges of the verification model.
//
// Every process of the system line becomes one Process, or, for a process
// set with unbound parameters, one Process per combination of parameter
// values (the first parameter varying slowest), named "P(0,2)". Each instance
// gets its own copy of the template's locals and locations: the locals are
// declared under the instance's name, every location gets a Location in the
// system's table and a LocationVariable that tells whether the process is in
// it. Every template edge becomes one Edge, or one per combination of its
// select values (the first select symbol varying fastest), all sharing the
// template edge's number.
#include "compiler/compiler.h"
#include "states/edge.h"
#include "states/errors.h"
#include "states/formulas.h"
#include "states/process.h"

using ZEVO::expression_t;
using ZEVO::position_t;

namespace {

const position_t generated(0, -1);

// The most edges one template edge may expand into: beyond it a model would
// exhaust memory and time while compiling.
constexpr uint64_t maxExpansion = 65536;

std::string instanceName(const std::string& name, const std::vector<int32_t>& values)
{
    if (values.empty()) {
        return name;
    }
    std::string result = name + "(";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) {
            result += ",";
        }
        result += std::to_string(values[i]);
    }
    return result + ")";
}

}  // namespace

// Called first with no values; while fewer values than the template has unbound parameters, it
// recurses once per value of the next parameter into the entry's first child, so the outer
// parameter varies slowest, and only at the last level builds the Process. The values vector is
// taken by copy and every push is matched by a pop, so sibling instances never see each other's
// values.
void Compiler::compileProcess(const std::string& name, Symbol* entry, std::vector<int32_t> values)
{
    // The address is fixed before anything is declared, so the size computed at each return is the
    // number of variables this entry added.
    entry->setAddress(variables->size());
    auto* instance = static_cast<ZEVO::instance_t*>(entry->declaration);
    if (instance == nullptr || instance->templ == nullptr) {
        throw Bug("Process without template");
    }

    if (values.size() < static_cast<size_t>(instance->unbound)) {
        // One level of a process set: an instance per value of the next
        // unbound parameter.
        const size_t k = values.size();
        ZEVO::type_t parameterType = instance->parameters[static_cast<uint32_t>(k)].getType();
        const bool scalar = parameterType.is(ZEVO::SCALAR);
        Symbol* next = entry->getFirstChild();
        // The counter is 64-bit so that an upper bound of the largest int32_t ends the loop
        // instead of wrapping. For example, ranges 0..1 and 0..2 give the instances (0,0), (0,1),
        // (0,2), (1,0) and so on.
        for (int64_t v = entry->lower; next != nullptr && v <= entry->upper; ++v) {
            values.push_back(static_cast<int32_t>(v));
            if (scalar) {
                // While this element is pushed, every clock, integer variable and process declared
                // below it is recorded under it. The pop afterwards keeps the stack balanced
                // between sibling values.
                scalarInfo.pushElement(parameterType, static_cast<int32_t>(v));
            }
            compileProcess(name, next, values);
            if (scalar) {
                scalarInfo.popElement();
            }
            values.pop_back();
        }
        // A set level spans the variables of all the instances below it.
        entry->size = variables->size() - entry->getAddress();
        return;
    }

    setScope(entry);
    const std::string processName = instanceName(name, values);
    ZEVO::template_t& templ = *instance->templ;
    base::Ref<Process> process(
        new Process(static_cast<uint32_t>(templ.states.size()), processName));
    process->templateName = templ.uid.getName();
    // The process must be added before its members are declared: declareLocation treats the most
    // recently added process as the owner of each location.
    compiled->addProcess(process);
    // The priority is looked up under the instance name, so each instance of a set can have its
    // own.
    process->priority = system.getProcPriority(processName);

    // Each bound value becomes the constant initialiser of the matching parameter symbol in this
    // instance's scope. computeInitialValue below then evaluates it: with values {0,2}, the first
    // parameter gets 0 and the second gets 2.
    for (size_t i = 0; i < values.size(); ++i) {
        Symbol* parameter = entry->lookup(instance->parameters[static_cast<uint32_t>(i)]);
        if (parameter != nullptr) {
            parameter->initialiser = expression_t::createConstant(values[i], generated);
        }
    }

    const std::string prefix = processName + ".";
    std::vector<std::pair<std::string, std::string>> parameters;
    // Each member goes through layout, then initial value, then declare, in that order.
    // computeInitialValue needs the laid-out size, and declare consumes the words it has just
    // produced. A parameter is listed with the text of its initialiser as it stands at this point.
    for (Symbol* member = entry->getFirstChild(); member != nullptr;
         member = member->getNextSibling()) {
        computeLayout(member);
        if (member->parameter) {
            parameters.emplace_back(member->name, member->initialiser.toString(false));
        }
        computeInitialValue(member);
        declare(prefix, member);
    }
    process->parameters = parameters;

    std::vector<EdgeRef> edges;
    int32_t number = 0;
    // The number advances for each template edge, even one whose empty select range yields no
    // edge, so numbers keep the template's edge order.
    for (ZEVO::edge_t& edge : templ.edges) {
        compileSelectedEdges(*process, edge, number, edges);
        ++number;
    }
    process->setEdges(edges);

    // An unset initial location is the default symbol. The lookup has to come after the member
    // loop, because declareLocation is what fills the process's location table.
    auto* initial = templ.init == ZEVO::symbol_t()
                        ? nullptr
                        : static_cast<ZEVO::state_t*>(templ.init.getData());
    if (initial == nullptr) {
        throw Bug("Process without initial location");
    }
    process->initial = process->getLocation(initial->nr);
    // These entries are pushed in process order, which is the order writeDump reads them by
    // process index. An initial location with no symbol in scope is written as -1.
    if (compileOnly()) {
        Symbol* state = scope->lookup(initial->uid);
        initialLocations().push_back(state != nullptr ? static_cast<int32_t>(state->getAddress())
                                                      : -1);
    }

    // The scope goes back to the parent so that the next instance or global resolves outside this
    // one. The process is recorded under every scalar element pushed by the enclosing set levels.
    setScope(entry->getParent());
    scalarInfo.addProcess(process->getIndex());
    entry->size = variables->size() - entry->getAddress();
}

void Compiler::compileSelectedEdges(Process& process, ZEVO::edge_t& edge, int32_t number,
                                    std::vector<EdgeRef>& edges)
{
    const ZEVO::frame_t& select = edge.select;
    // A default frame means the edge has no select symbols.
    const uint32_t count = select == ZEVO::frame_t() ? 0 : select.getSize();
    // Every instance of a process set repeats the template's expansions;
    // their total is bounded, with the blame on the edge being expanded.
    auto countEdges = [&](uint64_t more, position_t at) {
        // The count runs over all processes compiled so far. The error is placed at the position
        // handed in, so the blame falls on the edge or select being expanded.
        edgeCount += more;
        if (edgeCount > edgeLimit()) {
            throw CompileError("Cannot handle systems with more than " +
                                   std::to_string(edgeLimit()) + " edges",
                               at.start, at.end);
        }
    };
    // The context follows the template edge, unless that edge's place is generated (its end is
    // below zero). The template's number is set on each copy after it is compiled.
    auto add = [&](ZEVO::edge_t& record) {
        const position_t place = placeOf(edge);
        if (place.end >= 0) {
            context = place;
        }
        EdgeRef compiledEdge = compileEdge(process, record);
        compiledEdge->number = number;
        edges.push_back(compiledEdge);
    };
    if (count == 0) {
        countEdges(1, placeOf(edge));
        add(edge);
        return;
    }

    // The number of combinations is the product of the range sizes, checked after each factor. For
    // example, i:int[0,3] and j:int[1,2] give 4*2 = 8 edges. Because of the check after each step,
    // no running product exceeds 65536 times a 32-bit size, so the uint64_t cannot wrap.
    std::vector<std::pair<int32_t, int32_t>> ranges;
    uint64_t combinations = 1;
    position_t at = generated;
    for (uint32_t i = 0; i < count; ++i) {
        ranges.push_back(evaluateRange(select[i].getType()));
        if (ranges.back().second < ranges.back().first) {
            // This returns before anything is counted, so the template edge adds nothing to the
            // edge total.
            return;  // an empty select range gives no edge
        }
        combinations *=
            static_cast<uint64_t>(int64_t(ranges.back().second) - ranges.back().first + 1);
        // The select's type is made by the reader without a place; its
        // bounds have one.
        auto bounds = select[i].getType().getRange();
        // The place runs from the lower bound's start to the upper bound's end, falling back to
        // the edge's place. After the loop it is the last select's place, which countEdges blames.
        at = bounds.first.empty() ? generated : bounds.first.getPosition();
        if (!bounds.second.empty()) {
            at.end = bounds.second.getPosition().end;
        }
        if (at.end < 0) {
            at = placeOf(edge);
        }
        if (combinations > maxExpansion) {
            throw CompileError("Too many select combinations", at.start, at.end);
        }
    }
    countEdges(combinations, at);
    // An odometer over the select values, the first symbol varying fastest.
    std::vector<int32_t> values(count);
    for (uint32_t i = 0; i < count; ++i) {
        values[i] = ranges[i].first;
    }
    for (;;) {
        // Each combination starts from a fresh copy of the template edge, so values from earlier
        // combinations never leak in.
        ZEVO::edge_t copy = edge;
        for (uint32_t i = 0; i < count; ++i) {
            copy.guard = substituteConstant(copy.guard, select[i], values[i]);
            copy.assign = substituteConstant(copy.assign, select[i], values[i]);
            copy.sync = substituteConstant(copy.sync, select[i], values[i]);
        }
        add(copy);
        uint32_t digit = 0;
        // This step carries. For i in 0..1 and j in 5..6 the order is (0,5), (1,5), (0,6), (1,6).
        // After (1,6) both digits reset, digit equals count, and the loop ends.
        while (digit < count && values[digit] == ranges[digit].second) {
            values[digit] = ranges[digit].first;
            ++digit;
        }
        if (digit == count) {
            return;
        }
        ++values[digit];
    }
}

void Compiler::declareLocation(Symbol* entry)
{
    // Locations are declared from compileProcess's member loop, so the last process added is their
    // owner.
    const uint32_t processIndex = compiled->getProcessCount() - 1;
    Process* process = compiled->getProcess(processIndex);
    auto* state = static_cast<ZEVO::state_t*>(entry->declaration);
    if (state == nullptr) {
        throw Bug("Location without record");
    }
    ZEVO::type_t type = state->uid.getType();
    Location* location =
        compiled->addLocation(static_cast<int32_t>(processIndex), state->nr, state->uid.getName(),
                              type.is(ZEVO::COMMITTED), type.is(ZEVO::URGENT));
    if (location == nullptr) {
        throw RuntimeError("Cannot handle systems with more than 65535 locations");
    }
    // A location without an invariant gets the constant 1 as its invariant, and that is also the
    // text shown.
    expression_t invariant =
        state->invariant.empty() ? expression_t::createConstant(1, generated) : state->invariant;
    location->setInvariant(compilePredicate(invariant), invariant.toString(true));
    // Besides the table entry, each location takes one variable slot at the entry's address.
    variables->addLocation(static_cast<int32_t>(processIndex), location);
    process->setLocation(state->nr, location);
    if (compileOnly()) {
        int32_t start = program->label();
        // In compile-only mode the invariant is compiled once more so that its code address can go
        // in the dump's location row.
        compileRuntimeUpdate(invariant);
        locationRows() << entry->getAddress() << ':' << processIndex << ':' << start << '\n';
    }
}

EdgeRef Compiler::compileEdge(Process& process, ZEVO::edge_t& record)
{
    EdgeRef edge(new Edge());
    edge->setSource(process.getLocation(record.src->nr));
    edge->setDestination(process.getLocation(record.dst->nr));

    expression_t guard =
        record.guard.empty() ? expression_t::createConstant(1, generated) : record.guard;
    // The whole guard is compiled as a run-time test. Its clock part separately becomes a
    // predicate, with the constant 1 when the guard has no clock part.
    expression_t clockPart = clockGuardPart(guard);
    if (clockPart.empty()) {
        clockPart = expression_t::createConstant(1, generated);
    }
    const int32_t guardStart = program->label();
    ExpressionRef test = compileRuntimeExpression(guard);
    edge->setGuard(test, compilePredicate(clockPart), guard.toString(true));

    expression_t update =
        record.assign.empty() ? expression_t::createConstant(1, generated) : record.assign;
    const int32_t updateStart = program->label();
    base::Ref<ProgramExpression> compiledUpdate = compileRuntimeUpdate(update);
    edge->setUpdate(ExpressionRef(compiledUpdate.get()), update.toString(true));

    // Reads gather from the guard, sync and update, and writes from the update only. Both sets are
    // split into clock indices and integer indices.
    std::set<int32_t> reads, writes;
    collectReads(guard, reads);
    collectReads(record.sync, reads);
    collectReads(update, reads);
    collectWrites(update, writes);
    edge->setResetClocks(variables->getClockIndices(reads), variables->getClockIndices(writes));
    edge->setWrittenVariables(variables->getIntegerIndices(reads),
                              variables->getIntegerIndices(writes));

    int32_t syncStart;
    // An edge without synchronisation gets the constant 0, no codes, and the text "tau".
    if (record.sync.empty()) {
        syncStart = program->label();
        edge->setSync(compileRuntimeExpression(expression_t::createConstant(0, generated)), {},
                      "tau");
    } else {
        CellSet cells;
        collectPossibleIndex(record.sync[0], cells);
        std::set<int32_t> numbers, codes;
        collectValues(cells, numbers);
        const bool send = record.sync.getSync() != 0;
        // Codes follow the same sign rule as compiled syncs: +n for a send, -n for a receive. A
        // receive on a channel whose index can reach numbers {3,4} gives {-3,-4}.
        for (int32_t n : numbers) {
            codes.insert(send ? n : -n);
        }
        syncStart = program->label();
        edge->setSync(compileRuntimeExpression(record.sync), codes, record.sync.toString(true));
        edge->syncSpan = {record.sync.getPosition().start, record.sync.getPosition().end};
    }

    if (compileOnly()) {
        Symbol* source = scope->lookup(record.src->uid);
        Symbol* target = scope->lookup(record.dst->uid);
        // A location symbol that cannot be found is written as address 0.
        edgeRows() << compiled->getProcessCount() - 1 << ':' << (source ? source->getAddress() : 0)
                   << ':' << (target ? target->getAddress() : 0) << ':' << guardStart << ':'
                   << syncStart << ':' << updateStart << '\n';
    }
    return edge;
}
