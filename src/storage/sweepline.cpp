/*
 * Files states into progress buckets that share one state set. receive puts each kept successor's
 * key in the bucket of its progress value, inserting buckets in list order as needed, and get pops
 * waiting keys bucket by bucket. The list is itself the reference that get hands out, so retrieve
 * and unlock act on the last key popped.
 */
#include "storage/sweepline.h"

#include "states/errors.h"
#include "states/symbolic_state.h"
#include "storage/propertykeys.h"

using SweepLine = SharedSweepLinePassedWaitingList<void const*>;

SweepLine::SharedSweepLinePassedWaitingList(StateOrder<void const*>* prototypeOrder,
                                            StateSet<void const*>* stateSet,
                                            std::vector<ExpressionRef> progressExpressions)
    : prototypeOrder(prototypeOrder), stateSet(stateSet),
      progressExpressions(std::move(progressExpressions))
{
    // Starting with reset leaves one minimal bucket, so currentBucket is valid before any receive.
    reset();
}

SweepLine::~SharedSweepLinePassedWaitingList()
{
    // The buckets are flushed in the body, while the owned set still exists, so every key is
    // unlocked first.
    for (ProgressBucket& bucket : buckets) flush(bucket);
    buckets.clear();
}

bool SweepLine::insertPassed(SymbolicState*) { throw Bug("Not implemented"); }

void SweepLine::flush(ProgressBucket& bucket)
{
    // Every key a bucket holds is locked by the list, so it is unlocked even when it is gone from
    // the set; marked entries stay.
    auto forget = [this](void const* key) {
        if (stateSet->contains(key) && !stateSet->isMarked(key)) stateSet->remove(key);
        stateSet->unlock(key);
    };
    void const* key;
    while (bucket.order->pop(&key)) forget(key);
    for (void const* passed : bucket.passedKeys) forget(passed);
    bucket.passedKeys.clear();
    bucket.order.reset();
}

SweepLine::Bucket SweepLine::newBucket(Bucket before, const ProgressValue& value)
{
    Bucket made = buckets.insert(before, ProgressBucket{value,
                                                        std::unique_ptr<StateOrder<void const*>>(
                                                            prototypeOrder->createEmpty()),
                                                        stateSet.get(),
                                                        {}});
    return made;
}

void SweepLine::reset()
{
    for (ProgressBucket& bucket : buckets) flush(bucket);
    buckets.clear();
    currentBucket = newBucket(buckets.end(), minimalProgressValue(progressExpressions.size()));
}

int SweepLine::count()
{
    int total = 0;
    for (ProgressBucket& bucket : buckets) total += bucket.order->size();
    return total;
}

bool SweepLine::receive(SuccessorPair* successor)
{
    SymbolicState* state = successor->first;
    const ProgressValue value = progressValueOf(state, progressExpressions);
    // After get answered false the current bucket is the end: a later offer
    // is taken as a step forward.
    const bool forward =
        currentBucket == buckets.end() || dominates(value, currentBucket->progressValue);
    Bucket from;
    Bucket to;
    if (forward) {
        from = currentBucket;
        to = buckets.end();
    } else {
        // Behind the current bucket, never before the minimal one.
        from = std::next(buckets.begin());
        // With the first bucket current the range is empty, so the state goes to the second
        // bucket, or to a new one right after the minimal one.
        to = currentBucket == buckets.begin() ? from : currentBucket;
    }
    Bucket target = from;
    while (target != to && !dominates(target->progressValue, value)) ++target;
    // The scan stops at the first bucket whose value dominates the state's. Unless the values are
    // equal, a new bucket is inserted before it, which keeps list order.
    if (target == buckets.end() || differs(value, target->progressValue)) {
        target = newBucket(target, value);
        target->order->initialise();
    }
    void const* key = nullptr;
    // On a step back the entry is marked, which makes it persistent so that no flush removes it.
    const int result = stateSet->insert(state, true, &key, !forward);
    bool reopened = false;
    // With the 1 bit set but not the 2 bit, the key is queued again only if it was among the
    // target's passed keys.
    if (!(result & 2) && (result & 1)) reopened = target->passedKeys.erase(key) != 0;
    if ((result & 2) || reopened) target->order->push(state, &key);
    if (!(result & 1)) {
        // A state the set did not keep is released and never reaches the sink.
        state->release();
        return false;
    }
    sink->receive(successor);
    return true;
}

bool SweepLine::sweep(SymbolicStateReference** out)
{
    while (currentBucket != buckets.end()) {
        // Keys the set no longer contains are unlocked and skipped.
        while (currentBucket->order->pop(&currentKey)) {
            if (stateSet->contains(currentKey)) {
                *out = this;
                return true;
            }
            stateSet->unlock(currentKey);
        }
        // The minimal bucket is passed over when empty; any other is flushed and erased, and erase
        // returns the next bucket.
        if (currentBucket == buckets.begin()) {
            ++currentBucket;
        } else {
            flush(*currentBucket);
            currentBucket = buckets.erase(currentBucket);
        }
    }
    return false;
}

bool SweepLine::get(SymbolicStateReference** out)
{
    if (sweep(out)) return true;
    // The second pass from the first bucket picks up states received behind the sweep. If it fails
    // too, currentBucket stays at the end, which receive reads as a forward step.
    currentBucket = buckets.begin();
    return sweep(out);
}

int SweepLine::retrieve(SymbolicState* state)
{
    stateSet->retrieve(currentKey, state);
    return 0;
}

void SweepLine::unlock(bool remove)
{
    // An unmarked key that is not removed stays locked in the current bucket's passed keys until
    // that bucket is flushed or receive reopens the key.
    if (stateSet->isMarked(currentKey)) {
        stateSet->unlock(currentKey);  // persistent for good
    } else if (remove) {
        stateSet->remove(currentKey);
        stateSet->unlock(currentKey);
    } else {
        currentBucket->passedKeys.insert(currentKey);
    }
}

void SweepLine::setProperty(const char* key, void* value)
{
    prototypeOrder->setProperty(key, value);
    stateSet->setProperty(key, value);
    for (ProgressBucket& bucket : buckets) bucket.order->setProperty(key, value);
    if (key == STATISTICS) bindListStatistics(this, static_cast<StatisticsCollector*>(value), true);
}

void SweepLine::initialise()
{
    stateSet->initialise();
    for (ProgressBucket& bucket : buckets) bucket.order->initialise();
}

void SweepLine::finish()
{
    stateSet->finish();
    for (ProgressBucket& bucket : buckets) bucket.order->finish();
}

int SweepLine::getStatistic(int id)
{
    switch (id) {
    case 1: return stateSet->size();
    case 2: return count();
    default: throw Bug("Unknown statistics ID");
    }
}

std::vector<ProgressValue> SweepLine::bucketValues() const
{
    std::vector<ProgressValue> values;
    for (const ProgressBucket& bucket : buckets) values.push_back(bucket.progressValue);
    return values;
}

SweepLine* createSweepLinePassedWaitingList(
    int orderCode, int kind, const std::vector<std::pair<ExpressionRef, ExpressionRef>>& measures)
{
    if (kind != 0 && kind != 1) return nullptr;
    StateOrder<void const*>* order = createStateOrder<void const*>(orderCode);
    if (order == nullptr) return nullptr;
    std::vector<ExpressionRef> expressions;
    for (const auto& [guard, measure] : measures) {
        expressions.push_back(guard ? ExpressionRef(new ProgressExpression(guard, measure))
                                    : measure);
    }
    return new SweepLine(order, kind == 0 ? createStorageStateSet() : createConvexHullStateSet(),
                         std::move(expressions));
}
