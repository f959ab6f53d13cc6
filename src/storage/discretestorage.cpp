/*
 * Implements the two stores and the masked forms. The masked forms copy the selected values into
 * the selected scratch and hand them to the signed flavour of whichever store this is.
 * CopyIntStorage looks a vector up by walking its hash chain, comparing header words before
 * values. When the vector is absent it adds a record through newRecord, which links it and lets
 * the BucketTable grow. CompressIntStorage first picks the smallest form a vector fits: uniform,
 * inline, inline differences or a packed record. Records go into the same chains, and length,
 * retrieve and equals decode every form through forEach.
 */
#include "storage/discretestorage.h"

#include <cassert>

#include "base/words.h"

namespace storage {

namespace {

constexpr uint32_t kHashTopBits = BucketTable::kHashTopBits;

// Two's complement of the low bits bits of field (1 to 32 bits).
inline int32_t signExtend(uint32_t field, uint32_t bits)
{
    // Shifting the field to the top and back arithmetically copies its top bit down: field 0b11 of
    // 2 bits gives -1, and 0b01 gives 1.
    return int32_t(field << (32 - bits)) >> (32 - bits);
}

// Words of a record's data: n fields of 2^c bits.
inline uint32_t dataWords(uint32_t n, uint32_t c)
{
    // The count is widened to 64 bits so that n << 5 cannot wrap; 5 fields of 8 bits (c = 3) are
    // 40 bits, which is 2 words.
    return uint32_t(((uint64_t(n) << c) + 31) / 32);
}

// Least c (0 to 5) such that x fits into 2^c bits.
inline uint32_t unsignedWidth(uint32_t x)
{
    // The width always divides 32, so a field never straddles a word; 200 needs 8 bits, so c = 3.
    return x <= 1 ? 0 : x <= 3 ? 1 : x <= 15 ? 2 : x <= 255 ? 3 : x <= 65535 ? 4 : 5;
}

// Packs n values (or their differences, with delta) into fields of 2^c bits
// (c < 5), field i at bit (i 2^c) mod 32 of out[(i 2^c) / 32]; the bits
// after the last field are 0. The words are filled in a register, one
// store each.
template <bool delta>
void packFields(const uint32_t* values, uint32_t n, uint32_t c, uint32_t* out)
{
    const uint32_t width = 1u << c;
    // c < 5 keeps the width at most 16, so this shift stays defined.
    const uint32_t fieldMask = (1u << width) - 1;
    uint32_t word = 0;
    uint32_t shift = 0;
    uint32_t previous = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // Differences wrap modulo 2^32, and negative signed values keep only their low width bits;
        // the decoder sums or sign-extends them back.
        const uint32_t field = delta ? values[i] - previous : values[i];
        previous = values[i];
        word |= (field & fieldMask) << shift;
        shift += width;
        // Because the width divides 32, a word fills exactly and no field is split.
        if (shift == 32) {
            *out++ = word;
            word = 0;
            shift = 0;
        }
    }
    // A part-filled last word is stored too; its unused high bits stay 0, which the word-by-word
    // comparison of equal vectors relies on.
    if (shift != 0) *out = word;
}

}  // namespace

// ---- Masked forms -----------------------------------------------------------

uint32_t DiscreteStorage::gather(const int32_t* values, uint32_t n, const uint32_t* mask,
                                 uint32_t maskWords)
{
    selected.clear();
    // Values past the mask's maskWords words are never selected. Example: values {5, 7, 9} with
    // mask word 0b101 give {5, 9}.
    for (uint32_t i = 0; i < n && i / 32 < maskWords; ++i) {
        if (mask[i / 32] >> (i % 32) & 1) selected.push_back(values[i]);
    }
    return uint32_t(selected.size());
}

uint32_t DiscreteStorage::retrieveMasked(int32_t* out, uint32_t n, Handle handle,
                                         const uint32_t* mask)
{
    // Makes room for the stored count, which retrieveSigned then fills.
    selected.resize(length(handle));
    uint32_t stored = retrieveSigned(selected.data(), handle);
    uint32_t next = 0;
    // The mask must cover all n positions, that is (n + 31) / 32 words. A selected position past
    // the stored count reads 0, as unselected ones do.
    for (uint32_t i = 0; i < n; ++i) {
        bool chosen = (mask[i / 32] >> (i % 32) & 1) && next < stored;
        out[i] = chosen ? selected[next++] : 0;
    }
    return stored;
}

