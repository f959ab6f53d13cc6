/*
 * Prepares a compiled process for use, and walks or prints it. prepare first clears each set
 * location's channel summaries. Then, for every edge, it links the edge to this process and files
 * it in the outgoing list of its source and the incoming list of its destination. It also records
 * the edge's non-broadcast channel codes as send or receive bits on the source, and lists urgent
 * edges on the source. Last, a depth-first search from the initial location flags loop entries; it
 * reads the outgoing lists, so it must come after the edge loop. accept and print dereference
 * every location slot, so every slot must be set by then.
 */
#include "states/process.h"

#include <cassert>
#include <cstdlib>

#include "states/edge.h"
#include "states/location.h"
#include "states/registries.h"

// One empty outgoing and incoming list per location number, and one null location slot each, which
// setLocation fills.
Process::Process(uint32_t locationCount, const std::string& name)
    : outgoing(locationCount), incoming(locationCount), locations(locationCount, nullptr),
      name(name)
{}

Process::~Process() = default;

void Process::setEdges(const std::vector<EdgeRef>& newEdges) { edges = newEdges; }

void Process::addOutgoing(int32_t number, EdgeRef edge)
{
    outgoing[number].push_back(std::move(edge));
}

void Process::addIncoming(int32_t number, EdgeRef edge)
{
    incoming[number].push_back(std::move(edge));
}

void Process::prepare()
{
    for (Location* location : locations) {
        if (location != nullptr) {
            location->resetChannelSets();
        }
    }
    for (const EdgeRef& edge : edges) {
        edge->setProcess(this);
        Location* source = edge->getSource();
        addOutgoing(source->number, edge);
        addIncoming(edge->getDestination()->number, edge);

        bool anyBroadcast = false;
        bool anyUrgent = false;
        // A negative code is a receive and a positive one a send, and |code| - 1 is the channel's
        // bit: code -3 receives on bit 2 and code 3 sends on it.
        for (int32_t code : edge->channels) {  // ascending: receiving codes first
            const uint32_t bit = static_cast<uint32_t>(std::abs(code)) - 1;
            assert(code != 0 && bit < ChannelInfo::channels.size());
            const ChannelInfo::Entry& channel = ChannelInfo::channels[bit];
            anyBroadcast = anyBroadcast || channel.broadcast;
            anyUrgent = anyUrgent || channel.urgent;
            // A broadcast channel still counts toward anyBroadcast and anyUrgent, but sets no bit
            // in the source's summaries.
            if (channel.broadcast) {
                continue;
            }
            if (code < 0) {
                if (channel.urgent) {
                    source->urgentChannels.setReceive(bit);
                }
                source->channels.setReceive(bit);
            } else {
                if (channel.urgent) {
                    source->urgentChannels.setSend(bit);
                }
                source->channels.setSend(bit);
            }
        }
        // Only edges with at least one urgent channel go into a list.
        if (!anyUrgent) {
            continue;
        }
        // An urgent edge without broadcast goes to urgentEdges. One with a broadcast channel is
        // listed only when its smallest code is positive, that is, when it has no receiving code.
        if (!anyBroadcast) {
            source->urgentEdges.push_back(edge);
        } else if (!edge->channels.empty() && *edge->channels.begin() > 0) {
            source->urgentBroadcastEdges.push_back(edge);
        }
    }
    // Without an initial location no loop entry is marked.
    if (initial != nullptr) {
        std::vector<uint32_t> marks(locations.size(), 0);
        markLoopEntries(initial->number, marks);
    }
}

void Process::markLoopEntries(int32_t v, std::vector<uint32_t>& marks)
{
    // The search keeps its path on an explicit stack rather than the call
    // stack: a model's process can have tens of thousands of locations in a
    // chain. Each frame is a location and the position of the next outgoing
    // edge to follow; the visiting order is that of the recursive search.
    struct Frame {
        int32_t location;
        size_t next;
    };
    std::vector<Frame> path;
    marks[v] = 1;
    path.push_back(Frame{v, 0});
    while (!path.empty()) {
        Frame& top = path.back();
        const std::vector<EdgeRef>& out = outgoing[top.location];
        // Once all of a location's edges have been followed it is finished (mark 2) and leaves the
        // path.
        if (top.next == out.size()) {
            marks[top.location] = 2;
            path.pop_back();
            continue;
        }
        Location* destination = out[top.next++]->getDestination();
        const int32_t w = destination->number;
        // An unseen destination joins the path. A destination on the path closes a cycle and is
        // flagged, and a finished one is passed over. With edges 0→1 and 1→0, the search from 0
        // visits 1, and edge 1→0 finds mark 1, so location 0 is flagged.
        if (marks[w] == 0) {
            marks[w] = 1;
            path.push_back(Frame{w, 0});  // top is not used after this
        } else if (marks[w] == 1) {
            destination->loopEntry = true;
        }
    }
}

void Process::accept(ModelVisitor& visitor)
{
    for (Location* location : locations) {
        location->accept(visitor);
    }
    for (const EdgeRef& edge : edges) {
        edge->accept(visitor);
    }
    visitor.visitProcess(*this);
}

void Process::print(std::ostream& out) const
{
    out << "Process: " << name << "\n";
    out << "  Process with " << locations.size() << " states.\n";
    out << "States:\n";
    for (const Location* location : locations) {
        // Loop-entry locations print with their names between plus signs.
        if (location->loopEntry) {
            out << "  +" << location->getName() << "+ ";
        } else {
            out << "  " << location->getName() << " ";
        }
        location->print(out);
    }
    out << "\n";
    out << "Edges: \n";
    for (const EdgeRef& edge : edges) {
        out << "  ";
        edge->printTransition(out, 0);
        out << "\n";
    }
    out << "\n";
}
