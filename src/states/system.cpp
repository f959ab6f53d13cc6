/*
 * Runs the compiled network: processes get their index in the order they are added, the update
 * expressions are chained, and the pool hands out symbolic state blocks. allocateState reuses the
 * last released state, or asks constructState to lay out a new block. getInitialState fills a
 * pooled state, runs the hook and then the invariants, and hands the state out only when nothing
 * threw. The pool keeps room for every state made, so releasing a state never allocates.
 */
#include "states/system.h"

#include <cassert>
#include <new>

#include "states/errors.h"
#include "states/registries.h"
#include "states/symbolic_state.h"
#include "states/variable_info.h"
#include "states/zone_block.h"

System::System(uint32_t locationCount) : locations(locationCount) {}

// Pooled blocks came from raw operator new and are freed the same way. This skips
// SymbolicState::operator delete, which would raise Bug.
System::~System()
{
    // States still held elsewhere are not the pool's to free.
    for (SymbolicState* state : freeStates) {
        ::operator delete(static_cast<void*>(state));
    }
    initialHook.reset();
    freeStates.clear();
    locations.clear();
    progressMeasures.clear();
    afterUpdate.reset();
    beforeUpdate.reset();
    processes.clear();
}

void System::addProcess(ProcessRef process)
{
    // The index is the size before the push, so processes[i] always has index i, and state
    // location slot i belongs to it.
    process->setIndex(static_cast<int32_t>(processes.size()));
    processes.push_back(std::move(process));
}

Location* System::addLocation(int32_t process, int32_t number, const std::string& name,
                              bool committed, bool urgent)
{
    return locations.add(process, number, name, committed, urgent);
}

void System::prepareProcesses()
{
    for (const ProcessRef& process : processes) {
        process->prepare();
    }
}

namespace {

// The expressions run in the order they were added: old first.
void chain(ExpressionRef& field, ExpressionRef expression)
{
    // The first expression is stored bare, and each later one wraps what is there. Adding a, b, c
    // gives Comma(Comma(a, b), c), so a runs first.
    if (field.get() == nullptr) {
        field = std::move(expression);
    } else {
        field = ExpressionRef(new CommaExpression(field, std::move(expression)));
    }
}

}  // namespace

void System::addBeforeUpdate(ExpressionRef expression)
{
    chain(beforeUpdate, std::move(expression));
}

void System::addAfterUpdate(ExpressionRef expression) { chain(afterUpdate, std::move(expression)); }

void System::addDepthCounter()
{
    VariableInfo& metas = VariableInfo::metas();
    // The early return keeps the call repeatable; a second add of "#depth" would throw the
    // duplicate error.
    if (metas.indexOf("#depth") != -1) {
        return;
    }
    // This adds a word to every state's meta vector, so it must come before any state is
    // allocated, or pooled states stop matching stateSize().
    const int32_t index = metas.add("#depth", 0, 2147483647, 0);
    addAfterUpdate(ExpressionRef(new IncrementMeta(index)));
}

void System::setInitialHook(ExpressionRef hook) { initialHook = std::move(hook); }

void System::addProgressMeasure(ExpressionRef condition, ExpressionRef measure)
{
    progressMeasures.emplace_back(std::move(condition), std::move(measure));
}

SymbolicState* System::getInitialState()
{
    // The owner sends the state back to the pool if the hook, the invariants or the exception
    // below leave early; handOn passes it to the caller.
    OwnedState state(allocateState());
    for (uint32_t p = 0; p < processes.size(); ++p) {
        state->setLocation(p, processes[p]->initial);
    }
    state->getZone()->setAllZero();
    VariableInfo::integers().writeInitialValues(*state->getIntegerVector());
    VariableInfo::metas().writeInitialValues(*state->getMetaVector());
    if (initialHook.get() != nullptr) {
        // The hook runs after the initial values are written, so it can override them, and before
        // the invariants, so they see its values.
        initialHook->evaluate(state.get());
    }
    if (!state->checkInvariants()) {
        throw InitialStateUndefinedException();
    }
    assert(state->isValid());
    return state.handOn();
}

SymbolicState* System::allocateState()
{
    if (!freeStates.empty()) {
        SymbolicState* state = freeStates.back();
        freeStates.pop_back();
        // A null entry is dropped and a fresh block is built instead.
        if (state != nullptr) {
            // The tables that size states do not change once states exist.
            assert(state->size() == stateSize());
            return state;
        }
    }
    // Room in the pool for every state made, so that release never
    // allocates: states go back also while an exception of memory
    // exhaustion unwinds.
    if (freeStates.capacity() <= madeStates) {
        freeStates.reserve(2 * madeStates + 16);
    }
    SymbolicState* state = constructState(::operator new(stateSize() * sizeof(uint32_t)));
    // The count rises only after the block exists, so a throwing allocation leaves the reserve
    // invariant intact.
    ++madeStates;
    return state;
}

uint32_t System::stateSize() const
{
    return SymbolicState::sizeInWords(getProcessCount(), VariableInfo::integers().size(),
                                      VariableInfo::metas().size(),
                                      static_cast<uint32_t>(ClockInfo::clocks.size()));
}

SymbolicState* System::constructState(void* block)
{
    if (block == nullptr) {
        return nullptr;
    }
    const uint32_t processCount = getProcessCount();
    const uint32_t integerCount = VariableInfo::integers().size();
    const uint32_t metaCount = VariableInfo::metas().size();
    const uint32_t clockCount = static_cast<uint32_t>(ClockInfo::clocks.size());

    // This skips the object and the P location pointers. With P=2 and 8-byte pointers, that is
    // sizeof(SymbolicState)+16 bytes.
    char* place =
        static_cast<char*>(block) + sizeof(SymbolicState) + processCount * sizeof(const Location*);
    IntegerVector* integers = new (place) IntegerVector(integerCount);
    place += IntegerVector::sizeInWords(integerCount) * sizeof(uint32_t);
    IntegerVector* metas = new (place) IntegerVector(metaCount);
    place += IntegerVector::sizeInWords(metaCount) * sizeof(uint32_t);
    ZoneBlock* zone = ZoneBlock::init(clockCount, false, place);
    // The object goes last, at the block's start, and holds pointers into its own block; the
    // default member values give store flag 0 and trace index -1.
    return new (block) SymbolicState(processCount, zone, integers, metas, this);
}

void System::accept(ModelVisitor& visitor)
{
    for (const ProcessRef& process : processes) {
        process->accept(visitor);
    }
    // Every process is visited before the system itself.
    visitor.visitSystem(*this);
}

void System::print(std::ostream& out) const
{
    out << "The system has " << processes.size() << " processes.\n\n";
    for (const ProcessRef& process : processes) {
        process->print(out);
    }
}
