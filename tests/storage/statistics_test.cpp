// Statistics: binding, rebinding and unbinding providers keep a collector's
// registrations exact and in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/statistics.h"

namespace statistics_test {

namespace {

class Counter : public AbstractStatisticsProvider {
public:
    int getStatistic(int id) override { return id * 10; }

    // Binds and registers "Size" (1) and "Load" (2) as a list does.
    void bind(StatisticsCollector* collector)
    {
        setCollector(collector);
        if (collector == nullptr) return;
        collector->registerStatistic(
            {1, this, "Passed/Waiting set", "Size", "states", false, true, 1});
        collector->registerStatistic(
            {2, this, "Passed/Waiting set", "Load", "states", false, true, 1});
    }
};

// "provider index:id" of each registration, in order.
std::vector<std::string> listing(const DefaultStatisticsCollector& collector,
                                 const std::vector<const StatisticsProvider*>& providers)
{
    std::vector<std::string> out;
    for (const StatisticsRegistration& r : collector.getRegistrations()) {
        std::size_t p = 0;
        while (p < providers.size() && providers[p] != r.provider) ++p;
        out.push_back(std::to_string(p) + ":" + std::to_string(r.id));
    }
    return out;
}

TEST(Statistics, RebindingUnbindingAndDestruction)
{
    base::Ref<DefaultStatisticsCollector> collector(new DefaultStatisticsCollector);
    auto* a = new Counter;
    Counter b;
    const std::vector<const StatisticsProvider*> providers = {a, &b};
    a->bind(collector.get());
    b.bind(collector.get());
    EXPECT_EQ(listing(*collector, providers),
              (std::vector<std::string>{"0:1", "0:2", "1:1", "1:2"}));
    EXPECT_EQ(collector->getCount(), 3) << "each provider holds the collector";

    // Binding the same collector again first removes the old records.
    a->bind(collector.get());
    EXPECT_EQ(listing(*collector, providers),
              (std::vector<std::string>{"1:1", "1:2", "0:1", "0:2"}));

    // Unbinding keeps the order of the others.
    b.bind(nullptr);
    EXPECT_EQ(b.getCollector(), nullptr);
    EXPECT_EQ(listing(*collector, providers), (std::vector<std::string>{"0:1", "0:2"}));
    collector->unregisterProvider(&b);
    EXPECT_EQ(listing(*collector, providers), (std::vector<std::string>{"0:1", "0:2"}));

    b.bind(collector.get());
    delete a;  // destruction unregisters exactly its records
    EXPECT_EQ(listing(*collector, {nullptr, &b}), (std::vector<std::string>{"1:1", "1:2"}));
    EXPECT_EQ(collector->getCount(), 2);
    const StatisticsRegistration& r = collector->getRegistrations()[1];
    EXPECT_EQ(r.group, "Passed/Waiting set");
    EXPECT_EQ(r.name, "Load");
    EXPECT_EQ(r.unit, "states");
    EXPECT_EQ(r.provider->getStatistic(r.id), 20);
}

TEST(Statistics, ProviderKeepsCollectorAlive)
{
    auto* collector = new DefaultStatisticsCollector;
    Counter c;
    c.bind(collector);
    EXPECT_EQ(collector->getCount(), 1);
    auto* other = new DefaultStatisticsCollector;
    base::Ref<DefaultStatisticsCollector> keep(other);
    c.bind(other);  // drops the last holder of the first collector (ASan checks the free)
    EXPECT_EQ(other->getCount(), 2);
    EXPECT_EQ(other->getRegistrations().size(), 2u);
}

}  // namespace

}  // namespace statistics_test
