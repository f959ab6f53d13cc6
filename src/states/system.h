// The compiled network as the engine runs it.
//
// A System holds the processes in index order, the table of all locations
// (capacity fixed at construction), the expressions run before and after
// every update, the progress measures, whether the model declares priorities,
// the hook run on new initial states, and the pool of symbolic states. The
// compiler builds one per compiled model; the model checker prepares its
// processes once, may add the hidden depth counter (before the first state is
// made: it changes the size of every state) and from then on asks it for
// initial states and pool blocks. Systems are counted objects.
//
// The pool is the vector of released states: allocateState hands out the
// most recently released one (with its old contents) or constructs a new
// block. Blocks are freed only when the system is destroyed.
#ifndef KELVOR_STATES_SYSTEM_H
#define KELVOR_STATES_SYSTEM_H

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/object.h"
#include "states/edge_array.h"
#include "states/expressions.h"
#include "states/location.h"
#include "states/process.h"
#include "states/visitors.h"

class SymbolicState;
class ZoneBlock;

using ProcessRef = base::Ref<Process>;

class System : public base::Object, public ModelElement {
public:
    // An empty system with room for locationCount locations; RuntimeError
    // "Cannot handle systems with more than 65535 locations" from 65536 on.
    explicit System(uint32_t locationCount);
    ~System() override;
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    // Gives the process the next index and holds it.
    void addProcess(ProcessRef process);
    // A new location of the location table; null when the table is full.
    Location* addLocation(int32_t process, int32_t number, const std::string& name, bool committed,
                          bool urgent);
    // Process::prepare on every process; once, before the first state.
    void prepareProcesses();

    uint32_t getProcessCount() const { return static_cast<uint32_t>(processes.size()); }
    Process* getProcess(uint32_t index) const { return processes[index].get(); }
    const std::vector<ProcessRef>& getProcesses() const { return processes; }
    LocationTable& getLocationTable() { return locations; }
    const LocationTable& getLocationTable() const { return locations; }

    ExpressionRef getBeforeUpdate() const { return beforeUpdate; }
    ExpressionRef getAfterUpdate() const { return afterUpdate; }
    // Chains the expression after those added before (a CommaExpression).
    void addBeforeUpdate(ExpressionRef expression);
    void addAfterUpdate(ExpressionRef expression);
    // Adds the hidden meta variable "#depth" and its increment after every
    // update; nothing when it exists already.
    void addDepthCounter();
    void setInitialHook(ExpressionRef hook);
    // Appends a progress measure (condition null when it has none).
    void addProgressMeasure(ExpressionRef condition, ExpressionRef measure);
    const std::vector<std::pair<ExpressionRef, ExpressionRef>>& getProgressMeasures() const
    {
        return progressMeasures;
    }

    // A new initial state: initial locations, every clock 0, initial values,
    // the hook, then the invariants, which narrow the zone. When an invariant
    // fails, InitialStateUndefinedException; whenever an exception leaves,
    // the state is back in the pool. The caller releases the state.
    SymbolicState* getInitialState();

    // A state from the pool, or a new one (store flag 0, trace index -1,
    // other contents undefined).
    SymbolicState* allocateState();
    // Lays out a state in a block of stateSize() words; null for a null block.
    SymbolicState* constructState(void* block);
    // Words of every state of this system, by the current tables.
    uint32_t stateSize() const;
    // Number of states waiting in the pool.
    size_t pooledStates() const { return freeStates.size(); }

    // The pre-image of a transition: zone, of the clocks' dimension, holds
    // the valuations after the transition on entry and, on return, those of
    // the source state from which the transition leads into them (source
    // invariants and guards imposed, resets undone). False, with raw 0 in
    // entry [0][0], when the pre-image is empty. Lets CannotEvaluateExpression
    // pass; the zone is then unchanged.
    bool constrainToTransition(SymbolicState* state, ConstEdgeArray edges, ZoneBlock* zone);

    void accept(ModelVisitor& visitor) override;
    // "The system has " n " processes.\n\n" and each process's dump.
    void print(std::ostream& out) const;

    bool hasPriorities = false;
    int32_t defaultChannelPriority = 0;  // meaningful while hasPriorities is set

private:
    friend class SymbolicState;

    std::vector<ProcessRef> processes;
    ExpressionRef beforeUpdate;
    ExpressionRef afterUpdate;
    std::vector<std::pair<ExpressionRef, ExpressionRef>> progressMeasures;
    LocationTable locations;
    std::vector<SymbolicState*> freeStates;
    size_t madeStates = 0;  // by allocateState; the pool has room for all of them
    ExpressionRef initialHook;
};

#endif
