// Locations of the compiled processes and the system's location table.
//
// A Location is one location of one process: its place in the system's
// location table (index), its number within its template (number, also its
// place in its process's location vector and the number the client's state
// text carries), the index of its process, its committed, urgent and
// loop-entry flags, its name, its invariant (a formula that constrains a
// state's zone and tells whether the state satisfies it), its cost rate, and a
// summary of the synchronisations of its outgoing edges that the urgency test
// of states reads without walking the edges. The summaries are filled once by
// Process::prepare.
//
// The LocationTable holds every location of a system by value. Its capacity
// is fixed when it is made and it never moves a location, so processes, edges
// and states refer to locations by address for the life of the system.
#ifndef KELVOR_STATES_LOCATION_H
#define KELVOR_STATES_LOCATION_H

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "base/object.h"
#include "states/formula.h"
#include "states/visitors.h"

class Edge;
class Expression;

// A set of channels in two halves of (n + 31) / 32 words for n channels:
// channel number c is bit (c - 1) % 32 of word (c - 1) / 32. A bit in
// receives means some outgoing edge can receive on the channel, a bit in
// sends that some outgoing edge can send on it.
class ChannelSet {
public:
    ChannelSet() = default;
    explicit ChannelSet(uint32_t channelCount)
        : receives((channelCount + 31) / 32, 0), sends((channelCount + 31) / 32, 0)
    {}

    // The argument is the bit index c - 1 of channel c.
    void setReceive(uint32_t bit)
    {
        receives[bit / 32] |= 1u << (bit % 32);
        receiveFold |= uint64_t(1) << (bit % 64);
    }
    void setSend(uint32_t bit)
    {
        sends[bit / 32] |= 1u << (bit % 32);
        sendFold |= uint64_t(1) << (bit % 64);
    }
    void clearReceive(uint32_t bit) { receives[bit / 32] &= ~(1u << (bit % 32)); }
    void clearSend(uint32_t bit) { sends[bit / 32] &= ~(1u << (bit % 32)); }

    // True when some channel is received here and sent by other, or sent
    // here and received by other. other has the same size. (Inline: the
    // urgency test of every successor asks it.)
    bool canSynchronise(const ChannelSet& other) const
    {
        for (size_t k = 0; k < receives.size(); ++k) {
            if ((receives[k] & other.sends[k]) != 0) {
                return true;
            }
        }
        for (size_t k = 0; k < sends.size(); ++k) {
            if ((sends[k] & other.receives[k]) != 0) {
                return true;
            }
        }
        return false;
    }
    // True when any bit of either half is set.
    bool any() const
    {
        for (uint32_t word : receives) {
            if (word != 0) {
                return true;
            }
        }
        for (uint32_t word : sends) {
            if (word != 0) {
                return true;
            }
        }
        return false;
    }

    // Whether the folds rule out a channel received here and sent by
    // other, and one sent here and received by other: then canSynchronise
    // is false.
    bool foldsExclude(const ChannelSet& other) const
    {
        return ((receiveFold & other.sendFold) | (sendFold & other.receiveFold)) == 0;
    }

    std::vector<uint32_t> receives;
    std::vector<uint32_t> sends;
    // The halves folded onto 64 bits: bit b is set once a channel with bit
    // index b modulo 64 was set in the half. Clearing a channel leaves its
    // fold bit, so a fold covers its half: a bit clear in a fold is clear
    // for every channel it stands for.
    uint64_t receiveFold = 0;
    uint64_t sendFold = 0;
};

class Location : public ModelElement {
public:
    // What checking the invariant takes, decided when it is set: nothing (no
    // invariant, or a non-zero constant), a clock conjunction (ClockExpr,
    // whose constraints may be fixed), or evaluating the formula.
    enum class InvariantForm : uint8_t { Trivial, Clocks, General };

    Location(int32_t index, int32_t process, int32_t number, const std::string& name,
             bool committed, bool urgent);
    // Copies share the counted invariant, cost rate and edges.
    Location(const Location& other);
    Location& operator=(const Location& other);
    ~Location() override;

    const std::string& getName() const { return name; }
    bool isCommitted() const { return committed; }
    bool isUrgent() const { return urgent; }
    // Null when the location has none.
    TCTLExpression* getInvariant() const { return invariant.get(); }
    InvariantForm getInvariantForm() const { return invariantForm; }

    // Replaces the invariant and its text.
    void setInvariant(TCTLExpressionRef formula, const std::string& text);
    void setCostRate(base::Ref<Expression> rate);
    // Both channel sets sized for the channels now registered, all clear.
    void resetChannelSets();

    void accept(ModelVisitor& visitor) override;
    // "{ " invariant text "}" and a line end.
    void print(std::ostream& out) const;

    int32_t index;   // place in the system's location table
    int32_t number;  // number within the template
    bool loopEntry = false;
    ChannelSet channels;                                // binary channels of the outgoing edges
    ChannelSet urgentChannels;                          // the urgent ones among them
    std::vector<base::Ref<Edge>> urgentEdges;           // sync on an urgent binary channel
    std::vector<base::Ref<Edge>> urgentBroadcastEdges;  // send on an urgent broadcast channel
    base::Ref<Expression> costRate;
    std::string invariantText;
    int32_t process;  // index of the owning process

private:
    bool committed;
    bool urgent;
    std::string name;
    TCTLExpressionRef invariant;
    InvariantForm invariantForm = InvariantForm::Trivial;
};

class LocationTable {
public:
    // The most locations of one system.
    static constexpr uint32_t maxLocations = 65535;

    // Room for exactly capacity locations; from 65536 on a RuntimeError
    // "Cannot handle systems with more than 65535 locations".
    explicit LocationTable(uint32_t capacity);

    // A new location whose index is the current count, or null (and nothing
    // added) when the table is full. The address stays valid.
    Location* add(int32_t process, int32_t number, const std::string& name, bool committed,
                  bool urgent);

    uint32_t size() const { return static_cast<uint32_t>(locations.size()); }
    uint32_t capacity() const { return limit; }
    // Whether some location was added committed, or urgent or committed:
    // without any, the state tests for them need not look at the locations.
    bool anyCommitted() const { return committedCount != 0; }
    bool anyUrgentOrCommitted() const { return urgentOrCommittedCount != 0; }
    Location& operator[](uint32_t i) { return locations[i]; }
    const Location& operator[](uint32_t i) const { return locations[i]; }
    // Destroys the locations in table order.
    void clear();

private:
    std::vector<Location> locations;  // reserved to the capacity: never reallocated
    uint32_t limit;
    uint32_t committedCount = 0;
    uint32_t urgentOrCommittedCount = 0;
};

#endif
