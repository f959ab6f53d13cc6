// Symbolic states: the items the search moves around.
//
// A SymbolicState is the current location of every process, the values of the
// integer and the meta variables, a zone of clock valuations, a store flag for
// the exploration and the index of its record in the trace store (-1 when it
// has none). All of it lives in one block of words taken from its system's
// state pool, in this order:
//
//   the object (the interface pointer and the fields below)
//   P location pointers (P processes, in process-index order)
//   the integer vector (a count word and I values)
//   the meta vector (a count word and M values)
//   the zone block (a dimension word and C*C bounds)
//
// where I and M are the sizes of the integer and meta variable tables and C
// the number of registered clocks, the reference clock included. Every state
// of one system has the same layout, so states of a system are copied part by
// part with plain word copies, and a state never allocates anything of its
// own. States are never deleted (deleting one raises Bug): release() gives a
// state back to its system's pool, which hands it out again with its old
// contents. Two states are in the same location exactly when their location
// pointers are equal.
#ifndef KELVOR_STATES_SYMBOLIC_STATE_H
#define KELVOR_STATES_SYMBOLIC_STATE_H

#include <cstddef>
#include <cstdint>
#include <list>
#include <ostream>
#include <utility>

#include "states/edge_array.h"
#include "states/public_state.h"
#include "states/variable_info.h"
#include "states/zone_block.h"

class Location;
class System;

class SymbolicState final : public PublicState {
public:
    // Words of a state's block for P processes, I integer and M meta values
    // and C clocks.
    static constexpr uint32_t sizeInWords(uint32_t P, uint32_t I, uint32_t M, uint32_t C)
    {
        return static_cast<uint32_t>(sizeof(SymbolicState) / 4) +
               P * static_cast<uint32_t>(sizeof(const Location*) / 4) +
               IntegerVector::sizeInWords(I) + IntegerVector::sizeInWords(M) +
               ZoneBlock::sizeInWords(C);
    }

    SymbolicState(const SymbolicState&) = delete;
    SymbolicState& operator=(const SymbolicState&) = delete;
    ~SymbolicState() override = default;
    // States go back to their pool: a delete raises Bug "delete called on
    // SymbolicState". Destructors do not pass exceptions on, so the Bug ends
    // the process (std::terminate) instead of freeing pool memory.
    static void operator delete(void* block) noexcept(false);

    // The words of this state's block, and its size in bytes.
    uint32_t size() const;
    uint32_t sizeInBytes() const { return 4 * size(); }

    // ---- pool -----------------------------------------------------------
    // Back to the system's pool; the state must not be used afterwards.
    // Never allocates: the pool has room for every state its system made.
    void release() noexcept;
    // A state of the pool with all contents of this one.
    SymbolicState* clone() const;
    // A state of the pool with the locations, values, trace index and store
    // flag of this one; its zone is left to the caller.
    SymbolicState* cloneDiscrete() const;
    // A copy built in the caller's block of size() words.
    SymbolicState* cloneInto(void* block) const;
    // Copies locations, bounds, values, trace index and store flag of a state
    // of the same system.
    void copyFrom(const SymbolicState& other);

    // ---- parts -----------------------------------------------------------
    uint32_t getProcessCount() const { return processCount; }
    System* getSystem() const { return system; }
    ZoneBlock* getZone() { return zone; }
    const ZoneBlock* getZone() const { return zone; }
    IntegerVector* getIntegerVector() { return integers; }
    const IntegerVector* getIntegerVector() const { return integers; }
    IntegerVector* getMetaVector() { return metas; }
    const IntegerVector* getMetaVector() const { return metas; }
    const Location* const* getLocations() const { return locations(); }
    const Location* location(uint32_t process) const { return locations()[process]; }
    void setLocation(uint32_t process, const Location* location)
    {
        locations()[process] = location;
    }
    uint32_t getStoreFlag() const { return storeFlag; }
    void setStoreFlag(uint32_t flag) { storeFlag = flag; }
    int32_t getTraceIndex() const { return traceIndex; }
    void setTraceIndex(int32_t index) { traceIndex = index; }

    // ---- PublicState -----------------------------------------------------
    int32_t* getIntegers() override { return integers->values(); }
    int32_t* getMetas() override { return metas->values(); }
    bool constrain(const DbmConstraint* constraints, uint32_t n) override;
    void reset(uint32_t clock, int32_t value) override;
    // The same reset, also answering (this state, 0) through out.
    void reset(uint32_t clock, int32_t value, std::pair<SymbolicState*, int32_t>& out);
    const Location* getLocation(uint32_t process) override { return locations()[process]; }
    SymbolicState* getSymbolicState() override { return this; }
    int32_t getStateWord() override { return traceIndex; }

