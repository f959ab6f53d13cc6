// The stage templates with stand-in items (int, pairs of ints): chains fed by
// hand, compound stages, observable stages, collections and adapters.
#include "pipeline/buffer.h"
#include "pipeline/collection.h"
#include "pipeline/compoundfilter.h"
#include "pipeline/filter.h"
#include "pipeline/observablefilter.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using pipeline::AbstractFilter;
using pipeline::CompoundFilter;
using pipeline::Connectable;
using pipeline::ConnectableCollection;
using pipeline::Generator;
using pipeline::ObservableFilter;
using pipeline::Sink;

using IntPair = std::pair<int, int>;

// The property key of ScaleFilter; because keys are compared as pointers, only this array's own
// address selects the factor, and its text matters only to the test that copies it.
const char kScaleKey[] = "old-moklinor:SCALE";

// Every event of a test, in order, as text.
using Log = std::vector<std::string>;

// Multiplies by a factor, which the property kScaleKey can set.
class ScaleFilter : public AbstractFilter<int, int> {
public:
    explicit ScaleFilter(int factor) : factor(factor) {}
    // Any key other than the address of kScaleKey is ignored; when it matches, value must point to
    // an int, which is read without a check.
    void setProperty(const char* key, void* value) override
    {
        if (key == kScaleKey)  // by address
            factor = *static_cast<int*>(value);
    }
    bool receive(int* item) override
    {
        // The product goes into a local copy, so the caller's item keeps its value; with factor 3
        // an item 2 reaches the sink as 6.
        int scaled = *item * factor;
        return sink->receive(&scaled);
    }
    int factor;
};

// Refuses odd items; passes even ones on.
class EvenFilter : public AbstractFilter<int, int> {
public:
    // The && short-circuits: an odd item answers false without reaching the sink, an even one (0
    // included) answers whatever the sink answers.
    bool receive(int* item) override { return *item % 2 == 0 && sink->receive(item); }
};

// Makes the pair (item, -item).
class PairFilter : public AbstractFilter<int, IntPair> {
public:
    bool receive(int* item) override
    {
        // The item type changes here: 5 goes down as the pair (5, -5).
        IntPair pair(*item, -*item);
        return sink->receive(&pair);
    }
};

// Keeps copies of what it receives; answers false once it holds `limit`.
template <typename T>
class CollectSink : public Sink<T> {
public:
    explicit CollectSink(std::size_t limit = 1000) : limit(limit) {}
    // The item is stored even when the answer is false; with limit 3 the third item is kept and
    // answers false, and with limit 1 the very first does.
    bool receive(T* item) override
    {
        items.push_back(*item);
        return items.size() < limit;
    }
    std::vector<T> items;
    std::size_t limit;
};

// A producer fed by hand: push() sends one item down.
class HandGenerator : public Generator<int> {
public:
    using Generator<int>::connect;
    void connect(Sink<int>* downstream) override { sink = downstream; }
    // The item is copied into the parameter, so the sink gets the address of a value that lives
    // only for this call; connect must have been called first, or sink is null.
    bool push(int item) { return sink->receive(&item); }
};

