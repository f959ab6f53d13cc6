// Processes of the compiled network.
//
// A Process holds the addresses of its locations by number (the locations
// themselves live in the system's location table), its initial location, its
// edges, the outgoing and incoming edges of every location in edge-vector
// order, its index in the system (-1 until the system adds it), its name, its
// template's name, its parameter bindings and its priority. The compiler
// fills it; the system prepares it exactly once (prepare), which links every
// edge to the process and its locations, builds the locations' channel
// summaries and urgent edge lists, and marks the loop-entry locations.
#ifndef KELVOR_STATES_PROCESS_H
#define KELVOR_STATES_PROCESS_H

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/object.h"
#include "states/visitors.h"

class Edge;
class Location;

using EdgeRef = base::Ref<Edge>;

class Process : public base::Object, public ModelElement {
public:
    Process(uint32_t locationCount, const std::string& name);
    ~Process() override;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    void setLocation(int32_t number, Location* location) { locations[number] = location; }
    Location* getLocation(int32_t number) const { return locations[number]; }
    uint32_t getLocationCount() const { return static_cast<uint32_t>(locations.size()); }

    void setEdges(const std::vector<EdgeRef>& newEdges);
    const std::vector<EdgeRef>& getEdges() const { return edges; }
    void addOutgoing(int32_t number, EdgeRef edge);
    void addIncoming(int32_t number, EdgeRef edge);

    int32_t getIndex() const { return index; }
    void setIndex(int32_t newIndex) { index = newIndex; }
    const std::string& getName() const { return name; }

    // Links edges and locations; runs once, after the whole network is built.
    void prepare();
    // Depth-first search over the outgoing edges from location number v:
    // marks[w] is 0 (unseen), 1 (on the current path) or 2 (done); an edge
    // into a location on the current path sets its loop-entry flag.
    void markLoopEntries(int32_t v, std::vector<uint32_t>& marks);

    // Locations in number order, edges in edge-vector order, then the process.
    void accept(ModelVisitor& visitor) override;
    // Diagnostic dump of the locations and edges.
    void print(std::ostream& out) const;

    Location* initial = nullptr;
    std::vector<std::vector<EdgeRef>> outgoing;  // per location number
    std::vector<std::vector<EdgeRef>> incoming;  // per location number
    std::string templateName;
    std::vector<std::pair<std::string, std::string>> parameters;  // name, argument text
    int32_t priority = 0;

private:
    std::vector<Location*> locations;
    std::vector<EdgeRef> edges;
    int32_t index = -1;
    std::string name;
};

#endif
