/*
 * Looks up stage factories by name text and calls them; the other methods enter, copy, erase or
 * test entries.
 */
#include "pipeline/filterconfiguration.h"

#include <cassert>

pipeline::Connectable* FilterConfiguration::create(const char* name) const
{
    assert(name != nullptr);
    auto entry = factories.find(name);
    if (entry == factories.end() || entry->second == nullptr) return nullptr;
    return entry->second();
}

void FilterConfiguration::setFactory(const char* name, Factory factory)
{
    assert(name != nullptr);
    factories[name] = factory;
}

void FilterConfiguration::alias(const char* name, const char* source)
{
    assert(name != nullptr && source != nullptr);
    // The name is entered before the source; this reference stays valid when indexing the source
    // inserts, since std::map insertion moves no entries.
    Factory& target = factories[name];
    target = factories[source];
}

void FilterConfiguration::remove(const char* name) { factories.erase(name); }

bool FilterConfiguration::contains(const char* name) const { return factories.count(name) != 0; }
