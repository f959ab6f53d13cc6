/*
 * Builds Location objects and the system's LocationTable. Each location classifies its invariant
 * once, when it is set, so that checks can skip it or take a shortcut. Its channel summaries are
 * sized to the channels registered at the time they are reset. The table appends locations into
 * storage reserved up front and counts the committed and urgent ones, so state tests can skip the
 * locations when there are none.
 */
#include "states/location.h"

#include <typeinfo>

#include "states/edge.h"
#include "states/errors.h"
#include "states/expressions.h"
#include "states/formulas.h"
#include "states/registries.h"

Location::Location(int32_t index, int32_t process, int32_t number, const std::string& name,
                   bool committed, bool urgent)
    : index(index), number(number), process(process), committed(committed), urgent(urgent),
      name(name)
{}

Location::Location(const Location& other) = default;
Location& Location::operator=(const Location& other) = default;
Location::~Location() = default;

void Location::setInvariant(TCTLExpressionRef formula, const std::string& text)
{
    invariant = std::move(formula);
    invariantText = text;
    // An invariant that holds trivially is Trivial whatever its dynamic type; only an exact
    // ClockExpr, not a subclass, gets the Clocks form.
    if (holdsTrivially(invariant.get())) {
        invariantForm = InvariantForm::Trivial;
    } else if (typeid(*invariant) == typeid(ClockExpr)) {
        invariantForm = InvariantForm::Clocks;
    } else {
        invariantForm = InvariantForm::General;
    }
}

void Location::setCostRate(base::Ref<Expression> rate) { costRate = std::move(rate); }

void Location::resetChannelSets()
{
    const uint32_t count = static_cast<uint32_t>(ChannelInfo::channels.size());
    channels = ChannelSet(count);
    urgentChannels = ChannelSet(count);
}

void Location::accept(ModelVisitor& visitor) { visitor.visitLocation(*this); }

void Location::print(std::ostream& out) const { out << "{ " << invariantText << "}" << std::endl; }

LocationTable::LocationTable(uint32_t capacity) : limit(capacity)
{
    if (capacity > maxLocations) {
        throw RuntimeError("Cannot handle systems with more than 65535 locations");
    }
    locations.reserve(capacity);
}

Location* LocationTable::add(int32_t process, int32_t number, const std::string& name,
                             bool committed, bool urgent)
{
    // Refusing past the limit keeps the vector within its reservation, so emplace_back never
    // reallocates and every address returned earlier stays valid.
    if (locations.size() >= limit) {
        return nullptr;
    }
    locations.emplace_back(static_cast<int32_t>(locations.size()), process, number, name, committed,
                           urgent);
    committedCount += committed ? 1 : 0;
    urgentOrCommittedCount += committed || urgent ? 1 : 0;
    return &locations.back();
}

void LocationTable::clear()
{
    locations.clear();
    committedCount = 0;
    urgentOrCommittedCount = 0;
}