Handle DiscreteStorage::internMasked(const int32_t* values, uint32_t n, const uint32_t* mask,
                                     uint32_t maskWords, uint32_t hash)
{
    // Only the selected values are stored, so vectors that agree at the selected positions get one
    // handle.
    uint32_t k = gather(values, n, mask, maskWords);
    return internSigned(selected.data(), k, hash);
}

bool DiscreteStorage::equalsMasked(const int32_t* values, uint32_t n, Handle handle,
                                   const uint32_t* mask, uint32_t maskWords)
{
    uint32_t k = gather(values, n, mask, maskWords);
    return equalsSigned(selected.data(), k, handle);
}

// ---- The table and the plain copies ------------------------------------------

CopyIntStorage::CopyIntStorage(DataAllocator* allocator, bool halfLoad)
    : DiscreteStorage(allocator), table(halfLoad)
{}

uint32_t* CopyIntStorage::newRecord(uint32_t words, uint32_t headerWord, uint32_t hash,
                                    Handle* handle)
{
    // The block is allocated before the handle exists; if naming it throws, the block is given
    // back before the rethrow.
    uint32_t* block = allocator->allocate(words);
    try {
        *handle = handles.toHandle(block + 1);
    } catch (...) {
        allocator->deallocate(block, words);
        throw;
    }
    // The new record goes to the front of its chain: its chain word takes the old head, and the
    // head takes the new handle.
    Handle& head = table.head(table.bucketOf(hash));
    block[0] = head;
    block[1] = headerWord;
    head = *handle;
    recordWords += words;
    // This is called after linking, so a doubling moves the new record with the rest. grow gets
    // the chain word, the header (whose top 16 bits are the hash bits a split needs) and a relink
    // into the new heads.
    table.added([this](Handle record) { return next(record); },
                [this](Handle record) { return *header(record); },
                [this](Handle record, Handle* heads, uint32_t bucket) {
                    // The chain word sits one word before the header that the handle names.
                    handles.toPointer(record)[-1] = heads[bucket];
                    heads[bucket] = record;
                });
    return block + 1;
}

void CopyIntStorage::clear() { table.clear(); }

Handle CopyIntStorage::intern(const uint32_t* values, uint32_t n, uint32_t hash)
{
    // The empty vector has no record and is named by handle 0.
    if (n == 0) return 0;
    const bool isLong = n > kShortLimit;
    // Example: n = 5 and hash 0xabcd1234 give header 0xabcd0005; a long vector puts kLongHeader in
    // the low bits and n in the next word.
    const uint32_t headerWord = (hash & kHashTopBits) | (isLong ? kLongHeader : n);
    for (Handle record = first(hash); record != 0; record = next(record)) {
        const uint32_t* h = header(record);
        // A single word compare rules out most records of the chain: those with other top hash
        // bits or another short length.
        if (h[0] != headerWord) continue;
        // Every long header carries the same low bits, so the length word must match as well.
        if (isLong && h[1] != n) continue;
        if (base::equalWords(h + 1 + (isLong ? 1 : 0), values, n)) return record;
    }
    Handle handle;
    // The record holds the chain word, the header, the optional length word and the n values.
    uint32_t* h = newRecord(n + 2 + (isLong ? 1 : 0), headerWord, hash, &handle);
    // Stores n after the header and moves h onto it, so h + 1 is the first value in both forms.
    if (isLong) *++h = n;
    base::copyWords(h + 1, values, n);
    return handle;
}

uint32_t CopyIntStorage::length(Handle handle) const
{
    if (handle == 0) return 0;
    const uint32_t* h = header(handle);
    // A short length sits in bits 0-14, masked by kShortLimit; bit 15 means the length is in the
    // next word.
    return (h[0] & kLongHeader) ? h[1] : (h[0] & kShortLimit);
}

