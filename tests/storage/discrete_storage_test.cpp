// Discrete-part stores: the handle form each vector gets, round trips,
// equality, growth of the table, and a random cross-check of both stores in
// both flavours against a map of the vectors interned so far.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/allocator.h"
#include "base/words.h"
#include "storage/buckettable.h"
#include "storage/discretestorage.h"

using storage::CompressIntStorage;
using storage::CopyIntStorage;
using storage::DiscreteStorage;
using storage::Handle;

namespace {

using Words = std::vector<uint32_t>;

Words repeat(uint32_t n, uint32_t value) { return Words(n, value); }

// Values are start, start + step and so on, in unsigned arithmetic, so large ramps wrap modulo
// 2^32.
Words ramp(uint32_t n, uint32_t start, uint32_t step)
{
    Words v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = start + i * step;
    return v;
}

// n values cycling through the given ones.
Words cycle(uint32_t n, std::vector<int32_t> values)
{
    Words v(n);
    // Each signed value is stored as its two's-complement word, so -1 becomes the all-ones word.
    for (uint32_t i = 0; i < n; ++i) v[i] = uint32_t(values[i % values.size()]);
    return v;
}

// The tests pass this hash to every intern; stores that are given the same vector with the same
// hash must find the same record.
uint32_t hashOf(const Words& v) { return base::hashWords(v.data(), v.size(), 0); }

// Views the same words as int32_t for the signed interfaces, without copying.
const int32_t* asSigned(const Words& v) { return reinterpret_cast<const int32_t*>(v.data()); }

// The expected form of a compressing store's handle: an exact handle word,
// or a record with its field code, long form and delta bit.
struct Form {
    // True when the vector is expected to be stored as a record rather than carried inside the
    // handle.
    bool record;
    // Zero here means "any inline handle" unless the vector is empty, as the check in the test
    // loop shows.
    uint32_t handle;  // when not a record
    // Expected value of the low three bits of the record header.
    uint32_t c;
    bool longForm;
    bool delta;
};

Form handleForm(uint32_t handle) { return Form{false, handle, 0, false, false}; }
Form recordForm(uint32_t c, bool longForm = false, bool delta = false)
{
    return Form{true, 0, c, longForm, delta};
}

struct Row {
    const char* name;
    bool isSigned;
    Words values;
    Form form;
};

// Interns with the flavour, checks the round trip, equality with the vector
// and with each one-value change, length, and that interning again answers
// the same handle. Answers the handle.
Handle internAndCheck(DiscreteStorage& store, bool isSigned, const Words& v,
                      const std::string& where)
{
    SCOPED_TRACE(where);
    const uint32_t n = uint32_t(v.size());
    // Both flavours take the caller's hash of the same words, so signed and unsigned interning
    // differ only in how the values are read.
    Handle h = isSigned ? store.internSigned(asSigned(v), n, hashOf(v))
                        : store.internUnsigned(v.data(), n, hashOf(v));
    EXPECT_EQ(store.length(h), n);
    // One extra word holding a marker catches any retrieve that writes past the vector's length.
    Words out(n + 1, 0xdeadbeef);
    uint32_t got = isSigned ? store.retrieveSigned(reinterpret_cast<int32_t*>(out.data()), h)
                            : store.retrieveUnsigned(out.data(), h);
    EXPECT_EQ(got, n);
    EXPECT_EQ(Words(out.begin(), out.begin() + n), v);
    EXPECT_EQ(out[n], 0xdeadbeefu) << "retrieve wrote past the vector";
    auto equals = [&](const Words& w) {
        return isSigned ? store.equalsSigned(asSigned(w), uint32_t(w.size()), h)
                        : store.equalsUnsigned(w.data(), uint32_t(w.size()), h);
    };
    EXPECT_TRUE(equals(v));
    // A change in the first, a middle and the last value, and one value
    // fewer, must not compare equal.
    for (uint32_t i : {0u, n / 2, n - 1}) {
        // An empty vector has no value to change, and n - 1 would wrap.
        if (n == 0) break;
        Words w = v;
        // Flipping the lowest bit gives the smallest change a value can have.
        w[i] ^= 1;
        EXPECT_FALSE(equals(w)) << "value " << i << " changed";
    }
    if (n > 0) {
        // The vector less its last value must differ, so the length takes part in equality.
        EXPECT_FALSE(equals(Words(v.begin(), v.end() - 1)));
    }
    Handle again = isSigned ? store.internSigned(asSigned(v), n, hashOf(v))
                            : store.internUnsigned(v.data(), n, hashOf(v));
    // Interning an equal vector again must answer the same handle rather than store a second copy.
    EXPECT_EQ(again, h);
    return h;
}

TEST(DiscreteStorage, HandleFormsAndRoundTrips)
{
    const std::vector<Row> rows = {
        {"empty, signed", true, {}, handleForm(0)},
        {"empty, unsigned", false, {}, handleForm(0)},
        {"three zeros are uniform 13", true, repeat(3, 0), handleForm(13)},
        {"two -1 are uniform with bit 31", true, repeat(2, ~0u), handleForm(0x80000009)},
        {"24 zeros, signed, are uniform", true, repeat(24, 0), handleForm((24 << 2) | 1)},
        {"a long run of -1 is uniform", true, repeat(5000, ~0u),
         handleForm((5000u << 2) | 1 | 0x80000000u)},
        {"single 5", true, {5}, handleForm(0x14e)},
        {"single -5 as a 26-bit field",
         true,
         {uint32_t(-5)},
         handleForm((uint32_t(-5) << 6) | 0xe)},
        {"largest inline single, signed", true, {33554431}, handleForm((33554431u << 6) | 0xe)},
        {"smallest inline single, signed",
         true,
         {uint32_t(-33554432)},
         handleForm((uint32_t(-33554432) << 6) | 0xe)},
        {"single beyond 26 bits, signed", true, {33554432}, recordForm(5)},
        {"single below 26 bits, signed", true, {uint32_t(-33554433)}, recordForm(5)},
        {"mix of 0 and -1 in 1-bit fields", true, cycle(5, {0, -1, -1, 0, -1}),
         handleForm((5 << 4) | 2 | (0b10110u << 9))},
        {"23 mixed 0/-1 inline", true, cycle(23, {-1, 0}), handleForm(0)},
        {"24 mixed 0/-1 make a record", true, cycle(24, {-1, 0}), recordForm(1)},
        {"12 values in -2..1 in 2-bit fields", true, cycle(12, {-2, 1, 0, -1}), handleForm(0)},
        {"13 values in -2..1 make a record", true, cycle(13, {-2, 1, 0, -1}), recordForm(1)},
        {"24 values in -2..1 make a 2-bit record", true, cycle(24, {-2, 1, 0, -1}), recordForm(1)},
        {"6 values in -8..7 in 4-bit fields", true, cycle(6, {-8, 7, 3, -1}), handleForm(0)},
        {"7 values in -8..7 make a record", true, cycle(7, {-8, 7, 3, -1}), recordForm(2)},
        {"3 values in -128..127 in 8-bit fields",
         true,
         {uint32_t(-128), 127, 9},
         handleForm((3 << 4) | 0xe | (0x80u << 6) | (0x7fu << 14) | (9u << 22))},
        {"4 values in -128..127 make a record", true, cycle(4, {-128, 127, 9}), recordForm(3)},
        {"magnitude 128 takes 16-bit fields", true, {128, 0, 1}, recordForm(4)},
        {"magnitude 32768 takes 32-bit fields", true, {32768, 0}, recordForm(5)},
        {"2047 values keep the short header", true, ramp(2047, 0, 3), recordForm(4)},
        {"2048 values take the long header", true, ramp(2048, 0, 3), recordForm(4, true)},
        {"1, 2, 3, 4 as 1-bit differences", false, {1, 2, 3, 4}, handleForm(0x1e43)},
        {"largest inline single, unsigned", false, {4194303}, handleForm((4194303u << 6) | 0xe)},
        {"single beyond 22 bits, unsigned", false, {4194304}, recordForm(5)},
        {"23 zeros, unsigned, are uniform", false, repeat(23, 0), handleForm((23 << 2) | 1)},
        {"24 zeros, unsigned, make a record", false, repeat(24, 0), recordForm(0)},
        {"23 ones in 1-bit fields", false, repeat(23, 1), handleForm(0)},
        {"3, 3 plain in 2-bit fields (O = D)",
         false,
         {3, 3},
         handleForm((2 << 4) | 6 | (3u << 8) | (3u << 10))},
        {"10, 20, 30 as 4-bit differences",
         false,
         {10, 20, 30},
         handleForm((3 << 4) | 0xb | (10u << 7) | (10u << 11) | (10u << 15))},
        {"a decrease keeps plain fields",
         false,
         {5, 1},
         handleForm((2 << 4) | 0xa | (5u << 7) | (1u << 11))},
        {"4 values below 256 make a plain record", false, {200, 100, 50, 25}, recordForm(3)},
        {"4 values 8 apart as 4-bit differences",
         false,
         {10, 18, 26, 34},
         handleForm((4u << 4) | 0xb | (10u << 7) | (8u << 11) | (8u << 15) | (8u << 19))},
        {"3 values 100 apart as 8-bit differences",
         false,
         {100, 200, 300},
         handleForm((3u << 4) | 0xf | (100u << 6) | (100u << 14) | (100u << 22))},
        {"a large first value spoils delta coding",
         false,
         {1000, 1008, 1016, 1024},
         recordForm(4, false, true)},
        {"30 steps of 1 as a delta record", false, ramp(30, 1, 1), recordForm(0, false, true)},
        {"wide differences keep 32-bit fields",
         false,
         {0x100000, 0x200000},
         recordForm(5, false, true)},
        {"5000 steps of 7: long delta record", false, ramp(5000, 7, 7), recordForm(2, true, true)},
        {"location words of 40 processes", false, cycle(40, {3, 17, 2, 9, 12}), recordForm(3)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh allocator and fresh stores for each row keep the counts and record word totals
        // per row.
        DataAllocator allocator;
        CompressIntStorage compress(&allocator, false);
        Handle h = internAndCheck(compress, row.isSigned, row.values, "compressing store");
        if (row.form.record) {
            ASSERT_NE(h, 0u);
            // Both low bits are zero in a record handle, and the handle is never 0.
            ASSERT_EQ(h & 3, 0u) << "a record handle has tag 0";
            uint32_t header = compress.recordHeader(h);
            EXPECT_EQ(header & 7, row.form.c);
            EXPECT_EQ(bool(header & CompressIntStorage::kRecordLong), row.form.longForm);
            EXPECT_EQ(bool(header & CompressIntStorage::kRecordDelta), row.form.delta);
            // The top 16 bits of the header repeat the top 16 bits of the caller's hash.
            EXPECT_EQ(header >> 16, hashOf(row.values) >> 16);
            if (!row.form.longForm) {
                // A short header holds the length in 11 bits from bit 5, so at most 2047; the
                // 2048-value row takes the long form instead.
                EXPECT_EQ((header >> 5) & 2047, row.values.size());
            }
            // Two interns of the same vector leave exactly one record.
            EXPECT_EQ(compress.getCount(), 1u);
        } else if (row.form.handle != 0 || row.values.empty()) {
            // An exact expected handle, or an empty vector whose handle is 0.
            EXPECT_EQ(h, row.form.handle);
        } else {
            // Any other inline form is only checked for bit 1 being set.
            EXPECT_EQ(h & 2, 2u) << "an inline handle";
        }
        if (!row.form.record) {
            // A vector carried inside its handle uses no record words at all.
            EXPECT_EQ(compress.getRecordWords(), 0u) << "inline costs nothing";
        }

        CopyIntStorage copy(&allocator, false);
        Handle c = internAndCheck(copy, row.isSigned, row.values, "copying store");
        if (!row.values.empty()) {
            uint32_t n = uint32_t(row.values.size());
            // The copying store's header is the top half of the hash with the length in the low 16
            // bits, whatever the values are.
            EXPECT_EQ(copy.recordHeader(c), (hashOf(row.values) & 0xffff0000) | n);
        } else {
            // Even the copying store answers 0 for an empty vector and makes no record.
            EXPECT_EQ(c, 0u);
        }
    }
}

TEST(DiscreteStorage, CopyLongHeaderFrom32768Values)
{
    DataAllocator allocator;
    CopyIntStorage copy(&allocator, false);
    Words shortest = ramp(32767, 1, 1);
    Words longest = ramp(32768, 1, 1);
    Handle a = internAndCheck(copy, false, shortest, "32767 values");
    Handle b = internAndCheck(copy, true, longest, "32768 values");
    EXPECT_EQ(copy.recordHeader(a) & 0xffff, 32767u);
    // At 32768 values the low half shows 0x8000 instead of the length, which no longer fits beside
    // the marker.
    EXPECT_EQ(copy.recordHeader(b) & 0xffff, 0x8000u);
    // The short record costs two words beyond its values and the long record three.
    EXPECT_EQ(copy.getRecordWords(), 32767u + 2 + 32768 + 3);
}

TEST(DiscreteStorage, CollidingHashesKeepVectorsApart)
{
    // The caller's hash decides the bucket and the header; vectors that
    // share it (and their length) must still be told apart by their values.
    for (int kind : {0, 1}) {
        // Kind 0 is the copying store and kind 1 the compressing one, as the Names test shows.
        SCOPED_TRACE(storage::discreteStorageName(kind));
        DataAllocator allocator;
        std::unique_ptr<DiscreteStorage> store(
            storage::createDiscreteStorage(&allocator, false, kind));
        std::vector<Words> vectors = {
            {700, 900, 1100, 5}, {700, 900, 1100, 6}, {701, 900, 1100, 5}, {700, 900, 1100, 5, 0}};
        std::vector<Handle> handles;
        for (const Words& v : vectors) {
            handles.push_back(store->internUnsigned(v.data(), uint32_t(v.size()), 0x12345678));
        }
        for (std::size_t i = 0; i < vectors.size(); ++i) {
            // No two of the four vectors share a handle, although they share the hash.
            for (std::size_t j = 0; j < i; ++j) EXPECT_NE(handles[i], handles[j]) << i << " " << j;
            Words out(vectors[i].size());
            store->retrieveUnsigned(out.data(), handles[i]);
            EXPECT_EQ(out, vectors[i]);
            EXPECT_EQ(
                store->internUnsigned(vectors[i].data(), uint32_t(vectors[i].size()), 0x12345678),
                handles[i]);
        }
    }
}

// 65536 records fill the 65536 buckets; the next intern doubles the table
// (halfLoad: from 32768 on). Every earlier handle must still name its vector
// and be found again.
TEST(DiscreteStorage, GrowthKeepsEveryHandle)
{
    for (int kind : {0, 1}) {
        for (bool halfLoad : {false, true}) {
            SCOPED_TRACE(std::string(storage::discreteStorageName(kind)) +
                         (halfLoad ? ", half load" : ", full load"));
            DataAllocator allocator;
            std::unique_ptr<CopyIntStorage> store(static_cast<CopyIntStorage*>(
                storage::createDiscreteStorage(&allocator, halfLoad, kind)));
            // With halfLoad the table doubles when the count reaches half the buckets.
            const uint32_t threshold = halfLoad ? 32768 : 65536;
            std::vector<Handle> handles;
            // The second word is i itself, so every vector is different.
            auto vectorOf = [](uint32_t i) {
                return Words{i * 2654435761u, i, uint32_t(-int32_t(i)), 77777};
            };
            for (uint32_t i = 0; i < threshold + 1000; ++i) {
                Words v = vectorOf(i);
                handles.push_back(store->internSigned(asSigned(v), 4, hashOf(v)));
                // One record short of the threshold the table still has its first 65536 buckets.
                if (i + 2 == threshold) {
                    EXPECT_EQ(store->getBucketCount(), 65536u);
                }
                // Once the count reaches the threshold the table has doubled.
                if (i + 1 == threshold) {
                    EXPECT_EQ(store->getBucketCount(), 131072u);
                }
            }
            EXPECT_EQ(store->getCount(), threshold + 1000);
            // The 1000 further records cause no second doubling.
            EXPECT_EQ(store->getBucketCount(), 131072u);
            Words out(4);
            for (uint32_t i = 0; i < handles.size(); ++i) {
                Words v = vectorOf(i);
                store->retrieveSigned(reinterpret_cast<int32_t*>(out.data()), handles[i]);
                ASSERT_EQ(out, v) << "vector " << i;
                // Re-interning after the growth must find the old record rather than add a new
                // one, which the count check below confirms.
                ASSERT_EQ(store->internSigned(asSigned(v), 4, hashOf(v)), handles[i]) << i;
            }
            EXPECT_EQ(store->getCount(), threshold + 1000) << "nothing was stored twice";
        }
    }
}

TEST(DiscreteStorage, ClearForgetsVectorsButOldHandlesStillRead)
{
    DataAllocator allocator;
    CompressIntStorage store(&allocator, false);
    Words v = ramp(40, 100000, 3);
    Handle before = store.internUnsigned(v.data(), 40, hashOf(v));
    store.clear();
    // clear empties the store, so the same vector is stored anew with a new handle.
    EXPECT_EQ(store.getCount(), 0u);
    Handle after = store.internUnsigned(v.data(), 40, hashOf(v));
    EXPECT_NE(after, before) << "a cleared store stores the vector anew";
    // The handle from before the clear still reads as its vector.
    EXPECT_TRUE(store.equalsUnsigned(v.data(), 40, before));
    store.release(after);
    // release leaves the record readable.
    EXPECT_TRUE(store.equalsUnsigned(v.data(), 40, after)) << "release frees nothing";
}

TEST(DiscreteStorage, MaskedFormsStoreOnlySelectedValues)
{
    DataAllocator allocator;
    for (int kind : {0, 1}) {
        SCOPED_TRACE(storage::discreteStorageName(kind));
        std::unique_ptr<DiscreteStorage> store(
            storage::createDiscreteStorage(&allocator, false, kind));
        std::vector<int32_t> values(40);
        for (int i = 0; i < 40; ++i) values[i] = 1000 * i - 7;
        // Bit k of mask word w selects value 32w + k: the first word gives values 0, 2 and 31, and
        // 0x81 gives 32 and 39.
        const uint32_t mask[2] = {0x80000005u, 0x81u};  // values 0, 2, 31, 32, 39
        // The arguments are the full 40 values, the mask and its word count, 2, and a hash of 99.
        Handle h = store->internMasked(values.data(), 40, mask, 2, 99);
        // The stored length counts only the selected values.
        EXPECT_EQ(store->length(h), 5u);
        std::vector<int32_t> out(40, 1);
        // Values that are not selected are written as 0, replacing the 1s the buffer started with.
        EXPECT_EQ(store->retrieveMasked(out.data(), 40, h, mask), 5u);
        for (int i = 0; i < 40; ++i) {
            bool chosen = i == 0 || i == 2 || i == 31 || i == 32 || i == 39;
            EXPECT_EQ(out[i], chosen ? values[i] : 0) << i;
        }
        EXPECT_TRUE(store->equalsMasked(values.data(), 40, h, mask, 2));
        values[1] = 5;  // not selected
        EXPECT_TRUE(store->equalsMasked(values.data(), 40, h, mask, 2));
        values[39] = 5;
        EXPECT_FALSE(store->equalsMasked(values.data(), 40, h, mask, 2));
        // With one mask word only values 0, 2 and 31 are compared against the five stored ones, so
        // they differ.
        EXPECT_FALSE(store->equalsMasked(values.data(), 40, h, mask, 1)) << "only 3 selected";
    }
}

TEST(DiscreteStorage, Names)
{
    // Kind 1 is the only compressing store; every other kind, negative or too large, is the
    // copying one.
    EXPECT_STREQ(storage::discreteStorageName(0), "Copy integers");
    EXPECT_STREQ(storage::discreteStorageName(1), "Compress integers");
    EXPECT_STREQ(storage::discreteStorageName(2), "Copy integers");
    EXPECT_STREQ(storage::discreteStorageName(-1), "Copy integers");
    DataAllocator allocator;
    std::unique_ptr<DiscreteStorage> other(storage::createDiscreteStorage(&allocator, false, 7));
    EXPECT_NE(dynamic_cast<CopyIntStorage*>(other.get()), nullptr);
    EXPECT_EQ(dynamic_cast<CompressIntStorage*>(other.get()), nullptr);
}

// Random vectors of many shapes (short and long, small and wide values,
// runs, ramps, decreases) in both stores and both flavours: every retrieve
// gives the vector back, equal vectors share a handle and different vectors
// never do.
TEST(DiscreteStorage, RandomVectorsAgainstMap)
{
    // A fixed seed makes each run use the same vectors.
    std::mt19937 rng(20);
    for (int kind : {0, 1}) {
        for (bool isSigned : {false, true}) {
            SCOPED_TRACE(std::string(storage::discreteStorageName(kind)) +
                         (isSigned ? ", signed" : ", unsigned"));
            DataAllocator allocator;
            std::unique_ptr<DiscreteStorage> store(
                storage::createDiscreteStorage(&allocator, false, kind));
            std::map<Words, Handle> seen;
            std::map<Handle, Words> byHandle;
            for (int t = 0; t < 4000; ++t) {
                // One vector in five is long, up to 2499 values; the rest are under 30.
                uint32_t n = rng() % 5 == 0 ? rng() % 2500 : rng() % 30;
                int shape = int(rng() % 5);
                uint32_t bits = 1 + rng() % 32;
                Words v(n);
                uint32_t value = rng();
                for (uint32_t i = 0; i < n; ++i) {
                    // r keeps only the low bits bits; 32 is handled on its own because shifting 1u
                    // by 32 is undefined.
                    uint32_t r = bits == 32 ? rng() : rng() & ((1u << bits) - 1);
                    switch (shape) {
                    case 0: v[i] = r; break;               // plain
                    // A non-decreasing run with steps of 0 to 7, wrapping modulo 2^32 when value
                    // starts near the top.
                    case 1: v[i] = value += r & 7; break;  // ramp
                    // Shifting left then arithmetic right sign-extends the low bits, giving small
                    // negative and positive values.
                    case 2: v[i] = uint32_t(int32_t(r << (32 - bits)) >> (32 - bits)); break;
                    case 3: v[i] = rng() % 3 == 0 ? r : 0; break;  // sparse
                    default: v[i] = rng() % 2 ? 0u : ~0u; break;   // 0 / -1
                    }
                }
                // About a quarter of trials repeat a vector already seen, which exercises
                // deduplication.
                if (rng() % 4 == 0 && !seen.empty())
                    v = std::next(seen.begin(), rng() % seen.size())->first;
                // The length is refreshed because v may have been replaced by a repeated vector.
                n = uint32_t(v.size());
                Handle h = isSigned ? store->internSigned(asSigned(v), n, hashOf(v))
                                    : store->internUnsigned(v.data(), n, hashOf(v));
                auto found = seen.find(v);
                if (found != seen.end()) {
                    ASSERT_EQ(h, found->second) << "trial " << t;
                    continue;
                }
                auto other = byHandle.find(h);
                // A new vector must never receive a handle already given to another.
                ASSERT_TRUE(other == byHandle.end()) << "two vectors share handle " << h;
                seen.emplace(v, h);
                byHandle.emplace(h, v);
            }
            // The final pass retrieves every vector after all interns, so later growth must not
            // have spoiled earlier handles.
            for (const auto& [v, h] : seen) {
                Words out(v.size());
                uint32_t got =
                    isSigned ? store->retrieveSigned(reinterpret_cast<int32_t*>(out.data()), h)
                             : store->retrieveUnsigned(out.data(), h);
                ASSERT_EQ(got, v.size());
                ASSERT_EQ(out, v);
                ASSERT_TRUE(isSigned ? store->equalsSigned(asSigned(v), got, h)
                                     : store->equalsUnsigned(v.data(), got, h));
            }
        }
    }
}

// The chain heads of the stores through the doublings to 2^21 heads (the
// larger tables are mapped memory): each doubling moves a record of bucket
// i to i or i plus the old count by its kept hash bit, and the new heads
// start at zero.
TEST(BucketTable, DoublingsKeepRecordsInTheirBucketsAndStartAtZero)
{
    storage::BucketTable table(false);
    // Records stand for themselves, with kept hash bits of their own.
    const storage::Handle records[] = {1, 0x8001, 0x1ff, 0xffff, 0x1234};
    std::map<storage::Handle, uint32_t> buckets;
    // Each record is put at the head of bucket r & 0xffff, and the map remembers that bucket.
    for (storage::Handle r : records) table.head(buckets[r] = r & 0xffff) = r;
    // A multiplicative mix stands for the hash bits each record keeps, so the doubling has a bit
    // to move it by.
    auto keptBits = [](storage::Handle r) { return r * 0x9e3779b1u; };
    while (table.getBucketCount() < (1u << 21)) {
        const uint32_t old = table.getBucketCount();
        // Each chain ends at its record because the next-link callback answers 0; the third
        // callback puts the record at the head of its new bucket.
        table.grow(
            [](storage::Handle) { return storage::Handle(0); }, keptBits,
            [](storage::Handle r, storage::Handle* heads, uint32_t bucket) { heads[bucket] = r; });
        for (storage::Handle r : records) {
            // A record moves from bucket b to b + old exactly when its kept bits have the bit
            // worth old set; otherwise it stays.
            if (keptBits(r) & old) buckets[r] += old;
            ASSERT_EQ(table.head(buckets[r]), r) << std::hex << old;
        }
        uint32_t used = 0;
        // Buckets are sampled with a stride that grows with b, and at most the five records may
        // hold nonzero heads, so every new head starts at zero.
        for (uint32_t b = 0; b < table.getBucketCount(); b += 1 + b % 61)
            used += table.head(b) != 0;
        EXPECT_LE(used, std::size(records));
    }
}

}  // namespace
