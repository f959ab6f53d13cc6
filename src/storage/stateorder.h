// Search orders: which waiting state a passed/waiting list serves next.
//
// An order holds entries, opaque keys of stored states (T is void const* or
// a pair of a bit index and such a key), never the states themselves: push
// reads the state only to rank its entry. QueueOrder serves first in, first
// out (breadth-first search), StackOrder last in, first out (depth-first),
// and PriorityOrder the lowest priority value first; among equal priorities
// it serves the entry pushed last, or, with RANDOMISE, each new entry goes to
// the front or the back by one lrand48 draw. createEmpty makes an empty order
// of the same class with default settings. Orders are deques, so pushing and
// popping allocate nothing per entry beyond the deque's blocks.
#ifndef KELVOR_STORAGE_STATEORDER_H
#define KELVOR_STORAGE_STATEORDER_H

#include <cstdlib>
#include <deque>
#include <map>

#include "pipeline/connectable.h"
#include "states/errors.h"
#include "storage/propertykeys.h"

class SymbolicState;

template <typename T>
class StateOrder : public pipeline::Connectable {
public:
    // Adds a copy of the entry that stands for the state.
    virtual void push(SymbolicState* state, const T* entry) = 0;
    // Moves the next entry to *out; false, *out untouched, when empty.
    virtual bool pop(T* out) = 0;
    // Copies the entry pop would move next to *out; false when the order
    // does not tell (or is empty). A list uses it to start loading the
    // next state early.
    virtual bool peek(T* /*out*/) { return false; }
    virtual int size() = 0;
    // A new empty order of the same class with default settings.
    virtual StateOrder<T>* createEmpty() = 0;
};

// The entries in push order; pop takes the oldest (first in, first out) or
// the newest (last in, first out).
template <typename T, bool newestFirst>
class SequenceOrder : public StateOrder<T> {
public:
    void push(SymbolicState*, const T* entry) override
    {
        entries.push_back(*entry);
        ++entryCount;
    }
    bool pop(T* out) override
    {
        if (entries.empty()) return false;
        if (newestFirst) {
            *out = entries.back();
            entries.pop_back();
        } else {
            *out = entries.front();
            entries.pop_front();
        }
        --entryCount;
        return true;
    }
    bool peek(T* out) override
    {
        if (entries.empty()) return false;
        *out = newestFirst ? entries.back() : entries.front();
        return true;
    }
    int size() override { return entryCount; }

private:
    std::deque<T> entries;
    int entryCount = 0;
};

template <typename T>
class QueueOrder : public SequenceOrder<T, false> {
public:
    StateOrder<T>* createEmpty() override { return new QueueOrder<T>(); }
};

template <typename T>
class StackOrder : public SequenceOrder<T, true> {
public:
    StateOrder<T>* createEmpty() override { return new StackOrder<T>(); }
};

template <typename T>
class PriorityOrder : public StateOrder<T> {
public:
    using PriorityFunction = int (*)(SymbolicState*);

    // RANDOMISE: random placement on when the value is not null.
    // PRIORITYFUNCTION: the function passed in the value word.
    void setProperty(const char* key, void* value) override
    {
        if (key == RANDOMISE) {
            randomise = value != nullptr;
        } else if (key == PRIORITYFUNCTION) {
            priorityFunction = reinterpret_cast<PriorityFunction>(value);
        }
    }

    // Throws Bug, storing nothing, when no priority function was set. A
    // failed allocation stores nothing either: a priority's deque made for
    // the entry goes again, and the entry is counted once it is in.
    void push(SymbolicState* state, const T* entry) override
    {
        if (priorityFunction == nullptr) {
            throw Bug("PriorityOrder: a state was pushed before a priority function was set");
        }
        const auto [slot, made] = priorities.try_emplace(priorityFunction(state));
        std::deque<T>& list = slot->second;
        try {
            if (randomise && (lrand48() & 1)) list.push_back(*entry);
            else list.push_front(*entry);
        } catch (...) {
            if (made) priorities.erase(slot);
            throw;
        }
        ++entryCount;
    }
    bool pop(T* out) override
    {
        if (entryCount == 0) return false;
        --entryCount;
        auto lowest = priorities.begin();
        *out = lowest->second.front();
        lowest->second.pop_front();
        if (lowest->second.empty()) priorities.erase(lowest);
        return true;
    }
    int size() override { return entryCount; }
    StateOrder<T>* createEmpty() override { return new PriorityOrder<T>(); }

    bool isRandomised() const { return randomise; }
    PriorityFunction getPriorityFunction() const { return priorityFunction; }

private:
    int entryCount = 0;
    std::map<int, std::deque<T>> priorities;
    bool randomise = false;
    PriorityFunction priorityFunction = nullptr;
};

// The order of an order code: 0 QueueOrder, 1 StackOrder, 2 PriorityOrder;
// null for any other code.
template <typename T>
StateOrder<T>* createStateOrder(int orderCode)
{
    switch (orderCode) {
    case 0: return new QueueOrder<T>();
    case 1: return new StackOrder<T>();
    case 2: return new PriorityOrder<T>();
    default: return nullptr;
    }
}

#endif
