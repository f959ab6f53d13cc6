// The sweep-line passed/waiting list, for models with progress measures.
//
// Every state has a progress value (storage/progress.h); states of equal
// value share a bucket, and the search works through the buckets in list
// order. When the bucket being worked on runs out of waiting states it is
// erased with the explored states it holds, so that memory keeps only the
// states near the sweep line. A state reached by a step back (its value does
// not dominate the current bucket's) is persistent: its entry carries the
// mark and bucket erasure never removes it. All buckets share one state set,
// which checks inclusion across buckets. The first bucket, of the minimal
// value, is made by reset and never erased by get.
//
// The protocol is that of every PassedWaitingList: offer with receive, take
// with get, read and end the hold through the reference. Every key in a
// bucket's order or passed keys is locked by the list.
#ifndef KELVOR_STORAGE_SWEEPLINE_H
#define KELVOR_STORAGE_SWEEPLINE_H

#include <list>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "storage/passedwaitinglist.h"
#include "storage/progress.h"

struct ProgressBucket {
    ProgressValue progressValue;
    std::unique_ptr<StateOrder<void const*>> order;  // waiting keys
    StateSet<void const*>* stateSet;                 // the list's, not owned
    std::set<void const*> passedKeys;                // explored, unmarked
};

template <typename Key>
class SharedSweepLinePassedWaitingList;

template <>
class SharedSweepLinePassedWaitingList<void const*>
    : public PassedWaitingList, public AbstractStatisticsProvider, private SymbolicStateReference {
public:
    // Owns the order (the prototype of every bucket's order) and the set;
    // one expression per progress measure. Starts reset.
    SharedSweepLinePassedWaitingList(StateOrder<void const*>* prototypeOrder,
                                     StateSet<void const*>* stateSet,
                                     std::vector<ExpressionRef> progressExpressions);
    // Flushes every bucket, then the parts go.
    ~SharedSweepLinePassedWaitingList() override;

    // Null: nothing to replay.
    pipeline::Source<SymbolicStateReference*>* enumerate() override { return nullptr; }
    // Bug "Not implemented".
    bool insertPassed(SymbolicState* state) override;
    // Flushes every bucket and starts again from one minimal bucket.
    void reset() override;
    // Waiting keys of every bucket, stale ones included.
    int count() override;
    bool receive(SuccessorPair* successor) override;
    bool get(SymbolicStateReference** out) override;
    // To the prototype order, the set and every bucket's order; then
    // STATISTICS ("Size" 1, "Load" 2).
    void setProperty(const char* key, void* value) override;
    void initialise() override;
    void finish() override;
    // 1 the set's size, 2 count; Bug "Unknown statistics ID" otherwise.
    int getStatistic(int id) override;

    // The buckets' progress values in list order.
    std::vector<ProgressValue> bucketValues() const;

private:
    using Bucket = std::list<ProgressBucket>::iterator;

    int retrieve(SymbolicState* state) override;
    void unlock(bool remove) override;
    // Waiting and passed keys unlocked, unmarked entries removed; the order
    // goes.
    void flush(ProgressBucket& bucket);
    bool sweep(SymbolicStateReference** out);
    Bucket newBucket(Bucket before, const ProgressValue& value);

    void const* currentKey = nullptr;
    std::unique_ptr<StateOrder<void const*>> prototypeOrder;
    std::unique_ptr<StateSet<void const*>> stateSet;
    std::vector<ExpressionRef> progressExpressions;
    std::list<ProgressBucket> buckets;
    Bucket currentBucket;
};

// A sweep-line list over a new storage (kind 0) or convex-hull (kind 1)
// state set and the order of the code (0 queue, 1 stack, 2 priority), with
// one progress expression per (guard, measure) pair: a ProgressExpression
// when the guard is present, else the measure; null for any other code or
// kind.
SharedSweepLinePassedWaitingList<void const*>* createSweepLinePassedWaitingList(
    int orderCode, int kind, const std::vector<std::pair<ExpressionRef, ExpressionRef>>& measures);

#endif