bool CopyIntStorage::equals(const uint32_t* values, uint32_t n, Handle handle) const
{
    // Handle 0 equals only the empty vector.
    if (handle == 0) return n == 0;
    if (length(handle) != n) return false;
    const uint32_t* h = header(handle);
    // The values start after the header, and in the long form after the length word as well.
    return base::equalWords(h + 1 + ((h[0] & kLongHeader) ? 1 : 0), values, n);
}

uint32_t CopyIntStorage::retrieveUnsigned(uint32_t* out, Handle handle) const
{
    uint32_t n = length(handle);
    if (n == 0) return 0;
    const uint32_t* h = header(handle);
    base::copyWords(out, h + 1 + ((h[0] & kLongHeader) ? 1 : 0), n);
    return n;
}

Handle CopyIntStorage::internUnsigned(const uint32_t* values, uint32_t n, uint32_t hash)
{
    return intern(values, n, hash);
}

bool CopyIntStorage::equalsUnsigned(const uint32_t* values, uint32_t n, Handle handle) const
{
    return equals(values, n, handle);
}

uint32_t CopyIntStorage::retrieveSigned(int32_t* out, Handle handle) const
{
    // Values are kept as raw words, so the signed flavour is the unsigned one with the pointer
    // retyped.
    return retrieveUnsigned(reinterpret_cast<uint32_t*>(out), handle);
}

Handle CopyIntStorage::internSigned(const int32_t* values, uint32_t n, uint32_t hash)
{
    return intern(reinterpret_cast<const uint32_t*>(values), n, hash);
}

bool CopyIntStorage::equalsSigned(const int32_t* values, uint32_t n, Handle handle) const
{
    return equals(reinterpret_cast<const uint32_t*>(values), n, handle);
}

// ---- Compressed forms ------------------------------------------------------

namespace {

// The inline handle of n fields of 2^w bits (n >= 1, each value fitting).
template <typename Value>
Handle inlineHandle(const Value* fields, uint32_t n, uint32_t w, uint32_t tag)
{
    const uint32_t width = 1u << w;
    const uint32_t fieldMask = (1u << width) - 1;
    // The tag sits in bits 0-1, w in bits 2-3, the count from bit 4, and the fields from bit 9 -
    // w. Example: {1, 0, 1} at w = 0 gives 0x32 plus bits 9 and 11, which is 0xA32.
    uint32_t handle = (n << 4) | (w << 2) | tag;
    for (uint32_t i = 0; i < n; ++i) {
        // Masking keeps only the field's low bits of a negative signed value; the decoder
        // sign-extends them.
        handle |= (uint32_t(fields[i]) & fieldMask) << (9 - w + i * width);
    }
    return handle;
}

// The inline handle of n differences e_0 = v_0, e_i = v_i - v_(i-1).
Handle inlineDeltaHandle(const uint32_t* values, uint32_t n, uint32_t w)
{
    const uint32_t width = 1u << w;
    uint32_t handle = (n << 4) | (w << 2) | CompressIntStorage::kTagDelta;
    uint32_t previous = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // No mask is needed: each difference is a bit subset of d, which the caller checked fits
        // the field. Example: {100, 101, 102} at w = 3 stores 100, 1 and 1.
        handle |= (values[i] - previous) << (9 - w + i * width);
        previous = values[i];
    }
    return handle;
}

}  // namespace

