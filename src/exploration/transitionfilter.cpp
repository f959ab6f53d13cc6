// Enumeration of the discretely enabled transitions of a state.
#include "exploration/transitionfilter.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <string>

#include "states/edge.h"
#include "states/errors.h"
#include "states/location.h"
#include "states/process.h"
#include "states/registries.h"
#include "states/symbolic_state.h"

// Only the SYSTEM key is acted on. It is matched by pointer identity with the SYSTEM constant, not
// by its text, and any other key is ignored. The value is taken as a System and handed to the held
// reference.
void TransitionFilter::setProperty(const char* key, void* value)
{
    if (key == SYSTEM) {
        system.reset(static_cast<System*>(value));
    }
}

// Sizes every buffer from the held system, so SYSTEM must be set first (asserted), and receive may
// run only after this. Per channel, a process adds the largest number of edges that any one of its
// locations has on that channel, since a process sits in one location per state. Example: a
// process with locations of 2 and 3 senders on channel 1, beside one with 1, gives sender capacity
// 3 + 1 = 4.
void TransitionFilter::initialise()
{
    assert(system);
    processCount = system->getProcessCount();
    channelCount = static_cast<uint32_t>(ChannelInfo::channels.size());
    maxReceivers = 0;

    // These arrays are indexed by channel number, so entry 0 stays unused and each is channelCount
    // + 1 long.
    std::vector<uint32_t> sendCap(channelCount + 1, 0);
    std::vector<uint32_t> recvCap(channelCount + 1, 0);
    std::vector<uint32_t> pSend(channelCount + 1);
    std::vector<uint32_t> pRecv(channelCount + 1);
    std::vector<uint32_t> lSend(channelCount + 1);
    std::vector<uint32_t> lRecv(channelCount + 1);
    for (uint32_t p = 0; p < processCount; ++p) {
        const Process* process = system->getProcess(p);
        std::fill(pSend.begin(), pSend.end(), 0);
        std::fill(pRecv.begin(), pRecv.end(), 0);
        for (const auto& edges : process->outgoing) {
            std::fill(lSend.begin(), lSend.end(), 0);
            std::fill(lRecv.begin(), lRecv.end(), 0);
            for (const EdgeRef& edge : edges) {
                for (int32_t code : edge->channels) {
                    // The sign of a code is its direction: positive sends, negative receives. A
                    // code of 0, or one beyond the registered channels, takes no bucket room.
                    uint32_t c = static_cast<uint32_t>(std::abs(code));
                    if (c == 0 || c > channelCount) {
                        continue;
                    }
                    ++(code > 0 ? lSend : lRecv)[c];
                }
            }
            uint32_t locationReceivers = 0;
            for (uint32_t c = 1; c <= channelCount; ++c) {
                pSend[c] = std::max(pSend[c], lSend[c]);
                pRecv[c] = std::max(pRecv[c], lRecv[c]);
                // pRecv[c] is already the maximum over this process's locations. So maxReceivers
                // ends as the largest receiving-edge count that any single location has on one
                // channel, which is the row width broadcast needs.
                locationReceivers = std::max(locationReceivers, pRecv[c]);
            }
            maxReceivers = std::max(maxReceivers, locationReceivers);
        }
        for (uint32_t c = 1; c <= channelCount; ++c) {
            sendCap[c] += pSend[c];
            recvCap[c] += pRecv[c];
        }
    }

    // Bucket of channel c (entry c - 1) begins after the capacities of the
    // channels below it; the receiver buckets follow all sender buckets.
    sendBegin.assign(channelCount, 0);
    receiveBegin.assign(channelCount, 0);
    size_t position = 0;
    // Example: sender capacities {2, 1} and receiver capacities {3, 0} give sendBegin {0, 2},
    // receiveBegin {3, 6} and a pool of 6 entries.
    for (uint32_t c = 1; c <= channelCount; ++c) {
        sendBegin[c - 1] = position;
        position += sendCap[c];
    }
    for (uint32_t c = 1; c <= channelCount; ++c) {
        receiveBegin[c - 1] = position;
        position += recvCap[c];
    }
    bucketPool.assign(position, nullptr);
    // Every bucket starts empty, and enumerate resets the ends to the begins for each state.
    sendEnd = sendBegin;
    receiveEnd = receiveBegin;
    maskChannels = channelCount > kPlainChannelLoop;
    // One bit per channel, rounded up to whole 64-bit words: 100 channels take 2 words.
    sendMask.assign(maskChannels ? (channelCount + 63) / 64 : 0, 0);
    // Slot 0 holds the sender or internal edge, the next slots the receivers, then a null. A
    // broadcast may fill one slot per other process plus the null, and a binary pair needs three
    // slots.
    edgeBuffer.assign(std::max<size_t>(3, processCount + 1), nullptr);

    // One row of maxReceivers edges per process, laid out row after row.
    rows.assign(static_cast<size_t>(processCount) * maxReceivers, nullptr);
    rowCount.assign(processCount, 0);
    receivingProcesses.assign(processCount, 0);
    choice.assign(processCount, 0);
}

