#include "storage/passedlist.h"

#include "states/symbolic_state.h"
#include "storage/propertykeys.h"

void BitStatePassedList::setProperty(const char* key, void* value)
{
    if (key == PASSEDSIZE && value != nullptr) table.resize(*static_cast<int32_t*>(value));
}

bool BitStatePassedList::receive(SuccessorPair* successor)
{
    if (table.test(table.bitOf(successor->first))) {
        successor->first->release();
        return false;
    }
    sink->receive(successor);
    return true;
}

bool SimplePassedList<void const*>::receive(SuccessorPair* successor)
{
    // The list owns what it receives: a covered state, and one it had no
    // memory to look up, goes back to its pool.
    OwnedState state(successor->first);
    if (stateSet->find(state.get())) return false;
    state.handOn();  // the sink owns it now
    sink->receive(successor);
    return true;
}

void SimplePassedList<void const*>::insert(SymbolicState* state)
{
    void const* scratch = nullptr;
    stateSet->insert(state, false, &scratch, false);
}

PassedList* createStoragePassedList()
{
    return new SimplePassedList<void const*>(createStorageStateSet());
}

PassedList* createConvexHullPassedList()
{
    return new SimplePassedList<void const*>(createConvexHullStateSet());
}

PassedList* createBitStatePassedList() { return new BitStatePassedList(); }