template <bool isSigned, typename Visit>
bool CompressIntStorage::forEach(Handle handle, Visit&& visit) const
{
    if (handle == 0) return true;
    // The tag picks the decoding; each branch visits the values in order and stops at the first
    // false.
    const uint32_t tag = handle & 3;
    if (tag == kTagUniform) {
        const uint32_t n = (handle >> 2) & kUniformLimit;
        // Bit 31 of a uniform handle chooses all -1 (~0u) over all 0.
        const uint32_t value = (handle & 0x80000000u) ? ~0u : 0u;
        for (uint32_t i = 0; i < n; ++i) {
            if (!visit(value)) return false;
        }
        return true;
    }
    if (tag != kTagRecord) {
        const uint32_t w = (handle >> 2) & 3;
        // The count field has 5 - w bits, reaching up to bit 8 - w.
        const uint32_t n = (handle >> 4) & ((1u << (5 - w)) - 1);
        // Count 0 marks the single value in bits 6-31 (pattern 0xe); it is shifted back
        // arithmetically when signed and logically when not.
        if (n == 0) {
            return visit(isSigned ? uint32_t(int32_t(handle) >> 6) : handle >> 6);
        }
        const uint32_t width = 1u << w;
        const uint32_t fieldMask = (1u << width) - 1;
        uint32_t sum = 0;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t field = (handle >> (9 - w + i * width)) & fieldMask;
            uint32_t value;
            // The signed flavour never makes tag 3, so it reads each field as two's complement,
            // while the unsigned flavour sums tag 3 fields into running values.
            if (isSigned) value = uint32_t(signExtend(field, width));
            else if (tag == kTagDelta) value = sum += field;
            else value = field;
            if (!visit(value)) return false;
        }
        return true;
    }
    const uint32_t* h = header(handle);
    const uint32_t headerWord = h[0];
    const bool isLong = headerWord & kRecordLong;
    const uint32_t n = isLong ? h[1] : (headerWord >> 5) & kRecordShortLimit;
    const uint32_t* data = h + 1 + (isLong ? 1 : 0);
    const uint32_t c = headerWord & 7;
    // With c = 5 the data words are the values themselves.
    if (c >= 5) {
        for (uint32_t i = 0; i < n; ++i) {
            if (!visit(data[i])) return false;
        }
        return true;
    }
    const uint32_t width = 1u << c;
    const uint32_t fieldMask = (1u << width) - 1;
    // Signed records never use differences; only the unsigned flavour reads the delta bit.
    const bool delta = !isSigned && (headerWord & kRecordDelta);
    uint32_t sum = 0;
    uint32_t word = *data;
    uint32_t shift = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // The next word is loaded only when another field is needed, so no word past the record is
        // read.
        if (shift == 32) {
            word = *++data;
            shift = 0;
        }
        uint32_t field = (word >> shift) & fieldMask;
        shift += width;
        uint32_t value;
        if (isSigned) value = uint32_t(signExtend(field, width));
        else if (delta) value = sum += field;
        else value = field;
        if (!visit(value)) return false;
    }
    return true;
}

uint32_t CompressIntStorage::length(Handle handle) const
{
    if (handle == 0) return 0;
    switch (handle & 3) {
    case kTagUniform: return (handle >> 2) & kUniformLimit;
    case kTagRecord: {
        const uint32_t* h = header(handle);
        return (h[0] & kRecordLong) ? h[1] : (h[0] >> 5) & kRecordShortLimit;
    }
    default: {
        const uint32_t w = (handle >> 2) & 3;
        const uint32_t n = (handle >> 4) & ((1u << (5 - w)) - 1);
        // Count 0 is the one-value form.
        return n == 0 ? 1 : n;
    }
    }
}

template <bool isSigned, typename Value>
uint32_t CompressIntStorage::retrieve(Value* out, Handle handle) const
{
    Value* position = out;
    forEach<isSigned>(handle, [&](uint32_t value) {
        *position++ = Value(value);
        return true;
    });
    // This is the number of values forEach wrote; out needs room for length(handle) values.
    return uint32_t(position - out);
}

template <bool isSigned, typename Value>
bool CompressIntStorage::equals(const Value* values, uint32_t n, Handle handle) const
{
    // Lengths are compared first, so the visitor never reads past the n values.
    if (length(handle) != n) return false;
    const Value* position = values;
    return forEach<isSigned>(handle,
                             [&](uint32_t value) { return uint32_t(*position++) == value; });
}