// A sender bucket's capacity is the distance to the next bucket's start, and the last sender
// bucket ends where the first receiver bucket begins. c runs from 1 to channelCount.
uint32_t TransitionFilter::senderCapacity(uint32_t c) const
{
    size_t next = c < channelCount ? sendBegin[c] : receiveBegin.empty() ? 0 : receiveBegin[0];
    return static_cast<uint32_t>(next - sendBegin[c - 1]);
}

uint32_t TransitionFilter::receiverCapacity(uint32_t c) const
{
    // The last receiver bucket ends at the end of the pool.
    size_t next = c < channelCount ? receiveBegin[c] : bucketPool.size();
    return static_cast<uint32_t>(next - receiveBegin[c - 1]);
}

// Keeps every edge. An overriding class can drop edges by their synchronisation value before they
// are bucketed or handed on.
bool TransitionFilter::acceptSync(int32_t) { return true; }

int32_t TransitionFilter::syncValue(const Edge* edge, SymbolicState* state)
{
    return edge->syncValue(state);
}

// The pair sees the buffer as it stands at the call. The code keeps a null entry right after the
// last edge, and a null first entry is the end mark's empty array.
void TransitionFilter::handOn(SymbolicState* state)
{
    SuccessorPair pair(state, ConstEdgeArray(edgeBuffer.data()));
    sink->receive(&pair);
}

// The downstream answers to the individual transitions are not consulted; only the answer to the
// end mark is returned.
bool TransitionFilter::receive(SymbolicState* state)
{
    try {
        enumerate(state);
    } catch (...) {
        // A broadcast may have been left half-grouped.
        std::fill(rowCount.begin(), rowCount.end(), 0);
        std::fill(sendMask.begin(), sendMask.end(), 0);
        // The state is released and the exception rethrown, so no end mark follows a failed
        // enumeration.
        state->release();
        throw;
    }
    edgeBuffer[0] = nullptr;
    SuccessorPair end(state, ConstEdgeArray(edgeBuffer.data()));
    return sink->receive(&end);
}

// A binary channel with no receiving edge is dropped before any sender guard is evaluated. A
// broadcast goes on, because a broadcast sender fires even with no receiver. Receivers are
// filtered only once an enabled sender exists.
inline void TransitionFilter::synchronise(SymbolicState* state, bool committed, uint32_t c)
{
    const bool isBroadcast = ChannelInfo::channels[c - 1].broadcast;
    size_t sendFirst = sendBegin[c - 1];
    size_t receiveFirst = receiveBegin[c - 1];
    if (receiveEnd[c - 1] == receiveFirst && !isBroadcast) {
        return;
    }
    size_t sendLast = removeDisabled(state, sendFirst, sendEnd[c - 1]);
    if (sendLast == sendFirst) {
        return;
    }
    size_t receiveLast = removeDisabled(state, receiveFirst, receiveEnd[c - 1]);
    if (isBroadcast) {
        broadcast(state, committed, sendFirst, sendLast, receiveFirst, receiveLast);
    } else if (receiveLast != receiveFirst) {
        binary(state, committed, sendFirst, sendLast, receiveFirst, receiveLast);
    }
}

