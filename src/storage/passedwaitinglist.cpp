#include "storage/passedwaitinglist.h"

#include "states/errors.h"
#include "states/symbolic_state.h"
#include "storage/propertykeys.h"

#include <memory>
#include <new>

using SimpleList = SimplePassedWaitingList<void const*>;

void bindListStatistics(AbstractStatisticsProvider* list, StatisticsCollector* collector,
                        bool withSize)
{
    list->setCollector(collector);
    if (collector == nullptr) return;
    const char* group = "Passed/Waiting set";
    int id = 1;
    if (withSize)
        collector->registerStatistic({id++, list, group, "Size", "states", false, true, 1});
    collector->registerStatistic({id, list, group, "Load", "states", false, true, 1});
}

bool SimpleList::Enum::get(SymbolicStateReference** out)
{
    if (!enumerator->next(&currentKey)) return false;
    *out = this;
    return true;
}

int SimpleList::Enum::retrieve(SymbolicState* state)
{
    stateSet->retrieve(currentKey, state);
    return 0;
}

SimpleList::SimplePassedWaitingList(StateSet<void const*>* stateSet, StateOrder<void const*>* order)
    : stateSet(stateSet), order(order)
{
    std::unique_ptr<StateOrder<void const*>> held(order);  // owned from the call on
    members.add(stateSet);
    members.add(held.release());
}

SimpleList::~SimplePassedWaitingList()
{
    void const* key;
    while (order->pop(&key)) stateSet->unlock(key);
}

pipeline::Source<SymbolicStateReference*>* SimpleList::enumerate() { return new Enum(stateSet); }

bool SimpleList::insertPassed(SymbolicState* state)
{
    void const* scratch = nullptr;
    return stateSet->insert(state, false, &scratch, false) & 1;
}

void SimpleList::reset()
{
    void const* key;
    while (order->pop(&key)) stateSet->unlock(key);
    stateSet->purge();
}

int SimpleList::size() { return stateSet->size(); }

void SimpleList::setProperty(const char* key, void* value)
{
    CompoundPassedWaitingList::setProperty(key, value);
    if (key == STATISTICS) bindListStatistics(this, static_cast<StatisticsCollector*>(value), true);
}

bool SimpleList::receive(SuccessorPair* successor)
{
    // The list owns what it receives: a covered state, and one it could not
    // store or queue (out of memory), goes back to its pool.
    OwnedState state(successor->first);
    void const* key = nullptr;
    const int result = stateSet->insert(state.get(), true, &key, false);
    if (result & 2) order->push(state.get(), &key);
    if (!(result & 1)) return false;
    state.handOn();  // the sink owns it now
    sink->receive(successor);
    return true;
}

bool SimpleList::get(SymbolicStateReference** out)
{
    while (order->pop(&currentKey)) {
        // The key is the address of the stored entry: the next one to be
        // served starts loading while this one is explored.
        void const* nextKey;
        if (order->peek(&nextKey)) __builtin_prefetch(nextKey);
        if (stateSet->contains(currentKey)) {
            *out = this;
            return true;
        }
        // A covering state took the entry out of the set: its key is stale.
        stateSet->unlock(currentKey);
    }
    return false;
}

int SimpleList::count() { return order->size(); }

int SimpleList::getStatistic(int id)
{
    switch (id) {
    case 1: return size();
    case 2: return count();
    default: throw Bug("Unknown statistics ID");
    }
}

int SimpleList::retrieve(SymbolicState* state)
{
    stateSet->retrieve(currentKey, state);
    return 0;
}

void SimpleList::unlock(bool remove)
{
    if (remove) stateSet->remove(currentKey);
    stateSet->unlock(currentKey);
}

// ---- Bit-state hashing ------------------------------------------------------------

using BitList = BitStateHashingPassedWaitingList<void const*>;

BitList::BitStateHashingPassedWaitingList(StateSet<void const*>* stateSet, StateOrder<Entry>* order)
    : stateSet(stateSet), order(order)
{
    std::unique_ptr<StateOrder<Entry>> held(order);  // owned from the call on
    members.add(stateSet);
    members.add(held.release());
}

