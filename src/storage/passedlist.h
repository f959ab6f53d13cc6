// Passed lists: filters of successor pairs that drop known states.
//
// A passed list passes every offered pair on unchanged unless it knows the
// pair's state, which it then gives back to its pool (answering false). It
// stores nothing by itself: its owner inserts each state it is finished
// with (the caller keeps the state). BitStatePassedList knows a state when
// its bit is set (bit-state hashing, storage/bittable.h); SimplePassedList
// when a state stored in its state set covers it.
#ifndef KELVOR_STORAGE_PASSEDLIST_H
#define KELVOR_STORAGE_PASSEDLIST_H

#include <memory>

#include "pipeline/filter.h"
#include "storage/bittable.h"
#include "storage/passedwaitinglist.h"
#include "storage/stateset.h"

class PassedList : public pipeline::AbstractFilter<SuccessorPair, SuccessorPair> {
public:
    // Forgets every inserted state.
    virtual void clear() = 0;
    // Makes the state known; the state stays the caller's.
    virtual void insert(SymbolicState* state) = 0;
};

class BitStatePassedList : public PassedList {
public:
    // Makes the table when it has none.
    void initialise() override { table.make(); }
    // PASSEDSIZE (an int): a different positive size drops the table.
    void setProperty(const char* key, void* value) override;
    bool receive(SuccessorPair* successor) override;
    void clear() override { table.clear(); }
    void insert(SymbolicState* state) override { table.set(table.bitOf(state)); }

    uint32_t getTableSize() const { return table.getSize(); }
    bool isTableMade() const { return table.isMade(); }

private:
    StateBitTable table;
};

template <typename Key>
class SimplePassedList;

template <>
class SimplePassedList<void const*> : public PassedList {
public:
    // Owns the set.
    explicit SimplePassedList(StateSet<void const*>* stateSet) : stateSet(stateSet) {}

    void initialise() override { stateSet->initialise(); }
    void finish() override { stateSet->finish(); }
    void setProperty(const char* key, void* value) override { stateSet->setProperty(key, value); }
    bool receive(SuccessorPair* successor) override;
    // Purges the set: every entry is this list's, none locked or marked.
    void clear() override { stateSet->purge(); }
    void insert(SymbolicState* state) override;

private:
    std::unique_ptr<StateSet<void const*>> stateSet;
};

PassedList* createStoragePassedList();
PassedList* createConvexHullPassedList();
PassedList* createBitStatePassedList();

#endif