// Resetting the ends empties every bucket without clearing the pool. Entries beyond an end are
// stale and never read.
void TransitionFilter::enumerate(SymbolicState* state)
{
    // Slots 1 and 2 are set to null so that an internal edge placed in slot 0 reads as a one-edge
    // array.
    edgeBuffer[1] = nullptr;
    edgeBuffer[2] = nullptr;
    std::copy(receiveBegin.begin(), receiveBegin.end(), receiveEnd.begin());
    std::copy(sendBegin.begin(), sendBegin.end(), sendEnd.begin());
    const bool committed = state->inCommittedLocation();

    if (!maskChannels) {
        collect<false>(state, committed);
        // Channels with an empty sender bucket are skipped. The ascending loop gives the channel
        // order of the synchronisations.
        for (uint32_t c = 1; c <= channelCount; ++c) {
            if (sendEnd[c - 1] != sendBegin[c - 1]) {
                synchronise(state, committed, c);
            }
        }
        return;
    }
    collect<true>(state, committed);
    // The channels with a sender, in ascending order; each word is cleared
    // as it is taken, so the mask is clear again for the next state.
    for (size_t w = 0; w < sendMask.size(); ++w) {
        uint64_t bits = sendMask[w];
        sendMask[w] = 0;
        while (bits != 0) {
            // Bit b of word w is channel w*64 + b + 1, so bit 3 of word 1 is channel 68. Clearing
            // the lowest set bit next means each channel is visited once.
            const uint32_t c =
                static_cast<uint32_t>(w * 64) + static_cast<uint32_t>(__builtin_ctzll(bits)) + 1;
            bits &= bits - 1;
            synchronise(state, committed, c);
        }
    }
}

// Internal edges (value 0) are tested and handed on at once, which puts them before every
// synchronisation; in a committed state they count only from a committed location. Synchronising
// edges are only bucketed here, untested. The writes stay inside a bucket as long as syncValue
// answers one of the codes in the edge's channels list, which is what initialise counted.
template <bool MaskChannels>
void TransitionFilter::collect(SymbolicState* state, bool committed)
{
    for (uint32_t i = 0; i < processCount; ++i) {
        const Location* location = state->location(i);
        const auto& edges = system->getProcess(i)->outgoing[location->number];
        for (const EdgeRef& ref : edges) {
            const Edge* edge = ref.get();
            int32_t v = syncValue(edge, state);
            if (!acceptSync(v)) {
                continue;
            }
            if (v < 0) {
                // A negative value -c files the edge under receiver bucket c.
                bucketPool[receiveEnd[-v - 1]++] = edge;
            } else if (v > 0) {
                bucketPool[sendEnd[v - 1]++] = edge;
                if (MaskChannels) {
                    sendMask[static_cast<uint32_t>(v - 1) / 64] |= uint64_t(1) << ((v - 1) % 64);
                }
            } else if ((!committed || location->isCommitted()) && edge->isEnabled(state)) {
                edgeBuffer[0] = edge;
                handOn(state);
            }
        }
    }
}

// A disabled edge is overwritten by the bucket's last edge, which is tested next in its place
// because q does not advance. For example, [a, b, c] with only a disabled becomes [c, b]. An
// all-disabled bucket returns begin.
size_t TransitionFilter::removeDisabled(SymbolicState* state, size_t begin, size_t end)
{
    size_t q = begin;
    while (q < end) {
        if (bucketPool[q]->isEnabled(state)) {
            ++q;
        } else {
            bucketPool[q] = bucketPool[--end];
        }
    }
    return end;
}

namespace {

uint32_t processOf(const Edge* edge)
{
    return static_cast<uint32_t>(edge->getProcess()->getIndex());
}

// The limit is reported at the sender's synchronisation span.
[[noreturn]] void tooManyCombinations(const Edge* sender)
{
    throw LimitExceeded("Broadcast synchronisation with more than " +
                            std::to_string(TransitionFilter::kMaxBroadcastCombinations) +
                            " combinations of receiving edges",
                        sender->syncSpan.first, sender->syncSpan.second);
}

}  // namespace