Handle CompressIntStorage::internRecord(const uint32_t* values, uint32_t n, uint32_t hash,
                                        uint32_t c, bool delta)
{
    const bool isLong = n > kRecordShortLimit;
    // n, c and delta all enter the header, so only records of the same shape reach the word
    // compare.
    const uint32_t headerWord =
        c | (isLong ? kRecordLong : n << 5) | (delta ? kRecordDelta : 0) | (hash & kHashTopBits);
    // Every value (or difference) fits its field, so equal vectors of one
    // header have equal data words: pack once, compare words.
    const uint32_t words = dataWords(n, c);
    const uint32_t* data = values;
    // With c = 5 the values are their own data words and are compared unpacked.
    if (c < 5) {
        // The scratch only grows and is kept between interns.
        if (packed.size() < words) packed.resize(words);
        if (delta) packFields<true>(values, n, c, packed.data());
        else packFields<false>(values, n, c, packed.data());
        data = packed.data();
    }
    // The data start after the header, or after the header and the length word.
    const uint32_t skip = isLong ? 2 : 1;
    for (Handle record = first(hash); record != 0; record = next(record)) {
        const uint32_t* h = header(record);
        if (h[0] != headerWord || (isLong && h[1] != n)) continue;
        if (base::equalWords(h + skip, data, words)) return record;
    }
    Handle handle;
    // The record holds the chain word, the header, the optional length and the data words.
    uint32_t* h = newRecord(1 + skip + words, headerWord, hash, &handle);
    if (isLong) h[1] = n;
    base::copyWords(h + skip, data, words);
    return handle;
}

Handle CompressIntStorage::internSigned(const int32_t* values, uint32_t n, uint32_t hash)
{
    if (n == 0) return 0;
    uint32_t orAll = 0;
    uint32_t andAll = ~0u;
    uint32_t m = 0;  // bounds the magnitudes: v for v >= 0, ~v for v < 0
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t v = uint32_t(values[i]);
        orAll |= v;
        andAll &= v;
        // Example: {3, -4} gives m = 3 | ~(-4) = 3 | 3 = 3.
        m |= values[i] < 0 ? ~v : v;
    }
    // With m = 0 every value is 0 or -1, and andAll == orAll means all values have the same bits,
    // so the vector is all 0 or all -1.
    if (m == 0 && andAll == orAll && n <= kUniformLimit) {
        return (n << 2) | kTagUniform | (orAll != 0 ? 0x80000000u : 0);
    }
    if (n <= kInlineLimit) {
        // A single value with m below 2^25 fits the 26-bit two's complement of the count-0 form
        // (0xe is tag 2, w = 3, count 0).
        if (n == 1 && m <= 33554431) return (uint32_t(values[0]) << 6) | 0xe;
        // More values need narrower fields: 23 one-bit, 12 two-bit, 6 four-bit or 3 eight-bit
        // fields fill the bits above the count.
        if (m <= 127) {
            // Here m = 0 means a mix of 0 and -1: one bit each, with 1 read back as -1.
            if (m == 0) return inlineHandle(values, n, 0, kTagInline);
            if (n <= 12) {
                if (m <= 1) return inlineHandle(values, n, 1, kTagInline);
                if (n <= 6) {
                    if (m <= 7) return inlineHandle(values, n, 2, kTagInline);
                    if (n <= 3) return inlineHandle(values, n, 3, kTagInline);
                }
            }
        }
    }
    // m bounds each value to the range -(m + 1) to m, so m <= 1 fits 2 bits, m <= 7 four, m <= 127
    // eight and m <= 32767 sixteen; anything larger is kept as raw words.
    uint32_t c = m <= 1 ? 1 : m <= 7 ? 2 : m <= 127 ? 3 : m <= 32767 ? 4 : 5;
    return internRecord(reinterpret_cast<const uint32_t*>(values), n, hash, c, false);
}

void CompressIntStorage::clear()
{
    CopyIntStorage::clear();
    // Cached handles name records that the cleared table no longer finds, so the cache goes too;
    // shrink_to_fit frees its memory until the next unsigned intern remakes it.
    recent.clear();
    recent.shrink_to_fit();
}

