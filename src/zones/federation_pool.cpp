// The record pools of the federations: headers and list nodes come from
// chunks of 200 and 600 records that are kept for the life of the process;
// freed records go back to their pool's free list. The pools are released at
// exit, before the zone memory, so that leak checkers see a clean exit.
#include "zones/federation.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// A chunk is one heap block: a link to the previous chunk, then the records.
template <typename Record>
struct Pool {
    std::size_t chunkRecords;
    void* chunks;  // newest chunk
    Record* freeList;
};

Pool<Federation> headerPool{200, nullptr, nullptr};
Pool<ZoneNode> nodePool{600, nullptr, nullptr};

void* newChunk(void* previous, std::size_t recordBytes, std::size_t records)
{
    // The link word is padded to the records' alignment.
    void* chunk = ::operator new(sizeof(std::max_align_t) + recordBytes * records);
    *static_cast<void**>(chunk) = previous;
    return chunk;
}

template <typename Record>
Record* chunkRecords(void* chunk)
{
    return reinterpret_cast<Record*>(static_cast<char*>(chunk) + sizeof(std::max_align_t));
}

void refillNodes()
{
    nodePool.chunks = newChunk(nodePool.chunks, sizeof(ZoneNode), nodePool.chunkRecords);
    ZoneNode* records = chunkRecords<ZoneNode>(nodePool.chunks);
    for (std::size_t r = 0; r < nodePool.chunkRecords; ++r) {
        ZoneNode* next = r + 1 < nodePool.chunkRecords ? &records[r + 1] : nullptr;
        new (&records[r]) ZoneNode{next, ZoneHandle()};
    }
    nodePool.freeList = records;
}

// A free header links to the next one through its first-node field.
void refillHeaders()
{
    headerPool.chunks = newChunk(headerPool.chunks, sizeof(Federation), headerPool.chunkRecords);
    Federation* records = chunkRecords<Federation>(headerPool.chunks);
    for (std::size_t r = 0; r < headerPool.chunkRecords; ++r) {
        Federation* next = r + 1 < headerPool.chunkRecords ? &records[r + 1] : nullptr;
        records[r] = Federation{0, reinterpret_cast<ZoneNode*>(next), 0, 0};
    }
    headerPool.freeList = records;
}

void deleteChunks(void*& chunks)
{
    while (chunks != nullptr) {
        void* previous = *static_cast<void**>(chunks);
        ::operator delete(chunks);
        chunks = previous;
    }
}

void releaseHeaderPool()
{
    deleteChunks(headerPool.chunks);
    headerPool.freeList = nullptr;
}

void releaseNodePool()
{
    deleteChunks(nodePool.chunks);
    nodePool.freeList = nullptr;
}

struct FederationPoolsStartup {
    FederationPoolsStartup()
    {
        std::atexit(releaseHeaderPool);
        std::atexit(releaseNodePool);
    }
};

// After the zone memory (priority 200): the pools are then released first.
__attribute__((init_priority(201))) FederationPoolsStartup federationPoolsStartup;

}  // namespace

ZoneNode* Federation::allocateNode(ZoneNode* next)
{
    if (nodePool.freeList == nullptr) refillNodes();
    ZoneNode* node = nodePool.freeList;
    nodePool.freeList = node->next;
    node->next = next;
    return node;
}

Federation* Federation::allocateHeader(uint32_t dim, uint32_t zoneCount, ZoneNode* first)
{
    if (headerPool.freeList == nullptr) refillHeaders();
    Federation* header = headerPool.freeList;
    headerPool.freeList = reinterpret_cast<Federation*>(header->first);
    header->zoneCount = zoneCount;
    header->first = first;
    header->refCount = 1;
    header->dim = dim;
    return header;
}

void Federation::freeList(ZoneNode* list)
{
    while (list != nullptr) {
        ZoneNode* next = list->next;
        list->zone.setEmpty(1);
        list->next = nodePool.freeList;
        nodePool.freeList = list;
        list = next;
    }
}

void Federation::freeHeader(Federation* federation)
{
    freeList(federation->first);
    federation->zoneCount = 0;
    federation->first = reinterpret_cast<ZoneNode*>(headerPool.freeList);
    headerPool.freeList = federation;
}
