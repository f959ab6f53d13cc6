// Edges of the compiled processes, and the wrappers that learn their resets.
//
// An Edge is one compiled edge of a process: source and destination
// locations, the owning process, its number (the place of its template edge in
// the template's edge list; edges made from one template edge for different
// select values share it), the texts of its labels, the compiled guard (as a
// value expression and as a formula that imposes clock constraints), the
// synchronisation (its value in a state is the signed channel code taken
// there: +c sends on channel c, -c receives, 0 none) and the update, the
// channel codes it can synchronise on, and the clocks and integer variables
// its update writes. The compiler creates and fills edges through the setters;
// Process::prepare links them to their process and locations; from then on
// they do not change. Edges are counted objects: processes and locations hold
// references, interned transition arrays hold plain pointers.
//
// The evaluation operations let CannotEvaluateExpression of the compiled code
// reach the caller; a failed evaluation does not change the edge.
#ifndef KELVOR_STATES_EDGE_H
#define KELVOR_STATES_EDGE_H

#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/object.h"
#include "states/expressions.h"
#include "states/formula.h"
#include "states/public_state.h"
#include "states/visitors.h"

class Location;
class Process;
class SymbolicState;

class Edge : public base::Object, public ModelElement {
public:
    Edge() = default;
    ~Edge() override = default;
    Edge(const Edge&) = delete;
    Edge& operator=(const Edge&) = delete;

    void setSource(Location* location) { source = location; }
    void setDestination(Location* location) { destination = location; }
    Location* getSource() const { return source; }
    Location* getDestination() const { return destination; }

    // Replaces the guard expression, the guard formula and the guard text.
    void setGuard(ExpressionRef expression, TCTLExpressionRef formula, const std::string& text);
    // Replaces the update (null: none) and its text.
    void setUpdate(ExpressionRef expression, const std::string& text);
    // Replaces the synchronisation, its channel codes and its text.
    void setSync(ExpressionRef expression, const std::set<int32_t>& codes, const std::string& text);
    // Keeps the clocks the update writes; the read set is not kept.
    void setResetClocks(const std::set<int32_t>& read, const std::set<int32_t>& written);
    // Keeps the variables the update writes, as both written and modified.
    void setWrittenVariables(const std::set<int32_t>& read, const std::set<int32_t>& written);
    void setProcess(Process* owner) { process = owner; }

    Process* getProcess() const { return process; }
    Expression* getSync() const { return sync.get(); }
    Expression* getGuard() const { return guard.get(); }
    Expression* getUpdate() const { return update.get(); }
    const std::string& getGuardText() const { return guardText; }
    const std::string& getSyncText() const { return syncText; }
    const std::string& getUpdateText() const { return updateText; }

    // True when the guard's value in the state is not 0 (no guard: true).
    bool isEnabled(PublicState* state) const
    {
        return guard.get() == nullptr || guard->evaluate(state) != 0;
    }
    // Evaluates the guard formula, which constrains the state's zone; its
    // truth value (no formula, or one without clocks that always holds:
    // true, and nothing is evaluated).
    bool applyGuard(PublicState* state) const
    {
        return guardHoldsTrivially || guardFormula->evaluate(state);
    }
    // The synchronisation's value in the state: the signed channel code, 0
    // for none. A constant one is read without evaluating anything.
    int32_t syncValue(PublicState* state) const
    {
        return syncIsConstant ? syncConstant : sync->evaluate(state);
    }
    // Runs the update on the state; nothing when the edge has none.
    void applyUpdate(PublicState* state) const;

    // For each clock the update resets, resets[clock] = the value; the state
    // is not changed. The vector grows to hold a clock index beyond its size.
    void computeResets(SymbolicState* state, std::vector<int32_t>& resets) const;
    void computeResets(SymbolicState* state, std::vector<float>& resets) const;

    // The transition line of the client protocol: process index, " ",
    // number + 1, "\n".
    void writeProtocol(std::ostream& out) const;
    // P.a->P.b { guard, sync, update } with n tabs before the line and after
    // "{ "; no line end.
    void printTransition(std::ostream& out, int indentation) const;
    // Always raises Bug: edges are written with printTransition.
    void print() const;

    void accept(ModelVisitor& visitor) override;

    int32_t number = 0;
    // Source positions (first, last) of the synchronisation label; (0, -1)
    // when the edge has none.
    std::pair<int32_t, int32_t> syncSpan{0, -1};
    TCTLExpressionRef guardFormula;  // set with setGuard, which also decides applyGuard's shortcut
    std::set<int32_t> channels;  // codes: +c send, -c receive
    std::set<int32_t> resetClocks;
    std::set<int32_t> writtenVariables;
    std::set<int32_t> modifiedVariables;

private:
    std::string guardText;
    std::string syncText;
    std::string updateText;
    Location* source = nullptr;
    Location* destination = nullptr;
    Process* process = nullptr;
    ExpressionRef sync;
    ExpressionRef guard;
    ExpressionRef update;
    // Set with the guard formula and the synchronisation.
    bool guardHoldsTrivially = true;
    bool syncIsConstant = true;
    int32_t syncConstant = 0;
};

// A state wrapper on which an update runs to learn its clock resets: variable
// writes go to scratch copies, constraints are ignored, and each reset is
// stored into the output vector at the clock's index.
template <typename T>
class ResetIndicator : public PublicState {
public:
    ResetIndicator(std::vector<int32_t> integers, std::vector<int32_t> metas,
                   std::vector<T>& output, PublicState* state)
        : integers(std::move(integers)), metas(std::move(metas)), output(output), state(state)
    {}

    int32_t* getIntegers() override { return integers.data(); }
    int32_t* getMetas() override { return metas.data(); }
    bool constrain(const DbmConstraint*, uint32_t) override { return true; }
    void reset(uint32_t clock, int32_t value) override
    {
        if (clock >= output.size()) {
            output.resize(clock + 1);
        }
        output[clock] = static_cast<T>(value);
    }
    const Location* getLocation(uint32_t process) override { return state->getLocation(process); }
    SymbolicState* getSymbolicState() override { return nullptr; }
    int32_t getStateWord() override { return state->getStateWord(); }

private:
    std::vector<int32_t> integers;
    std::vector<int32_t> metas;
    std::vector<T>& output;
    PublicState* state;
};

#endif