TEST(Chain, ItemsTravelDownAndFalseTravelsBack)
{
    HandGenerator source;
    ScaleFilter triple(3);
    EvenFilter even;
    CollectSink<int> collect(3);

    // end always holds the last generator of the chain; each connectGenerator call returns the
    // stage that is to be connected next.
    Generator<int>* end = &source;
    end = pipeline::connectGenerator(end, static_cast<pipeline::Filter<int, int>*>(&triple));
    end = pipeline::connectGenerator(end, static_cast<pipeline::Filter<int, int>*>(nullptr));
    end = pipeline::connectGenerator(end, static_cast<pipeline::Filter<int, int>*>(&even));
    end->connect(&collect);

    EXPECT_EQ(source.getSink(), &triple);
    EXPECT_EQ(triple.getSink(), &even);  // the missing stage was skipped

    struct Case {
        int input;
        bool answer;
        std::vector<int> collected;
        const char* why;
    };
    // The cases share one chain and one sink, so their order matters: 2 scales to 6 and is stored
    // (1 of 3); 1 scales to 3 and is refused; 12 is stored (2 of 3); 0 is even, is stored as the
    // third item and the full sink answers false.
    const Case cases[] = {
        {2, true, {6}, "even after scaling: reaches the sink"},
        {1, false, {6}, "odd after scaling: refused by the middle stage"},
        {4, true, {6, 12}, "the refusal left the chain usable"},
        {0, false, {6, 12, 0}, "the sink is full: its false comes back up"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(source.push(c.input), c.answer);
        EXPECT_EQ(collect.items, c.collected);
    }
}

TEST(Chain, ConnectGeneratorWithANullFilterReturnsTheSameGenerator)
{
    HandGenerator source;
    // The explicit template argument supplies the item type that a bare nullptr cannot give.
    Generator<int>* same = pipeline::connectGenerator<int>(&source, nullptr);
    EXPECT_EQ(same, &source);
    EXPECT_EQ(source.getSink(), nullptr);
}

TEST(Chain, FiltersChangeTheItemType)
{
    HandGenerator source;
    PairFilter pairs;
    CollectSink<IntPair> collect;
    source.connect(&pairs);
    pairs.connect(&collect);
    EXPECT_TRUE(source.push(5));
    EXPECT_EQ(collect.items, (std::vector<IntPair>{{5, -5}}));
}

TEST(Chain, PropertyKeysAreComparedByAddress)
{
    ScaleFilter scale(2);
    int four = 4;
    // The copy includes the terminating NUL, so sameText has the same text as the key at a
    // different address.
    char sameText[sizeof kScaleKey];
    std::copy(kScaleKey, kScaleKey + sizeof kScaleKey, sameText);

    scale.setProperty(sameText, &four);
    EXPECT_EQ(scale.factor, 2) << "a key with the same text at another address is ignored";
    scale.setProperty(kScaleKey, &four);
    EXPECT_EQ(scale.factor, 4);
}

// A stage that writes its lifecycle to a log and is deleted by its owner.
class LoggingStage : public AbstractFilter<int, int> {
public:
    // The log is not owned and must outlive the stage, since the destructor still writes to it.
    LoggingStage(std::string name, Log* log) : name(std::move(name)), log(log) {}
    ~LoggingStage() override { log->push_back("delete " + name); }
    void initialise() override { log->push_back("initialise " + name); }
    void finish() override { log->push_back("finish " + name); }
    void setProperty(const char* key, void*) override
    {
        log->push_back("set " + std::string(key) + " " + name);
    }
    bool receive(int* item) override
    {
        log->push_back("receive " + name);
        return sink->receive(item);
    }
    std::string name;
    Log* log;
};

// The inner block ends before the check, so the collection's destructor has deleted the stages,
// again in reverse order of adding.
TEST(Collection, MembersAddedABCAreVisitedCBA)
{
    Log log;
    {
        ConnectableCollection collection;
        EXPECT_TRUE(collection.empty());
        // The collection takes the raw pointers from new and deletes them itself, as the "delete"
        // entries show.
        for (const char* name : {"A", "B", "C"}) collection.add(new LoggingStage(name, &log));
        collection.setProperty("K", nullptr);
        collection.initialise();
        collection.finish();
    }
    const Log expected = {
        "set K C",  "set K B",  "set K A",  "initialise C", "initialise B", "initialise A",
        "finish C", "finish B", "finish A", "delete C",     "delete B",     "delete A",
    };
    EXPECT_EQ(log, expected);
}

TEST(Collection, ClearLeavesAnEmptyReusableCollection)
{
    Log log;
    ConnectableCollection collection;
    collection.add(new LoggingStage("A", &log));
    // clear deletes the members at once, so only a member added later is reached by initialise.
    collection.clear();
    EXPECT_TRUE(collection.empty());
    EXPECT_EQ(log, Log{"delete A"});
    collection.add(new LoggingStage("B", &log));
    collection.initialise();
    EXPECT_EQ(log, (Log{"delete A", "initialise B"}));
}

// Two inner stages "first" -> "second", connected in initialise.
class TwoStageFilter : public CompoundFilter<int, int> {
public:
    explicit TwoStageFilter(Log* log)
        : first(new LoggingStage("first", log)), second(new LoggingStage("second", log))
    {
        // The compound's collection owns and deletes both stages; first and second are only
        // pointers for wiring and forwarding.
        collection.add(first);
        collection.add(second);
    }
    void initialise() override
    {
        // Wiring happens in initialise because the outer sink is known only after connect, which
        // the test calls before initialise; the cast selects connect's Sink overload.
        first->connect(static_cast<Sink<int>*>(second));
        second->connect(sink);
        // The base initialise reaches the inner stages through the collection, second before
        // first, so the inner connections are set before any stage is initialised.
        CompoundFilter::initialise();
    }
    // An item enters at first, passes through second to the outer sink, and the sink's answer
    // comes back through both.
    bool receive(int* item) override { return first->receive(item); }

private:
    LoggingStage* first;
    LoggingStage* second;
};

TEST(Compound, ForwardsLifecycleToItsInnerStagesAndOwnsThem)
{
    Log log;
    CollectSink<int> collect;
    {
        TwoStageFilter compound(&log);
        compound.connect(&collect);
        compound.setProperty("K", nullptr);
        compound.initialise();
        int item = 7;
        EXPECT_TRUE(compound.receive(&item));
        compound.finish();
    }
    const Log expected = {
        "set K second",   "set K first",   "initialise second", "initialise first", "receive first",
        "receive second", "finish second", "finish first",      "delete second",    "delete first",
    };
    EXPECT_EQ(log, expected);
    EXPECT_EQ(collect.items, std::vector<int>{7});
}

// Refuses the items listed; maps the downstream answer through `mapping`.
class ScriptedObserver : public ObservableFilter<int>::Observer {
public:
    bool before(int* item) override
    {
        seen.push_back(*item);
        // A false answer here makes the filter skip both the sink and after, which is why results
        // stays empty in the refusing case.
        return *item != refused;
    }
    bool after(bool result) override
    {
        results.push_back(result);
        // The value returned here is the filter's final answer; for example, a full sink's false
        // becomes true when invert is set.
        return invert ? !result : result;
    }
    int refused = -1;
    bool invert = false;
    std::vector<int> seen;
    std::vector<bool> results;
};

TEST(Observable, TheObserverVetoesItemsAndShapesTheAnswer)
{
    struct Case {
        int item;
        bool invert;
        std::size_t sinkLimit;
        bool answer;
        bool passed;
        const char* why;
    };
    const Case cases[] = {
        {3, false, 10, false, false, "before refuses: false, nothing passed on"},
        {4, false, 10, true, true, "accepted: the downstream true comes back"},
        {4, false, 1, false, true, "accepted: the downstream false comes back"},
        {4, true, 10, false, true, "after turns the downstream true into false"},
        {4, true, 1, true, true, "after turns the downstream false into true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case builds a fresh observer, filter and sink, so nothing seen or collected carries
        // over between cases.
        ScriptedObserver observer;
        observer.refused = 3;
        observer.invert = c.invert;
        ObservableFilter<int> filter(&observer);
        CollectSink<int> collect(c.sinkLimit);
        filter.connect(&collect);
        int item = c.item;
        EXPECT_EQ(filter.receive(&item), c.answer);
        EXPECT_EQ(collect.items.size(), c.passed ? 1u : 0u);
        EXPECT_EQ(observer.seen, std::vector<int>{c.item});
        EXPECT_EQ(observer.results.size(), c.passed ? 1u : 0u);
    }
}

TEST(Observable, TheDefaultObserverPassesEverything)
{
    ObservableFilter<int>::Observer observer;
    ObservableFilter<int> filter;
    filter.setObserver(&observer);
    CollectSink<int> collect(2);
    filter.connect(&collect);
    int item = 1;
    EXPECT_TRUE(filter.receive(&item));
    // The second false comes from the sink's limit of 2, so the default observer passes the
    // downstream answer on unchanged.
    EXPECT_FALSE(filter.receive(&item));
    EXPECT_EQ(collect.items.size(), 2u);
}

// A member-function target whose receiving member is virtual.
class Counter {
public:
    virtual ~Counter() = default;
    // take is virtual so that calling it through a pointer to Counter::take still reaches an
    // override.
    virtual bool take(int* item)
    {
        total += *item;
        return true;
    }
    int total = 0;
};
class RefusingCounter : public Counter {
public:
    bool take(int* item) override
    {
        // The total is still updated through the base version before the refusal.
        Counter::take(item);
        return false;
    }
};

TEST(Adapter, WrapsALambdaOrABoundMemberFunction)
{
    int sum = 0;
    auto lambda = [&sum](int* item) {
        sum += *item;
        return *item < 10;
    };
    pipeline::FunctionToSinkAdapter<decltype(lambda), int> byLambda(lambda);
    int small = 3, large = 30;
    EXPECT_TRUE(byLambda.receive(&small));
    // Both items are added whatever the answer, so the sum is 3 + 30 = 33.
    EXPECT_FALSE(byLambda.receive(&large));
    EXPECT_EQ(sum, 33);

    RefusingCounter counter;
    ConnectableCollection owner;
    Sink<int>* byMember = pipeline::makeFunctionSink<int>(
        pipeline::boundMember<Counter, int>(&counter, &Counter::take));
    // The adapter is made with new, and the collection takes it over and deletes it at the end of
    // the test.
    owner.add(byMember);
    EXPECT_FALSE(byMember->receive(&small)) << "the virtual override answers";
    EXPECT_EQ(counter.total, 3);
}

TEST(Adapter, AGeneratorOwnsTheAdapterOfTheFunctionItIsConnectedTo)
{
    // Each function object holds a token; an adapter alive keeps it shared.
    auto firstToken = std::make_shared<int>(0);
    auto secondToken = std::make_shared<int>(0);
    std::vector<int> received;
    {
        HandGenerator source;
        // The generator wraps the lambda in an adapter it keeps; the token copied into the capture
        // raises the use count to 2.
        source.connect([token = firstToken, &received](int* item) {
            received.push_back(*item);
            return true;
        });
        EXPECT_EQ(firstToken.use_count(), 2);
        EXPECT_TRUE(source.push(1));

        // Connecting again deletes the previous adapter, and with it the first lambda's copy of
        // its token.
        source.connect([token = secondToken, &received](int* item) {
            received.push_back(-*item);
            return false;
        });
        EXPECT_EQ(firstToken.use_count(), 1) << "the first adapter was deleted";
        EXPECT_EQ(secondToken.use_count(), 2);
        EXPECT_FALSE(source.push(2));

        // A filter takes the same form through its generator side.
        ScaleFilter scale(10);
        // The scaled value goes to the lambda: 3 times 10 arrives as 30.
        scale.connect([&received](int* item) {
            received.push_back(*item);
            return true;
        });
        int item = 3;
        EXPECT_TRUE(scale.receive(&item));
    }
    // Leaving the block destroyed the generator, which deleted its adapter and the lambda's copy
    // of the token.
    EXPECT_EQ(secondToken.use_count(), 1) << "the generator deleted its adapter";
    EXPECT_EQ(received, (std::vector<int>{1, -2, 30}));
}

// A first-in first-out buffer of ints handing out pairs (item, position).
class QueueBuffer : public pipeline::Buffer<int, IntPair> {
public:
    bool receive(int* item) override
    {
        queue.push_back(*item);
        // Every item is accepted, and the queue has no limit.
        return true;
    }
    bool get(IntPair* out) override
    {
        // An empty queue answers false and leaves *out untouched; otherwise taken numbers the
        // items handed out as 0, 1, and so on.
        if (queue.empty()) return false;
        *out = IntPair(queue.front(), taken++);
        queue.pop_front();
        return true;
    }
    int count() override { return static_cast<int>(queue.size()); }
    std::deque<int> queue;
    int taken = 0;
};

TEST(Buffer, IsOneConnectableWithASinkAndASourceSide)
{
    QueueBuffer buffer;
    Sink<int>* in = &buffer;
    pipeline::Source<IntPair>* out = &buffer;
    // Both sides convert to the same Connectable address, so the sink side and the source side
    // share a single base object.
    EXPECT_EQ(static_cast<Connectable*>(in), static_cast<Connectable*>(out));

    int a = 8, b = 9;
    in->receive(&a);
    in->receive(&b);
    EXPECT_EQ(buffer.count(), 2);
    IntPair pair(-1, -1);
    EXPECT_TRUE(out->get(&pair));
    EXPECT_EQ(pair, IntPair(8, 0));
    EXPECT_TRUE(out->get(&pair));
    EXPECT_EQ(pair, IntPair(9, 1));
    EXPECT_FALSE(out->get(&pair));
    EXPECT_EQ(pair, IntPair(9, 1)) << "an empty buffer leaves the target alone";
}

}  // namespace