BitList::~BitStateHashingPassedWaitingList()
{
    Entry entry;
    while (order->pop(&entry)) stateSet->unlock(entry.second);
}

bool BitList::insertPassed(SymbolicState* state)
{
    const uint32_t bit = table.bitOf(state);
    if (table.test(bit)) return false;
    table.set(bit);
    return true;
}

void BitList::reset()
{
    Entry entry;
    while (order->pop(&entry)) stateSet->unlock(entry.second);
    stateSet->purge();
    table.clear();
}

void BitList::setProperty(const char* key, void* value)
{
    // A waiting entry is tested and marked under the bit of the zone it was
    // offered with. A key handed over to a covering state would carry the
    // covered zone's bit, which an explored copy of that zone may have set
    // already, and the covering state would be skipped unexplored. So every
    // stored state keeps a key, and its own bit, whatever the search order.
    if (key == REUSE_KEYS) {
        bool reuseKeys = false;
        CompoundPassedWaitingList::setProperty(key, &reuseKeys);
        return;
    }
    CompoundPassedWaitingList::setProperty(key, value);
    if (key == PASSEDSIZE && value != nullptr) {
        table.resize(*static_cast<int32_t*>(value));
    } else if (key == STATISTICS) {
        bindListStatistics(this, static_cast<StatisticsCollector*>(value), false);
    }
}

void BitList::initialise()
{
    CompoundPassedWaitingList::initialise();
    table.make();
}

bool BitList::receive(SuccessorPair* successor)
{
    // As SimpleList::receive: the list owns what it receives.
    OwnedState state(successor->first);
    void const* key = nullptr;
    const int result = stateSet->insert(state.get(), true, &key, false);
    if (result & 2) {
        Entry entry(table.bitOf(state.get()), key);
        order->push(state.get(), &entry);
    }
    if (!(result & 1)) return false;
    state.handOn();  // the sink owns it now
    sink->receive(successor);
    return true;
}

bool BitList::get(SymbolicStateReference** out)
{
    while (order->pop(&current)) {
        Entry next;
        if (order->peek(&next)) __builtin_prefetch(next.second);
        if (stateSet->contains(current.second) && !table.test(current.first)) {
            *out = this;
            return true;
        }
        stateSet->unlock(current.second);
    }
    return false;
}

int BitList::count() { return order->size(); }

int BitList::getStatistic(int id)
{
    if (id == 1) return count();
    throw Bug("Unknown statistics ID");
}

int BitList::retrieve(SymbolicState* state)
{
    stateSet->retrieve(current.second, state);
    return 0;
}

void BitList::unlock(bool remove)
{
    if (!remove) table.set(current.first);
    stateSet->remove(current.second);
    stateSet->unlock(current.second);
}

namespace {

// A list over a set and an order; a failure on the way frees both. The
// list's memory comes first: its constructor owns them from the call on.
template <typename List, typename Set, typename Order>
List* makeList(std::unique_ptr<Set> set, std::unique_ptr<Order> order)
{
    void* memory = ::operator new(sizeof(List));
    try {
        return new (memory) List(set.release(), order.release());
    } catch (...) {
        ::operator delete(memory);
        throw;
    }
}

}  // namespace

SimpleList* createSimplePassedWaitingList(int orderCode, int kind)
{
    if (kind != 0 && kind != 1) return nullptr;
    std::unique_ptr<StateOrder<void const*>> order(createStateOrder<void const*>(orderCode));
    if (order == nullptr) return nullptr;
    std::unique_ptr<StateSet<void const*>> set(kind == 0 ? createStorageStateSet()
                                                         : createConvexHullStateSet());
    return makeList<SimpleList>(std::move(set), std::move(order));
}

BitList* createBitStateHashingPassedWaitingList(int orderCode)
{
    std::unique_ptr<StateOrder<BitList::Entry>> order(createStateOrder<BitList::Entry>(orderCode));
    if (order == nullptr) return nullptr;
    std::unique_ptr<StateSet<void const*>> set(createSharedStateSet());
    return makeList<BitList>(std::move(set), std::move(order));
}
