// Discrete-part stores: vectors of 32-bit values interned once each.
//
// A store keeps every distinct vector once and names it by a one-word
// storage::Handle (storage/handles.h); equal vectors get equal handles, and
// the handle 0 stands for the empty vector. A state set keeps three handles
// per state (location words, integer variables, meta variables), so what a
// stored vector costs here is what a distinct state costs beyond its entry.
//
// Every operation has two flavours. The unsigned flavour reads values as
// non-negative numbers and may keep a vector as differences (delta coding);
// the signed flavour reads packed fields as two's complement. A handle must
// be read back with the flavour that made it.
//
// CopyIntStorage ("Copy integers") keeps each vector as a record of
// n + 2 words: {next record of the chain, header, values...}; the header
// (the word the handle names) holds n in bits 0-14 and the top 16 bits of
// the vector's hash in bits 16-31; from n = 32768 on bit 15 is set and n
// follows the header (n + 3 words).
//
// CompressIntStorage ("Compress integers") tells its handles apart by their
// two low bits:
//   tag 0  a record: {next, header, [n], packed fields...}; header bits 0-2
//          c (fields of 2^c bits), bit 3 long form (n in the next word),
//          bit 4 delta coding (unsigned flavour; no effect when c = 5),
//          bits 5-15 n (at most 2047), bits 16-31 the hash's top 16 bits.
//          Field i lies at bit (i 2^c) mod 32 of data word (i 2^c) / 32.
//   tag 1  uniform: bits 2-30 n; every value 0, or -1 when bit 31 is set.
//   tag 2  inline, plain fields; tag 3 inline, fields 1..n-1 are differences.
//          Bits 2-3 w (fields of 2^w bits), bits 4 to 8 - w the count,
//          field i at bit 9 - w + i 2^w. Count 0 (with w = 3): one value in
//          bits 6-31, unsigned (at most 2^22 - 1) or 26-bit two's complement.
// Most vectors of a search fit into the handle word itself and cost nothing.
//
// The table of both stores: mask + 1 chain heads (65536 at first), a vector
// in bucket hash & mask, new records at the front. When the count passes
// the bucket count (or half of it with halfLoad) the table doubles, up to
// 2^26 buckets; since the bucket bits above bit 15 are hash bits that the
// header keeps, doubling splits each chain by a header bit and hashes
// nothing again. Records come from the caller's DataAllocator and live as
// long as it; handles stay valid across growth. The caller hashes every
// vector (base::hashWords over its words, seed 0); a store hashes nothing.
#ifndef KELVOR_STORAGE_DISCRETESTORAGE_H
#define KELVOR_STORAGE_DISCRETESTORAGE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "base/allocator.h"
#include "base/recent_table.h"
#include "storage/buckettable.h"
#include "storage/handles.h"

namespace storage {

class DiscreteStorage {
public:
    explicit DiscreteStorage(DataAllocator* allocator) : allocator(allocator) {}
    DiscreteStorage(const DiscreteStorage&) = delete;
    DiscreteStorage& operator=(const DiscreteStorage&) = delete;
    virtual ~DiscreteStorage() = default;

    // Writes the handle's values into out (room for length(handle) values)
    // and answers their number.
    virtual uint32_t retrieveUnsigned(uint32_t* out, Handle handle) const = 0;
    // The handle of the stored vector equal to the n values, stored now when
    // absent; hash is the caller's hash of the values.
    virtual Handle internUnsigned(const uint32_t* values, uint32_t n, uint32_t hash) = 0;
    // The n values equal the handle's vector.
    virtual bool equalsUnsigned(const uint32_t* values, uint32_t n, Handle handle) const = 0;
    // Hints that an intern of a vector with this hash follows soon: the
    // store may start loading the hash's chain head, and once the head is
    // loaded, the chain's first record.
    virtual void prefetch(uint32_t hash) const = 0;
    virtual void prefetchFirst(uint32_t hash) const = 0;

    virtual uint32_t retrieveSigned(int32_t* out, Handle handle) const = 0;
    virtual Handle internSigned(const int32_t* values, uint32_t n, uint32_t hash) = 0;
    virtual bool equalsSigned(const int32_t* values, uint32_t n, Handle handle) const = 0;

    // Masked forms (signed flavour): bit i % 32 of mask word i / 32 selects
    // value i; only selected values are stored, compared or restored.
    // Fills the n values: the stored ones in order at the selected
    // positions, 0 elsewhere; answers the stored count.
    uint32_t retrieveMasked(int32_t* out, uint32_t n, Handle handle, const uint32_t* mask);
    Handle internMasked(const int32_t* values, uint32_t n, const uint32_t* mask, uint32_t maskWords,
                        uint32_t hash);
    bool equalsMasked(const int32_t* values, uint32_t n, Handle handle, const uint32_t* mask,
                      uint32_t maskWords);

    // Forgets every stored vector (the records stay in the allocator).
    virtual void clear() = 0;
    // Gives up a handle: records live as long as the allocator, so nothing.
    void release(Handle) {}
    // The number of values of the handle's vector.
    virtual uint32_t length(Handle handle) const = 0;

protected:
    DataAllocator* allocator;  // not owned

private:
    uint32_t gather(const int32_t* values, uint32_t n, const uint32_t* mask, uint32_t maskWords);
    std::vector<int32_t> selected;  // scratch of the masked forms
};

class CopyIntStorage : public DiscreteStorage {
public:
    static constexpr uint32_t kShortLimit = 32767;  // longest vector of a short header
    static constexpr uint32_t kLongHeader = 0x8000;

