// The first stage of every successor chain: the discretely enabled
// transitions of a state.
//
// TransitionFilter receives a search state and hands on one successor pair
// per enabled transition, all with the same (unchanged) state and with its
// edge buffer as the edge array, then the pair of the state and the empty
// edge array. Only the discrete guards are tested; clock guards, updates,
// invariants, delays and priorities are the business of the stages behind.
//
// Order of the transitions:
//   1. internal edges, by process index, each process in the order of its
//      current location's edge list;
//   2. synchronisations, channel by channel in ascending number. A binary
//      channel gives every (sender, receiver) pair of different processes,
//      sender-major; a broadcast channel gives, per sender, every choice of
//      one enabled receiving edge in each other process that has one, the
//      lowest such process varying fastest.
// In a state with a committed location, an internal edge counts only from a
// committed location, a binary pair only when one side is committed, and a
// broadcast only when the sender or one receiving process is committed.
//
// The receiving edges of a broadcast multiply: a sender whose receivers give
// more than kMaxBroadcastCombinations choices in a state refuses that state
// with LimitExceeded at the sender's synchronisation, before any of its
// transitions is handed on (n receivers with two edges each give 2^n).
//
// Synchronising edges are collected into per-channel buckets, sized once by
// initialise from the channel maps of the edges (a process contributes, per
// channel, the most edges one of its locations has), so receive allocates
// nothing. A disabled edge is removed from its bucket by moving the bucket's
// last edge into its place, which fixes the order of the survivors.
//
// The edge buffer is rewritten for every transition: a stage that keeps an
// edge array beyond its receive interns it.
#ifndef KELVOR_EXPLORATION_TRANSITIONFILTER_H
#define KELVOR_EXPLORATION_TRANSITIONFILTER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/object.h"
#include "exploration/successor.h"
#include "states/system.h"

class TransitionFilter : public pipeline::AbstractFilter<SymbolicState, SuccessorPair> {
public:
    static constexpr uint64_t kMaxBroadcastCombinations = 65536;

    TransitionFilter() = default;
    ~TransitionFilter() override = default;

    // SYSTEM: holds the system (the one held before is released).
    void setProperty(const char* key, void* value) override;
    // Sizes the buckets and buffers for the held system and the channels
    // now registered; may run again after SYSTEM changed.
    void initialise() override;
    // Hands on every transition of the state, then the end mark; answers
    // the downstream answer to the end mark. When anything throws before the
    // end mark was handed on, the state goes back to its pool.
    bool receive(SymbolicState* state) override;

    // Asked once per outgoing edge with its synchronisation value; an edge
    // answered false is left out. Always true here.
    virtual bool acceptSync(int32_t sync);

    // The largest number of receiving edges one location has on one channel.
    uint32_t getMaxReceivers() const { return maxReceivers; }
    // The capacity of the sender and the receiver bucket of channel c.
    uint32_t senderCapacity(uint32_t c) const;
    uint32_t receiverCapacity(uint32_t c) const;
    // Entries of the edge buffer.
    size_t edgeBufferSize() const { return edgeBuffer.size(); }

private:
    void enumerate(SymbolicState* state);
    // MaskChannels: whether the senders are marked in the channel mask.
    template <bool MaskChannels>
    void collect(SymbolicState* state, bool committed);
    // The transitions of channel c, which has a sender in the state.
    void synchronise(SymbolicState* state, bool committed, uint32_t c);
    // Removes the disabled edges of a bucket in place; answers its new end.
    size_t removeDisabled(SymbolicState* state, size_t begin, size_t end);
    void binary(SymbolicState* state, bool committed, size_t sendFirst, size_t sendLast,
                size_t receiveFirst, size_t receiveLast);
    void broadcast(SymbolicState* state, bool committed, size_t sendFirst, size_t sendLast,
                   size_t receiveFirst, size_t receiveLast);
    void handOn(SymbolicState* state);
    static int32_t syncValue(const Edge* edge, SymbolicState* state);

    base::Ref<System> system;
    uint32_t processCount = 0;
    uint32_t channelCount = 0;
    uint32_t maxReceivers = 0;
    // All buckets: the sender buckets of channels 1..n, then the receiver
    // buckets; entry c - 1 of the four position arrays belongs to channel c.
    std::vector<const Edge*> bucketPool;
    std::vector<size_t> sendBegin;
    std::vector<size_t> sendEnd;
    std::vector<size_t> receiveBegin;
    std::vector<size_t> receiveEnd;
    // With more than kPlainChannelLoop channels, bit c - 1 of the mask is
    // set when channel c has a sender in the state being enumerated (clear
    // between states), and only those channels are visited; fewer are
    // visited one by one.
    static constexpr uint32_t kPlainChannelLoop = 16;
    bool maskChannels = false;
    std::vector<uint64_t> sendMask;
    std::vector<const Edge*> edgeBuffer;
    // Scratch of a broadcast: a row of receiving edges per process, its fill,
    // the processes with a non-empty row and the current choice of each.
    std::vector<const Edge*> rows;
    std::vector<uint32_t> rowCount;
    std::vector<uint32_t> receivingProcesses;
    std::vector<uint32_t> choice;
};

TransitionFilter* createTransitionFilter();

#endif
