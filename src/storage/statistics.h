// Statistics: named counters that a component publishes to a collector.
//
// A StatisticsProvider answers getStatistic(id) for the counters it offers.
// It registers each counter with a StatisticsCollector as one
// StatisticsRegistration {id, provider, group, name, unit, two flags, a
// word}; the collector reads a counter back by asking the provider for its
// id. An AbstractStatisticsProvider holds a counted reference to the one
// collector it is bound to and unbinds itself (the collector forgets all its
// records) when it binds another collector or is destroyed, so a collector
// never lists a provider that is gone. Components receive their collector
// through the property STATISTICS ("old-moklinor:STATISTICS").
#ifndef KELVOR_STORAGE_STATISTICS_H
#define KELVOR_STORAGE_STATISTICS_H

#include <string>
#include <vector>

#include "base/object.h"

class StatisticsProvider {
public:
    virtual ~StatisticsProvider() = default;
    // The current value of counter id.
    virtual int getStatistic(int id) = 0;
};

struct StatisticsRegistration {
    int id;
    StatisticsProvider* provider;
    std::string group;  // e.g. "Passed/Waiting set"
    std::string name;   // e.g. "Size"
    std::string unit;   // e.g. "states"
    // Kept with the registration for the collector's presentation.
    bool firstFlag;
    bool secondFlag;
    int lastWord;
};

class StatisticsCollector : public base::Object {
public:
    // Records a copy of the registration.
    virtual void registerStatistic(const StatisticsRegistration& registration) = 0;
    // Forgets every registration of the provider.
    virtual void unregisterProvider(StatisticsProvider* provider) = 0;
};

class AbstractStatisticsProvider : public StatisticsProvider {
public:
    AbstractStatisticsProvider() = default;
    AbstractStatisticsProvider(const AbstractStatisticsProvider&) = delete;
    AbstractStatisticsProvider& operator=(const AbstractStatisticsProvider&) = delete;
    // Unregisters from the collector it is bound to.
    ~AbstractStatisticsProvider() override;

    // Unregisters from the collector held, then holds the new one (or none);
    // the caller registers its counters with the new collector afterwards.
    void setCollector(StatisticsCollector* collector);
    StatisticsCollector* getCollector() const { return collector.get(); }

private:
    base::Ref<StatisticsCollector> collector;
};

class DefaultStatisticsCollector : public StatisticsCollector {
public:
    // Appends the registration; ids are not checked.
    void registerStatistic(const StatisticsRegistration& registration) override;
    // Erases the provider's registrations, keeping the others in order.
    void unregisterProvider(StatisticsProvider* provider) override;

    // The registrations in the order they were made.
    const std::vector<StatisticsRegistration>& getRegistrations() const { return registrations; }

private:
    std::vector<StatisticsRegistration> registrations;
};

#endif