    // ---- queries and zone steps -----------------------------------------
    // Same locations and integer values (meta values are not compared).
    bool equalDiscrete(const SymbolicState& other) const;
    bool equals(const SymbolicState& other) const;
    // 0 incomparable, 1 this includes other, 2 this is included in other,
    // 3 equal; with a cost function installed, a zone only counts as
    // including another when it is not dearer.
    uint32_t compare(const SymbolicState& other) const;
    // Removes the upper bounds of all clocks.
    void delay();
    // No clock has an upper bound: the state can delay forever.
    bool isUnbounded() const;
    // Evaluates the invariants of the current locations in process order,
    // constraining the zone; false at the first that fails.
    bool checkInvariants();
    // Some process is in a committed location (false without processes).
    bool inCommittedLocation() const;
    // Some process is in an urgent or committed location (false without
    // processes).
    bool inUrgentOrCommittedLocation() const;
    // Whether an urgent synchronisation is enabled (discrete guards only).
    bool hasEnabledUrgentEdge();
    // False for a null or empty transition, and when the process of one of
    // its edges is in a loop-entry location; true otherwise.
    bool avoidsLoopEntries(ConstEdgeArray edges) const;
    // Sum of the cost rates of the current locations; a location without one
    // counts 0.
    int32_t getCostRate();
    // The installed cost function's value, 0 without one.
    int32_t getCost() const;
    // Not implemented: raises Bug "Not implemented".
    void delayPriced(int32_t rate, ZoneBlock* scratch);

    // ---- output -------------------------------------------------------------
    // The client text form, all finite bounds or the minimal graph; the
    // hidden clock is left out.
    void write(std::ostream& out, bool minimalGraph) const;
    // "( " process.location for each process, each followed by " ", ")\n".
    void printLocations(std::ostream& out) const;
    // Diagnostic form: locations, constraints, integer and meta values.
    void print(std::ostream& out) const;

    // Debug check of the block layout: parts inside the block, sizes as the
    // system's tables say, every location set.
    bool isValid() const;

private:
    friend class System;

    SymbolicState(uint32_t processCount, ZoneBlock* zone, IntegerVector* integers,
                  IntegerVector* metas, System* system)
        : processCount(processCount), zone(zone), integers(integers), metas(metas), system(system)
    {}

    // hasEnabledUrgentEdge once some channel is urgent; kept out of line so
    // that models without urgent channels pay only for the test.
    bool searchUrgentEdge();

    const Location** locations()
    {
        return reinterpret_cast<const Location**>(reinterpret_cast<char*>(this) +
                                                  sizeof(SymbolicState));
    }
    const Location* const* locations() const
    {
        return reinterpret_cast<const Location* const*>(reinterpret_cast<const char*>(this) +
                                                        sizeof(SymbolicState));
    }

    uint32_t processCount;
    ZoneBlock* zone;
    IntegerVector* integers;
    IntegerVector* metas;
    uint32_t storeFlag = 0;
    int32_t traceIndex = -1;
    System* system;
};

static_assert(sizeof(SymbolicState) % sizeof(void*) == 0,
              "the location pointers follow the object aligned");

// The owner of one state of a pool: the state goes back to its pool when the
// owner goes, on an exception too, unless it was handed on first. A stage
// that owns what it receives holds the state in one from the call on, so
// that every way out that does not hand the state on releases it. Move-only;
// handing on costs a null test in the destructor.
class OwnedState {
public:
    OwnedState() noexcept = default;
    explicit OwnedState(SymbolicState* state) noexcept : state(state) {}
    OwnedState(OwnedState&& other) noexcept : state(other.handOn()) {}
    OwnedState& operator=(OwnedState&& other) noexcept
    {
        reset(other.handOn());
        return *this;
    }
    OwnedState(const OwnedState&) = delete;
    OwnedState& operator=(const OwnedState&) = delete;
    ~OwnedState()
    {
        if (state != nullptr) state->release();
    }

    SymbolicState* get() const noexcept { return state; }
    SymbolicState* operator->() const noexcept { return state; }
    explicit operator bool() const noexcept { return state != nullptr; }

    // Gives the state up without releasing it: whoever takes the pointer
    // owns it now. Null when none is held.
    SymbolicState* handOn() noexcept
    {
        SymbolicState* held = state;
        state = nullptr;
        return held;
    }
    // Releases the state held, if any, and holds next.
    void reset(SymbolicState* next = nullptr) noexcept
    {
        if (state != nullptr) state->release();
        state = next;
    }

private:
    SymbolicState* state = nullptr;
};

// A list of states that owns them (a formula's StateList): every state left
// in it goes back to its pool when the list goes, on an exception too. A
// state taken off the list is the taker's.
class OwnedStateList {
public:
    OwnedStateList() = default;
    // Holds first alone; first goes back to its pool when the list has no
    // room for it.
    explicit OwnedStateList(SymbolicState* first) { push_back(first); }
    OwnedStateList(const OwnedStateList&) = delete;
    OwnedStateList& operator=(const OwnedStateList&) = delete;
    ~OwnedStateList()
    {
        for (SymbolicState* state : states) state->release();
    }

    // The list itself, for operations that narrow, cut or take its states.
    std::list<SymbolicState*>& get() noexcept { return states; }
    // Takes the state over, at the back; it goes back to its pool when the
    // list has no room for it.
    void push_back(SymbolicState* state)
    {
        OwnedState owner(state);
        states.push_back(state);
        owner.handOn();  // the list owns it now
    }

private:
    std::list<SymbolicState*> states;
};

// The cost of a state, installed by the model checker for priced searches.
using CostFunction = int32_t (*)(const SymbolicState&);
void setCostFunction(CostFunction function);
CostFunction getCostFunction();

#endif
