// Passed/waiting lists: the store of one reachability search.
//
// A list remembers the states a search reached (passed), keeps those still
// to be explored (waiting) in its search order, and decides for every
// offered successor whether it is new. Its sink side takes successor pairs:
// receive stores a new state (and passes the pair on to the list's own
// downstream sink, which then owns the state) or gives a covered one back to
// its pool and answers false; the list never keeps an offered state. Its
// source side hands out a SymbolicStateReference for the next waiting state:
// the taker retrieves the stored state into a state of its own and unlocks
// the reference before the next get, with remove true when the state need
// not stay stored.
//
// SimplePassedWaitingList keeps passed and waiting states in one state set
// with inclusion checking; the search order holds the locked keys of the
// waiting ones. A key whose entry a covering state took out of the set stays
// in the order and is skipped (and freed) when it comes up. Every key in the
// order was locked when pushed and is unlocked exactly once: when get skips
// it, when the taker unlocks the reference, or by reset.
#ifndef KELVOR_STORAGE_PASSEDWAITINGLIST_H
#define KELVOR_STORAGE_PASSEDWAITINGLIST_H

#include <utility>
#include <vector>

#include "base/object.h"
#include "pipeline/buffer.h"
#include "pipeline/collection.h"
#include "pipeline/filter.h"
#include "states/edge_array.h"
#include "storage/bittable.h"
#include "storage/stateorder.h"
#include "storage/stateset.h"
#include "storage/statistics.h"

class SymbolicState;

using SuccessorPair = std::pair<SymbolicState*, ConstEdgeArray>;

// The stored state last handed out by a source; valid until its next get.
class SymbolicStateReference : public base::Object {
public:
    // Writes the stored state into state (a state of the taker's); 0.
    virtual int retrieve(SymbolicState* state) = 0;
    // Ends the taker's hold; with remove the stored state is forgotten.
    virtual void unlock(bool remove) = 0;
};

class PassedWaitingList : public pipeline::Generator<SuccessorPair>,
                          public pipeline::Buffer<SuccessorPair, SymbolicStateReference*> {
public:
    using pipeline::Generator<SuccessorPair>::connect;
    void connect(pipeline::Sink<SuccessorPair>* downstream) override { sink = downstream; }

    // A new source over every stored state, owned by the caller; null when
    // the list has nothing to replay.
    virtual pipeline::Source<SymbolicStateReference*>* enumerate() = 0;
    // Stores the state as passed (it stays the caller's); true when it was new.
    virtual bool insertPassed(SymbolicState* state) = 0;
    // Empties the list: waiting keys unlocked, unlocked unmarked entries
    // purged.
    virtual void reset() = 0;
    // Stored states, passed and waiting.
    virtual int size() { return 0; }
};

// Binds a list to the collector given as STATISTICS (null unbinds it) and
// registers its counters of the group "Passed/Waiting set" in "states":
// "Size" as 1 and "Load" as 2 when withSize, else only "Load" as 1.
void bindListStatistics(AbstractStatisticsProvider* list, StatisticsCollector* collector,
                        bool withSize);

// A list whose parts (state set, order) are members of one collection: the
// settings and the lifecycle calls reach the order first, then the set.
class CompoundPassedWaitingList : public PassedWaitingList {
public:
    void setProperty(const char* key, void* value) override { members.setProperty(key, value); }
    void initialise() override { members.initialise(); }
    void finish() override { members.finish(); }

protected:
    pipeline::ConnectableCollection members;
};

template <typename Key>
class SimplePassedWaitingList;

