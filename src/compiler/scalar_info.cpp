/*
 * Groups declared clocks, integer variables and processes by scalar-set type and by the scalar
 * element they are declared under. Callers push an element when entering an array element or
 * process instance indexed by a scalar set, and pop it afterwards. While elements are on the
 * stack, each added clock, integer variable and process is recorded under each of them. Integer
 * variables of scalar type are also recorded under their own set.
 */
#include "compiler/scalar_info.h"

#include "states/errors.h"

namespace {

// The scalar-set node below prefix, range, label and reference levels.
ZEVO::type_t scalarNode(const ZEVO::type_t& type) { return type.strip(); }

}  // namespace

// Sets are matched by their stripped node through a linear search, and an unknown type appends a
// new, empty set.
ScalarInfo::ScalarSet& ScalarInfo::findSet(const ZEVO::type_t& type)
{
    ZEVO::type_t node = scalarNode(type);
    for (ScalarSet& set : sets) {
        if (set.type == node) {
            return set;
        }
    }
    sets.emplace_back();
    sets.back().type = node;
    return sets.back();
}

void ScalarInfo::addClock(int32_t clock)
{
    for (auto& [set, element] : current) {
        sets[set].elements[element].clocks.push_back(clock);
    }
}

void ScalarInfo::addMeta(const ZEVO::type_t& type)
{
    if (!type.is(ZEVO::SCALAR) && current.empty()) {
        return;
    }
    throw Bug("ScalarInfo::addMeta() not implemented");
}

void ScalarInfo::addProcess(int32_t process)
{
    for (auto& [set, element] : current) {
        sets[set].elements[element].processes.push_back(process);
    }
}

void ScalarInfo::addVariable(const ZEVO::type_t& type, int32_t index)
{
    if (type.is(ZEVO::SCALAR)) {
        findSet(type).variables.push_back(index);
    }
    for (auto& [set, element] : current) {
        sets[set].elements[element].variables.push_back(index);
    }
}

void ScalarInfo::pushElement(const ZEVO::type_t& type, int32_t value)
{
    ScalarSet& set = findSet(type);
    // The stack holds positions, not references: appending a later set or element could move the
    // vectors and leave references dangling.
    size_t setPosition = static_cast<size_t>(&set - sets.data());
    size_t elementPosition = 0;
    // An element with the same value is reused, so entering it again adds to the same lists.
    while (elementPosition < set.elements.size() && set.elements[elementPosition].value != value) {
        ++elementPosition;
    }
    if (elementPosition == set.elements.size()) {
        set.elements.emplace_back();
        set.elements.back().value = value;
    }
    current.emplace_back(setPosition, elementPosition);
}

void ScalarInfo::popElement()
{
    if (!current.empty()) {
        current.pop_back();
    }
}