    CopyIntStorage(DataAllocator* allocator, bool halfLoad);

    uint32_t retrieveUnsigned(uint32_t* out, Handle handle) const override;
    Handle internUnsigned(const uint32_t* values, uint32_t n, uint32_t hash) override;
    bool equalsUnsigned(const uint32_t* values, uint32_t n, Handle handle) const override;
    uint32_t retrieveSigned(int32_t* out, Handle handle) const override;
    Handle internSigned(const int32_t* values, uint32_t n, uint32_t hash) override;
    bool equalsSigned(const int32_t* values, uint32_t n, Handle handle) const override;
    void prefetch(uint32_t hash) const override { table.prefetchHead(hash); }
    void prefetchFirst(uint32_t hash) const override
    {
        const Handle record = first(hash);
        if (record != 0) __builtin_prefetch(handles.toPointer(record) - 1);
    }
    void clear() override;
    uint32_t length(Handle handle) const override;

    uint32_t getCount() const { return table.getCount(); }
    uint32_t getBucketCount() const { return table.getBucketCount(); }
    // Words of record memory taken from the allocator so far.
    uint64_t getRecordWords() const { return recordWords; }
    // The header word of a record handle (tag 0, not 0).
    uint32_t recordHeader(Handle handle) const { return header(handle)[0]; }

protected:
    // The header word of a record handle (tag 0, not 0).
    const uint32_t* header(Handle handle) const { return handles.toPointer(handle); }
    // The chain of a hash.
    Handle first(uint32_t hash) const { return table.head(table.bucketOf(hash)); }
    Handle next(Handle record) const { return handles.toPointer(record)[-1]; }
    // Allocates a record of words words (chain word included) with the
    // header word, links it at the front of the hash's chain (growing the
    // table when due) and answers the header's address; *handle names it.
    uint32_t* newRecord(uint32_t words, uint32_t headerWord, uint32_t hash, Handle* handle);

private:
    Handle intern(const uint32_t* values, uint32_t n, uint32_t hash);
    bool equals(const uint32_t* values, uint32_t n, Handle handle) const;
    HandleSpace handles{2};
    BucketTable table;
    uint64_t recordWords = 0;
};

class CompressIntStorage : public CopyIntStorage {
public:
    // Handle tags (the two low bits).
    static constexpr uint32_t kTagRecord = 0;
    static constexpr uint32_t kTagUniform = 1;
    static constexpr uint32_t kTagInline = 2;
    static constexpr uint32_t kTagDelta = 3;
    // Record header bits.
    static constexpr uint32_t kRecordLong = 8;
    static constexpr uint32_t kRecordDelta = 16;
    static constexpr uint32_t kRecordShortLimit = 2047;
    static constexpr uint32_t kUniformLimit = 536870911;
    static constexpr uint32_t kInlineLimit = 23;

    CompressIntStorage(DataAllocator* allocator, bool halfLoad)
        : CopyIntStorage(allocator, halfLoad)
    {}

    uint32_t retrieveUnsigned(uint32_t* out, Handle handle) const override;
    Handle internUnsigned(const uint32_t* values, uint32_t n, uint32_t hash) override;
    bool equalsUnsigned(const uint32_t* values, uint32_t n, Handle handle) const override;
    uint32_t retrieveSigned(int32_t* out, Handle handle) const override;
    Handle internSigned(const int32_t* values, uint32_t n, uint32_t hash) override;
    bool equalsSigned(const int32_t* values, uint32_t n, Handle handle) const override;
    uint32_t length(Handle handle) const override;
    void clear() override;

private:
    // The recent unsigned vectors (a search's location vectors repeat
    // often): a direct-mapped base::RecentTable of kRecentSlots slots
    // chosen by the top bits of the hash, slot {handle; hash, n, values...}
    // for n up to kRecentValues (a slot of 64 words with its key); 64 KB,
    // made at the first unsigned intern (without the memory, interns go
    // without it). An intern of a vector equal to its slot's answers the
    // slot's handle, which interning would give again; any other replaces
    // the slot. Records are never freed while the store holds them, and
    // clear drops the table with them: the KeptNames policy.
    static constexpr uint32_t kRecentSlots = 256;
    static constexpr uint32_t kRecentValues = 61;
    static constexpr uint32_t kRecentStride = 3 + kRecentValues;  // one word spare
    using RecentVectors = base::RecentTable<Handle, uint32_t, 1, base::KeptNames>;
    Handle internUnsignedFresh(const uint32_t* values, uint32_t n, uint32_t hash);

    // Calls visit(value) for each value of the handle's vector in order,
    // decoded by the flavour; false as soon as visit answers false.
    template <bool isSigned, typename Visit>
    bool forEach(Handle handle, Visit&& visit) const;
    template <bool isSigned, typename Value>
    uint32_t retrieve(Value* out, Handle handle) const;
    template <bool isSigned, typename Value>
    bool equals(const Value* values, uint32_t n, Handle handle) const;
    // The record of n values (as words) with fields of 2^c bits, each value
    // (or difference, when delta) fitting its field.
    Handle internRecord(const uint32_t* values, uint32_t n, uint32_t hash, uint32_t c, bool delta);

    std::vector<uint32_t> packed;  // data words of the vector being interned
    RecentVectors recent;  // the recent unsigned vectors
};

// kind 1: CompressIntStorage; any other kind: CopyIntStorage.
DiscreteStorage* createDiscreteStorage(DataAllocator* allocator, bool halfLoad, int kind);
// kind 1: "Compress integers"; any other kind: "Copy integers".
const char* discreteStorageName(int kind);

}  // namespace storage

#endif