// Pairs are sender-major, and a sender and a receiver of the same process never pair. In a
// committed state a pair is kept only when the sender's or the receiver's location is committed.
// The sender's status is looked up once per sender.
void TransitionFilter::binary(SymbolicState* state, bool committed, size_t sendFirst,
                              size_t sendLast, size_t receiveFirst, size_t receiveLast)
{
    for (size_t s = sendFirst; s < sendLast; ++s) {
        const Edge* sender = bucketPool[s];
        uint32_t senderProcess = processOf(sender);
        bool senderCommitted = state->location(senderProcess)->isCommitted();
        for (size_t r = receiveFirst; r < receiveLast; ++r) {
            const Edge* receiver = bucketPool[r];
            uint32_t receiverProcess = processOf(receiver);
            if (receiverProcess == senderProcess) {
                continue;
            }
            if (committed && !senderCommitted && !state->location(receiverProcess)->isCommitted()) {
                continue;
            }
            edgeBuffer[0] = sender;
            edgeBuffer[1] = receiver;
            handOn(state);
        }
    }
}

// For each sender, the enabled receivers are grouped into one row per other process, in bucket
// order, and receivingProcesses lists those processes in ascending order. With no receivers,
// receiving is 0: one transition with the sender alone is handed on, and the odometer stops at
// once.
void TransitionFilter::broadcast(SymbolicState* state, bool committed, size_t sendFirst,
                                 size_t sendLast, size_t receiveFirst, size_t receiveLast)
{
    for (size_t s = sendFirst; s < sendLast; ++s) {
        const Edge* sender = bucketPool[s];
        uint32_t senderProcess = processOf(sender);

        for (size_t r = receiveFirst; r < receiveLast; ++r) {
            const Edge* receiver = bucketPool[r];
            uint32_t p = processOf(receiver);
            if (p != senderProcess) {
                rows[static_cast<size_t>(p) * maxReceivers + rowCount[p]++] = receiver;
            }
        }
        uint32_t receiving = 0;
        // In a committed state the broadcast counts only when the sender or any receiving process
        // is in a committed location.
        bool involved = state->location(senderProcess)->isCommitted();
        for (uint32_t p = 0; p < processCount; ++p) {
            if (rowCount[p] != 0) {
                receivingProcesses[receiving++] = p;
                involved = involved || state->location(p)->isCommitted();
            }
        }

        if (!committed || involved) {
            // The product is checked after each factor, before any transition of this sender is
            // handed on. So it stays below kMaxBroadcastCombinations times maxReceivers.
            uint64_t combinations = 1;
            for (uint32_t k = 0; k < receiving; ++k) {
                combinations *= rowCount[receivingProcesses[k]];
                if (combinations > kMaxBroadcastCombinations) {
                    tooManyCombinations(sender);
                }
            }
            // Every combination of one receiver per receiving process, as an
            // odometer whose lowest process turns fastest.
            edgeBuffer[0] = sender;
            edgeBuffer[receiving + 1] = nullptr;
            std::fill(choice.begin(), choice.begin() + receiving, 0);
            // Example: rows of 2 and 3 edges give 6 transitions, with choices (0,0), (1,0), (0,1),
            // (1,1), (0,2), (1,2). The loop ends when every digit has wrapped back to 0.
            for (;;) {
                for (uint32_t k = 0; k < receiving; ++k) {
                    uint32_t p = receivingProcesses[k];
                    edgeBuffer[k + 1] = rows[static_cast<size_t>(p) * maxReceivers + choice[k]];
                }
                handOn(state);
                uint32_t k = 0;
                while (k < receiving && ++choice[k] == rowCount[receivingProcesses[k]]) {
                    choice[k++] = 0;
                }
                if (k == receiving) {
                    break;
                }
            }
        }
        // Only the rows just used are cleared, which leaves all counts at zero for the next
        // sender. A throw from the limit leaves this clearing to receive's handler.
        for (uint32_t k = 0; k < receiving; ++k) {
            rowCount[receivingProcesses[k]] = 0;
        }
    }
    // A broadcast may leave receivers in slots 1 and 2, and binary pairs of later channels rely on
    // slot 2 being null.
    edgeBuffer[1] = nullptr;
    edgeBuffer[2] = nullptr;
}

// The caller owns the new filter, and SYSTEM and initialise must come before receive.
TransitionFilter* createTransitionFilter() { return new TransitionFilter(); }
