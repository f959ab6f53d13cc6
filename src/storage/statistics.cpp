/*
 * Binds statistics providers to collectors and keeps the default collector's list of
 * registrations; a provider unregisters from the collector it holds before replacing it and when
 * it is destroyed.
 */
#include "storage/statistics.h"

#include <algorithm>

AbstractStatisticsProvider::~AbstractStatisticsProvider()
{
    if (collector) collector->unregisterProvider(this);
}

void AbstractStatisticsProvider::setCollector(StatisticsCollector* replacement)
{
    if (collector) collector->unregisterProvider(this);
    collector.reset(replacement);
}

void DefaultStatisticsCollector::registerStatistic(const StatisticsRegistration& registration)
{
    registrations.push_back(registration);
}

void DefaultStatisticsCollector::unregisterProvider(StatisticsProvider* provider)
{
    // Erase-remove drops every registration of the provider in one pass and keeps the rest in
    // their order.
    registrations.erase(std::remove_if(registrations.begin(), registrations.end(),
                                       [provider](const StatisticsRegistration& r) {
                                           return r.provider == provider;
                                       }),
                        registrations.end());
}