Handle CompressIntStorage::internUnsigned(const uint32_t* values, uint32_t n, uint32_t hash)
{
    if (n == 0) return 0;
    // Longer vectors do not fit a 64-word slot and skip the cache.
    if (n > kRecentValues) return internUnsignedFresh(values, n, hash);
    if (recent.empty()) recent.assign(std::size_t(kRecentSlots) * kRecentStride, 0u);
    // Bits 16-23 of the hash pick one of 256 slots of 64 words each, laid out as {hash, n, handle,
    // values}.
    uint32_t* slot = recent.data() + std::size_t((hash >> 16) % kRecentSlots) * kRecentStride;
    // n is at least 1 here, so a zeroed slot (n = 0) never matches; the n check also keeps the
    // compare within the slot.
    if (slot[1] == n && slot[0] == hash && base::equalWords(slot + 3, values, n)) return slot[2];
    const Handle handle = internUnsignedFresh(values, n, hash);
    // A miss overwrites the slot with this vector.
    slot[0] = hash;
    slot[1] = n;
    slot[2] = handle;
    base::copyWords(slot + 3, values, n);
    return handle;
}

Handle CompressIntStorage::internUnsignedFresh(const uint32_t* values, uint32_t n, uint32_t hash)
{
    uint32_t o = 0;
    uint32_t d = 0;
    uint32_t previous = 0;
    for (uint32_t i = 0; i < n; ++i) {
        o |= values[i];
        // d is the OR of the differences modulo 2^32. Example: {100, 101, 102} gives o = 103 and d
        // = 101, so differences win (o > d).
        d |= values[i] - previous;
        previous = values[i];
    }
    // d bounds every difference, and the first difference is the first value itself, so that value
    // fits too.
    const bool delta = o > d;
    if (n <= kInlineLimit) {
        if (!delta) {
            // A lone value below 2^22 takes the count-0 form in bits 6-31.
            if (n == 1 && o <= 4194303) return (values[0] << 6) | 0xe;
            if (o <= 255) {
                // All zero becomes a uniform handle without bit 31.
                if (o == 0) return (n << 2) | kTagUniform;
                // o = 1 means only 0s and 1s, one bit each.
                if (o == 1) return inlineHandle(values, n, 0, kTagInline);
                if (n <= 12) {
                    if (o <= 3) return inlineHandle(values, n, 1, kTagInline);
                    if (n <= 6) {
                        if (o <= 15) return inlineHandle(values, n, 2, kTagInline);
                        if (n <= 3) return inlineHandle(values, n, 3, kTagInline);
                    }
                }
            }
        } else if (d <= 255) {
            // d = 1 means every step, and the first value, is 0 or 1, so the differences take one
            // bit each.
            if (d == 1) return inlineDeltaHandle(values, n, 0);
            if (n <= 12) {
                if (d <= 3) return inlineDeltaHandle(values, n, 1);
                if (n <= 6) {
                    if (d <= 15) return inlineDeltaHandle(values, n, 2);
                    if (n <= 3) return inlineDeltaHandle(values, n, 3);
                }
            }
        }
    }
    // A lone value that reaches here is at least 2^22, past 16 bits, so it is kept as one raw
    // word.
    if (n == 1) return internRecord(values, n, hash, 5, false);
    // The fields are as wide as the OR bound of what they hold: differences when delta, values
    // otherwise.
    return internRecord(values, n, hash, unsignedWidth(delta ? d : o), delta);
}

uint32_t CompressIntStorage::retrieveUnsigned(uint32_t* out, Handle handle) const
{
    return retrieve<false>(out, handle);
}

bool CompressIntStorage::equalsUnsigned(const uint32_t* values, uint32_t n, Handle handle) const
{
    return equals<false>(values, n, handle);
}

uint32_t CompressIntStorage::retrieveSigned(int32_t* out, Handle handle) const
{
    return retrieve<true>(out, handle);
}

bool CompressIntStorage::equalsSigned(const int32_t* values, uint32_t n, Handle handle) const
{
    return equals<true>(values, n, handle);
}

// ---- Factory ------------------------------------------------------------------

DiscreteStorage* createDiscreteStorage(DataAllocator* allocator, bool halfLoad, int kind)
{
    if (kind == 1) return new CompressIntStorage(allocator, halfLoad);
    return new CopyIntStorage(allocator, halfLoad);
}

const char* discreteStorageName(int kind)
{
    return kind == 1 ? "Compress integers" : "Copy integers";
}

}  // namespace storage