template <>
class SimplePassedWaitingList<void const*> : public CompoundPassedWaitingList,
                                             public AbstractStatisticsProvider,
                                             private SymbolicStateReference {
public:
    // Replays every entry of a state set, passed and waiting, once; unlock
    // changes nothing.
    class Enum : public pipeline::Source<SymbolicStateReference*>, private SymbolicStateReference {
    public:
        explicit Enum(StateSet<void const*>* stateSet)
            : stateSet(stateSet), enumerator(stateSet->enumerate())
        {}
        bool get(SymbolicStateReference** out) override;

    private:
        int retrieve(SymbolicState* state) override;
        void unlock(bool) override {}

        StateSet<void const*>* stateSet;  // not owned
        base::Ref<Enumerator<void const*>> enumerator;
        void const* currentKey = nullptr;
    };

    // Owns both parts.
    SimplePassedWaitingList(StateSet<void const*>* stateSet, StateOrder<void const*>* order);
    // Unlocks the waiting keys; the parts go with the members (the set
    // drops its entries at once, unpurged).
    ~SimplePassedWaitingList() override;

    pipeline::Source<SymbolicStateReference*>* enumerate() override;
    bool insertPassed(SymbolicState* state) override;
    void reset() override;
    int size() override;
    // Forwards to the parts, then binds STATISTICS and registers "Size" (1)
    // and "Load" (2).
    void setProperty(const char* key, void* value) override;
    // Offers the pair's state; see the header.
    bool receive(SuccessorPair* successor) override;
    bool get(SymbolicStateReference** out) override;
    // Waiting keys, the stale ones included.
    int count() override;
    // 1 size, 2 count; Bug "Unknown statistics ID" otherwise.
    int getStatistic(int id) override;

private:
    int retrieve(SymbolicState* state) override;
    void unlock(bool remove) override;

    StateSet<void const*>* stateSet;
    StateOrder<void const*>* order;
    void const* currentKey = nullptr;
};

// Bit-state hashing: waiting states are kept in a shared state set, but an
// explored state survives only as one bit of a table, the state bit hash of
// its locations, integer values and zone modulo the table size. A waiting
// state whose bit is set when it comes up is skipped, whatever its zone, so
// each bit is explored at most once. The table has 65536 bits until
// PASSEDSIZE gives another positive size.
template <typename Key>
class BitStateHashingPassedWaitingList;

template <>
class BitStateHashingPassedWaitingList<void const*> : public CompoundPassedWaitingList,
                                                      public AbstractStatisticsProvider,
                                                      private SymbolicStateReference {
public:
    using Entry = std::pair<unsigned int, void const*>;  // bit index, key

    // Owns both parts.
    BitStateHashingPassedWaitingList(StateSet<void const*>* stateSet, StateOrder<Entry>* order);
    // Unlocks the waiting keys; the parts go with the members.
    ~BitStateHashingPassedWaitingList() override;

    // Null: explored states cannot be replayed.
    pipeline::Source<SymbolicStateReference*>* enumerate() override { return nullptr; }
    // Sets the state's bit; true when it was clear. The set is not touched.
    bool insertPassed(SymbolicState* state) override;
    // Unlocks every waiting key, purges the set and clears every bit.
    void reset() override;
    // Forwards to the parts, then PASSEDSIZE and STATISTICS ("Load" as 1).
    // REUSE_KEYS reaches the set as false: a key handed over to a covering
    // state would keep the covered state's bit.
    void setProperty(const char* key, void* value) override;
    // Makes the table when it has none.
    void initialise() override;
    bool receive(SuccessorPair* successor) override;
    bool get(SymbolicStateReference** out) override;
    int count() override;
    // 1 count; Bug "Unknown statistics ID" otherwise.
    int getStatistic(int id) override;

    uint32_t getTableSize() const { return table.getSize(); }

private:
    int retrieve(SymbolicState* state) override;
    void unlock(bool remove) override;

    StateBitTable table;
    StateSet<void const*>* stateSet;
    StateOrder<Entry>* order;
    Entry current{0, nullptr};
};

// A bit-state list over a new shared state set and the order of the code
// (0 queue, 1 stack, 2 priority); null for any other code.
BitStateHashingPassedWaitingList<void const*>*
createBitStateHashingPassedWaitingList(int orderCode);

// A list over a new storage state set (kind 0) or convex-hull state set
// (kind 1) and the order of the code (0 queue, 1 stack, 2 priority); null
// for any other code or kind.
SimplePassedWaitingList<void const*>* createSimplePassedWaitingList(int orderCode, int kind);

#endif
