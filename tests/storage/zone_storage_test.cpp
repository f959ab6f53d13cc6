// Zone stores: relations of four zones around a stored one under both
// exactness settings, reference counts, the one-clock zone, the scratch
// matrix, growth, and a random cross-check of all five kinds against the
// zone library's own relation.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/allocator.h"
#include "base/words.h"
#include "storage/zonestorage.h"
#include "zones/dbm.h"
#include "zones/encoded.h"
#include "zones/zone_test_support.h"

using storage::DBMStorage;
using storage::Handle;
using storage::ZoneStorage;
using zone_test::Matrix;

namespace {

constexpr int kKinds = 5;

uint32_t hashOf(const Matrix& m) { return base::hashWords(m.data(), m.size(), 0); }

std::unique_ptr<ZoneStorage> make(DataAllocator* allocator, int kind)
{
    return std::unique_ptr<ZoneStorage>(storage::createZoneStorage(allocator, false, kind));
}

storage::AbstractZoneStorage& table(ZoneStorage& store)
{
    return static_cast<storage::AbstractZoneStorage&>(store);
}

// The zone lo_i <= x_i <= hi_i over clocks 1 and 2, with x1 - x2 <= diff.
Matrix box(int32_t lo1, int32_t hi1, int32_t lo2, int32_t hi2, int32_t diff)
{
    Matrix m = zone_test::initialZone(3);
    dbmConstrain(m.data(), 3, 0, 1, dbmRawLe(-lo1));
    dbmConstrain(m.data(), 3, 1, 0, dbmRawLe(hi1));
    dbmConstrain(m.data(), 3, 0, 2, dbmRawLe(-lo2));
    dbmConstrain(m.data(), 3, 2, 0, dbmRawLe(hi2));
    dbmConstrain(m.data(), 3, 1, 2, dbmRawLe(diff));
    return m;
}

void setExact(ZoneStorage& store, bool exact)
{
    store.setProperty(storage::EXACT_RELATION, &exact);
}

// A store relates a given zone to its stored one: smaller 2, equal 3,
// larger 1, incomparable 0 when exact; without exact relations only
// inclusion is decided: 2, 2, 0, 0.
TEST(ZoneStorage, FourZonesUnderBothExactnessSettings)
{
    const Matrix stored = box(1, 5, 0, 3, 2);
    struct Case {
        const char* name;
        Matrix zone;
        uint32_t exact;
        uint32_t inexact;
    };
    const std::vector<Case> cases = {
        {"smaller", box(2, 4, 1, 2, 2), dbmSubset, dbmSubset},
        {"equal", box(1, 5, 0, 3, 2), dbmEqual, dbmSubset},
        {"larger", box(0, 6, 0, 4, 3), dbmSuperset, dbmDifferent},
        {"incomparable", box(3, 7, 0, 2, 6), dbmDifferent, dbmDifferent},
    };
    for (int kind = 0; kind < kKinds; ++kind) {
        for (bool exact : {true, false}) {
            SCOPED_TRACE(std::string(storage::zoneStorageName(kind)) +
                         (exact ? ", exact" : ", inclusion only"));
            DataAllocator allocator;
            auto store = make(&allocator, kind);
            EXPECT_TRUE(store->isExactRelation()) << "exact by default";
            setExact(*store, exact);
            EXPECT_EQ(store->isExactRelation(), exact);
            Handle h = store->intern(stored.data(), 3, hashOf(stored));
            for (const Case& c : cases) {
                EXPECT_EQ(store->relation(c.zone.data(), 3, h), exact ? c.exact : c.inexact)
                    << c.name;
                // The library's own relation agrees with the table.
                EXPECT_EQ(uint32_t(dbmRelation(c.zone.data(), stored.data(), 3)), c.exact)
                    << c.name;
            }
        }
    }
}

TEST(ZoneStorage, OneClockZoneIsHandleZero)
{
    const int32_t one[1] = {dbmLeZero};
    for (int kind = 0; kind < kKinds; ++kind) {
        SCOPED_TRACE(storage::zoneStorageName(kind));
        DataAllocator allocator;
        auto store = make(&allocator, kind);
        EXPECT_EQ(store->intern(one, 1, 12345), 0u);
        EXPECT_EQ(table(*store).getCount(), 0u);
        store->release(0);
        int32_t out[1] = {77};
        store->retrieve(out, 0);
        EXPECT_EQ(out[0], dbmLeZero);
        EXPECT_EQ(store->relation(one, 1, 0), uint32_t(dbmEqual));
        EXPECT_EQ(store->dimension(0), 1u);
        setExact(*store, false);
        EXPECT_EQ(store->relation(one, 1, 0), uint32_t(dbmSubset));
        int32_t wide[1] = {dbmLeZero};
        store->uniteInto(wide, 1, 0);
        EXPECT_EQ(wide[0], dbmLeZero);
    }
}

TEST(ZoneStorage, ReferenceCountsFreeAndSaturate)
{
    const Matrix zone = box(1, 5, 0, 3, 2);
    for (int kind = 0; kind < kKinds; ++kind) {
        SCOPED_TRACE(storage::zoneStorageName(kind));
        DataAllocator allocator;
        auto store = make(&allocator, kind);
        auto& counted = table(*store);
        Handle a = store->intern(zone.data(), 3, hashOf(zone));
        EXPECT_EQ(store->intern(zone.data(), 3, hashOf(zone)), a);
        EXPECT_EQ(counted.referenceCount(a), 2u);
        EXPECT_EQ(counted.getCount(), 1u);
        store->release(a);
        EXPECT_EQ(counted.getCount(), 1u);
        store->release(a);
        EXPECT_EQ(counted.getCount(), 0u) << "the second release frees the zone";
        EXPECT_EQ(counted.getNodeWords(), 0u);
        Handle b = store->intern(zone.data(), 3, hashOf(zone));
        EXPECT_EQ(counted.referenceCount(b), 1u) << "stored anew";
        EXPECT_EQ(counted.getCount(), 1u);

        for (int i = 0; i < 70000; ++i) store->intern(zone.data(), 3, hashOf(zone));
        EXPECT_EQ(counted.referenceCount(b), 65535u);
        for (int i = 0; i < 140000; ++i) store->release(b);
        EXPECT_EQ(counted.referenceCount(b), 65535u) << "a saturated zone is permanent";
        EXPECT_EQ(counted.getCount(), 1u);
        Matrix out(9);
        store->retrieve(out.data(), b);
        EXPECT_EQ(out, zone);
    }
}

TEST(ZoneStorage, ReleaseUnlinksFromAnyChainPosition)
{
    // Three zones forced into one chain (one hash): freeing the middle, the
    // first and the last in turn leaves the others findable.
    std::vector<Matrix> zones = {box(1, 5, 0, 3, 2), box(2, 5, 0, 3, 2), box(3, 5, 0, 3, 2)};
    for (int kind = 0; kind < kKinds; ++kind) {
        SCOPED_TRACE(storage::zoneStorageName(kind));
        for (int first : {0, 1, 2}) {
            DataAllocator allocator;
            auto store = make(&allocator, kind);
            std::vector<Handle> handles;
            for (const Matrix& z : zones) handles.push_back(store->intern(z.data(), 3, 42));
            store->release(handles[first]);
            for (int i = 0; i < 3; ++i) {
                if (i == first) continue;
                EXPECT_EQ(store->intern(zones[i].data(), 3, 42), handles[i]) << i;
            }
            Handle again = store->intern(zones[first].data(), 3, 42);
            Matrix out(9);
            store->retrieve(out.data(), again);
            EXPECT_EQ(out, zones[first]);
            EXPECT_EQ(table(*store).getCount(), 3u);
        }
    }
}

TEST(ZoneStorage, SimpleStoreKeepsDimensionInFirstEntry)
{
    const Matrix zone = box(1, 5, 0, 3, 2);
    DataAllocator allocator;
    auto store = make(&allocator, 0);
    Handle h = store->intern(zone.data(), 3, hashOf(zone));
    EXPECT_EQ(store->dimension(h), 3u);
    Matrix out(9, 0);
    store->retrieve(out.data(), h);
    EXPECT_EQ(out[0], dbmLeZero) << "the dimension does not leak into the bound";
    EXPECT_EQ(out, zone);
    // A relation reads the matrix with its diagonal and puts the dimension
    // back afterwards.
    EXPECT_EQ(store->relation(zone.data(), 3, h), uint32_t(dbmEqual));
    EXPECT_EQ(store->dimension(h), 3u);
}

TEST(ZoneStorage, ScratchGrowsForLargeDimensions)
{
    std::mt19937 rng(14);
    for (int kind : {1, 2, 3, 4}) {
        SCOPED_TRACE(storage::zoneStorageName(kind));
        DataAllocator allocator;
        auto store = make(&allocator, kind);
        auto& dbmStore = static_cast<DBMStorage&>(*store);
        EXPECT_EQ(dbmStore.getScratchCapacity(), 13u);
        Matrix small = zone_test::randomZone(13, rng, 100);
        Handle hs = store->intern(small.data(), 13, hashOf(small));
        EXPECT_EQ(store->relation(small.data(), 13, hs), uint32_t(dbmEqual));
        EXPECT_EQ(dbmStore.getScratchCapacity(), 13u);
        Matrix large = zone_test::randomZone(14, rng, 100);
        Handle hl = store->intern(large.data(), 14, hashOf(large));
        EXPECT_EQ(store->relation(large.data(), 14, hl), uint32_t(dbmEqual));
        EXPECT_EQ(dbmStore.getScratchCapacity(), 16u);
        EXPECT_EQ(store->dimension(hl), 14u);
        Matrix larger = zone_test::randomZone(30, rng, 100);
        Handle h30 = store->intern(larger.data(), 30, hashOf(larger));
        Matrix wide = zone_test::initialZone(30);
        store->uniteInto(wide.data(), 30, h30);
        EXPECT_EQ(wide, zone_test::initialZone(30)) << "the union with a subset changes nothing";
        EXPECT_EQ(dbmStore.getScratchCapacity(), 32u);
    }
}

// 65536 zones fill the buckets and the next doubles them; every handle
// still names its zone, and a release after the growth unlinks correctly.
TEST(ZoneStorage, GrowthKeepsEveryHandle)
{
    for (int kind : {0, 4}) {
        SCOPED_TRACE(storage::zoneStorageName(kind));
        DataAllocator allocator;
        auto store = make(&allocator, kind);
        const uint32_t n = 65536 + 500;
        std::vector<Handle> handles;
        for (uint32_t i = 0; i < n; ++i) {
            Matrix z = box(0, int32_t(i % 300) + 1, 0, int32_t(i / 300) + 1, 50000);
            handles.push_back(store->intern(z.data(), 3, hashOf(z)));
        }
        EXPECT_EQ(table(*store).getBucketCount(), 131072u);
        EXPECT_EQ(table(*store).getCount(), n);
        Matrix out(9);
        for (uint32_t i = 0; i < n; ++i) {
            Matrix z = box(0, int32_t(i % 300) + 1, 0, int32_t(i / 300) + 1, 50000);
            store->retrieve(out.data(), handles[i]);
            ASSERT_EQ(out, z) << i;
            ASSERT_EQ(store->intern(z.data(), 3, hashOf(z)), handles[i]) << i;
            store->release(handles[i]);
            if (i % 2 == 0) store->release(handles[i]);
        }
        EXPECT_EQ(table(*store).getCount(), n / 2);
        for (uint32_t i = 1; i < n; i += 2) {
            Matrix z = box(0, int32_t(i % 300) + 1, 0, int32_t(i / 300) + 1, 50000);
            ASSERT_EQ(store->intern(z.data(), 3, hashOf(z)), handles[i]) << i;
        }
    }
}

// Random closed zones of several dimensions and magnitudes (some beyond 16
// bits) in every kind: retrieve gives the zone back, equal zones share a
// handle, and relations agree with dbmRelation (exact) or inclusion.
TEST(ZoneStorage, RandomZonesAgainstLibrary)
{
    // Zones of dimensions 1 to 20, each followed by a copy loosened at one
    // entry and one tightened at one entry, so that inclusions both ways and
    // equal bounds on the stored constraints are frequent. Besides the
    // relation under the store's setting, the inclusion test and the cheap
    // exact relation (with its open answers, and the relation they settle
    // to) are checked against the zone library under both settings.
    std::mt19937 rng(106);
    std::vector<std::pair<uint32_t, Matrix>> zones;
    uint32_t openSeen[2] = {0, 0};  // open subset, open superset answers
    for (int t = 0; t < 90; ++t) {
        uint32_t dim = 1 + rng() % 20;
        int32_t maxConstant = rng() % 3 == 0 ? 40000 : 20;
        Matrix z = zone_test::randomZone(dim, rng, maxConstant);
        zones.emplace_back(dim, z);
        if (dim < 2) continue;
        uint32_t i = rng() % dim;
        uint32_t j = rng() % dim;
        if (i == j) continue;
        Matrix looser = z;
        looser[i * dim + j] = i == 0 ? dbmLeZero : dbmInfinity;
        dbmClose(looser.data(), dim);
        zones.emplace_back(dim, looser);
        Matrix tighter = z;
        if (z[i * dim + j] != dbmInfinity &&
            dbmConstrain(tighter.data(), dim, i, j, z[i * dim + j] - 1)) {
            zones.emplace_back(dim, tighter);
        }
    }
    for (int kind = 0; kind < kKinds; ++kind) {
        for (bool exact : {true, false}) {
            SCOPED_TRACE(std::string(storage::zoneStorageName(kind)) + (exact ? "" : ", inexact"));
            DataAllocator allocator;
            auto store = make(&allocator, kind);
            setExact(*store, exact);
            std::map<Matrix, Handle> seen;
            std::vector<Handle> handles;
            for (const auto& [dim, z] : zones) {
                Handle h = store->intern(z.data(), dim, hashOf(z));
                auto found = seen.find(z);
                if (found != seen.end()) {
                    EXPECT_EQ(h, found->second);
                }
                seen.emplace(z, h);
                handles.push_back(h);
                Matrix out(z.size(), 0);
                store->retrieve(out.data(), h);
                ASSERT_EQ(out, z);
                EXPECT_EQ(store->dimension(h), dim);
            }
            for (std::size_t i = 0; i < zones.size(); ++i) {
                for (std::size_t j = 0; j < zones.size(); ++j) {
                    if (zones[i].first != zones[j].first) continue;
                    const uint32_t dim = zones[i].first;
                    uint32_t expected =
                        dbmRelation(zones[i].second.data(), zones[j].second.data(), dim);
                    if (!exact) expected = (expected & dbmSubset) ? dbmSubset : dbmDifferent;
                    const int32_t* bounds = zones[i].second.data();
                    ASSERT_EQ(store->relation(bounds, dim, handles[j]), expected)
                        << i << " against " << j;
                    const uint32_t exactly = dbmRelation(bounds, zones[j].second.data(), dim);
                    ASSERT_EQ(store->includedIn(bounds, dim, handles[j]),
                              (exactly & dbmSubset) != 0)
                        << i << " against " << j;
                    const uint32_t open = store->relationOpen(bounds, dim, handles[j]);
                    if (open >= kEncodedOpenSubset) ++openSeen[open - kEncodedOpenSubset];
                    ASSERT_EQ(store->settleRelation(bounds, dim, handles[j], open), exactly)
                        << i << " against " << j;
                    if (open == kEncodedOpenSubset) {
                        ASSERT_TRUE(exactly == dbmSubset || exactly == dbmEqual) << i << " " << j;
                    } else if (open == kEncodedOpenSuperset) {
                        ASSERT_TRUE(exactly == dbmSuperset || exactly == dbmDifferent)
                            << i << " against " << j;
                    } else {
                        ASSERT_EQ(open, exactly) << i << " against " << j;
                    }
                }
            }
        }
    }
    // Both open answers were met (by the minimal-graph kinds).
    EXPECT_GT(openSeen[0], 200u);
    EXPECT_GT(openSeen[1], 200u);
}

TEST(ZoneStorage, RecentZonesSharedOnlyWhileStored)
{
    // The minimal-graph stores share a zone equal to a recently interned
    // one without analysing it. Interns and releases at random over a few
    // zones whose hashes share their top bits (three slots of the recent
    // table) or the whole hash: every intern answers the stored zone equal
    // to its bounds, counted as a map of the live zones counts it, also
    // after the last release freed the zone and its block went to another
    // zone. Dimension 400 is past the table's limit and interns without it.
    struct Case {
        uint32_t dim;
        int zones;
        int steps;
    };
    const Case cases[] = {{3, 6, 3000}, {9, 12, 3000}, {400, 3, 40}};
    std::mt19937 rng(4040);
    for (const Case& c : cases) {
        std::vector<Matrix> zones;
        std::vector<uint32_t> hashes;
        for (int z = 0; z < c.zones; ++z) {
            Matrix m = zone_test::initialZone(c.dim);
            for (int k = 0; k < 3; ++k) {
                const uint32_t i = 1 + rng() % (c.dim - 1);
                const uint32_t j = rng() % c.dim;
                if (i != j) dbmConstrain(m.data(), c.dim, i, j, dbmRawLe(int32_t(z + 2 * k + 1)));
            }
            ASSERT_FALSE(std::find(zones.begin(), zones.end(), m) != zones.end()) << z;
            zones.push_back(m);
            // Three slots (top 16 bits), the whole hash alike for pairs.
            hashes.push_back((uint32_t(z % 3) << 16) | uint32_t(z / 6));
        }
        for (int kind : {3, 4}) {
            SCOPED_TRACE(testing::Message() << storage::zoneStorageName(kind) << " dim " << c.dim);
            DataAllocator allocator;
            auto store = make(&allocator, kind);
            auto& counted = table(*store);
            std::vector<Handle> handles(zones.size(), 0);
            std::vector<uint32_t> counts(zones.size(), 0);
            Matrix out(std::size_t(c.dim) * c.dim);
            for (int step = 0; step < c.steps; ++step) {
                const std::size_t z = rng() % zones.size();
                if (counts[z] != 0 && rng() % 2 == 0) {
                    store->release(handles[z]);
                    --counts[z];
                    continue;
                }
                const Handle h = store->intern(zones[z].data(), c.dim, hashes[z]);
                if (counts[z] != 0) {
                    ASSERT_EQ(h, handles[z]) << "step " << step;
                }
                handles[z] = h;
                ++counts[z];
                ASSERT_EQ(counted.referenceCount(h), counts[z]) << "step " << step;
                store->retrieve(out.data(), h);
                ASSERT_EQ(out, zones[z]) << "step " << step;
                uint32_t live = 0;
                for (uint32_t n : counts) live += n != 0;
                ASSERT_EQ(counted.getCount(), live) << "step " << step;
            }
        }
    }
}

TEST(ZoneStorage, NamesAndKinds)
{
    const char* names[] = {"Simple DBM copy", "DBM copy without diagonal",
                           "DBM copy on int16 without diagonal", "DBM minimal graph reduction",
                           "DBM minimal graph reduction on int16"};
    for (int kind = 0; kind < kKinds; ++kind)
        EXPECT_STREQ(storage::zoneStorageName(kind), names[kind]);
    EXPECT_STREQ(storage::zoneStorageName(9), names[1]);
    EXPECT_STREQ(storage::zoneStorageName(-1), names[1]);
    DataAllocator allocator;
    EXPECT_NE(dynamic_cast<storage::SimpleDBMStorage*>(make(&allocator, 0).get()), nullptr);
    EXPECT_NE(dynamic_cast<storage::MinDBMStorage*>(make(&allocator, 3).get()), nullptr);
    EXPECT_NE(dynamic_cast<storage::MinDBMStorage*>(make(&allocator, 4).get()), nullptr);
    auto other = make(&allocator, 9);
    EXPECT_NE(dynamic_cast<DBMStorage*>(other.get()), nullptr);
    EXPECT_EQ(dynamic_cast<storage::MinDBMStorage*>(other.get()), nullptr);
}

}  // namespace

namespace {

// A zone related to z by intersections and unions with other zones: 0 z
// itself, 1 within z, 2 around z, 3 around a zone within z, else unrelated.
Matrix derived(const Matrix& z, uint32_t dim, int kind, std::mt19937& rng)
{
    if (kind > 3) return zone_test::randomZone(dim, rng, 20);
    Matrix m = z;
    if (kind == 1 || kind == 3) {
        Matrix cut = m;
        const Matrix other = zone_test::randomZone(dim, rng, 20, int(dim));
        if (dbmIntersect(cut.data(), other.data(), dim)) m = cut;
    }
    if (kind >= 2) {
        const Matrix other = zone_test::randomZone(dim, rng, 20);
        dbmConvexUnion(m.data(), other.data(), dim);
    }
    return m;
}

}  // namespace

// Families of related zones (equal, subsets, supersets, unions, unrelated)
// compared with every stored zone of their dimension from one reused buffer,
// with interning between the comparisons: every relation is dbmRelation's
// and every intern finds the equal stored zone.
TEST(ZoneStorage, RelatedZonesFromOneBufferWithInterningBetween)
{
    std::mt19937 rng(2104);
    std::vector<std::pair<uint32_t, Matrix>> zones;
    for (int family = 0; family < 24; ++family) {
        const uint32_t dim = 3 + rng() % 12;
        Matrix z = zone_test::randomZone(dim, rng, family % 4 == 0 ? 40000 : 20);
        for (int kind = 0; kind < 6; ++kind) zones.emplace_back(dim, derived(z, dim, kind, rng));
    }
    for (int kind = 0; kind < kKinds; ++kind) {
        SCOPED_TRACE(storage::zoneStorageName(kind));
        DataAllocator allocator;
        auto store = make(&allocator, kind);
        std::vector<Handle> handles;
        for (const auto& [dim, z] : zones)
            handles.push_back(store->intern(z.data(), dim, hashOf(z)));
        Matrix buffer;
        for (std::size_t i = 0; i < zones.size(); ++i) {
            const uint32_t dim = zones[i].first;
            buffer = zones[i].second;
            for (std::size_t j = 0; j < zones.size(); ++j) {
                if (zones[j].first != dim) continue;
                ASSERT_EQ(store->relation(buffer.data(), dim, handles[j]),
                          dbmRelation(buffer.data(), zones[j].second.data(), dim))
                    << i << " against " << j;
                if (j % 5 == 0) {
                    // Interning another zone between two comparisons.
                    const auto& [otherDim, other] = zones[(i + j) % zones.size()];
                    Handle h = store->intern(other.data(), otherDim, hashOf(other));
                    Matrix out(other.size());
                    store->retrieve(out.data(), h);
                    ASSERT_EQ(out, other);
                    store->release(h);
                }
            }
            Handle again = store->intern(buffer.data(), dim, hashOf(buffer));
            EXPECT_EQ(again, handles[i]);
            store->release(again);
        }
    }
}

// The minimal-graph stores keep decoded zones by handle. A churn of zones
// interned and released (their blocks, and so their handles, reused for
// other zones), the store cleared, and the dimension changing between
// rounds, then one too large for slots: every retrieval gives the zone
// stored under the handle now, and every open relation settles to
// dbmRelation's.
TEST(ZoneStorage, DecodedZonesFollowReusedHandles)
{
    std::mt19937 rng(4077);
    for (int kind : {3, 4}) {
        SCOPED_TRACE(storage::zoneStorageName(kind));
        DataAllocator allocator;
        auto store = make(&allocator, kind);
        uint32_t reused = 0;
        uint32_t settled = 0;
        for (int round = 0; round < 6; ++round) {
            const uint32_t dim = 4 + uint32_t(round % 3) * 3;
            std::vector<std::pair<Handle, Matrix>> live;
            std::map<Handle, Matrix> released;  // freed handles, their last zone
            const Matrix base = zone_test::randomZone(dim, rng, round % 2 == 0 ? 20 : 40000);
            const int steps = 600;
            for (int step = 0; step < steps; ++step) {
                const Matrix& from = live.empty() ? base : live[rng() % live.size()].second;
                Matrix z = derived(from, dim, int(rng() % 6), rng);
                const Handle h = store->intern(z.data(), dim, hashOf(z));
                const auto before = released.find(h);
                if (before != released.end()) {
                    if (before->second != z) ++reused;
                    released.erase(before);
                }
                live.emplace_back(h, z);
                // Compare a zone with stored ones, and take one out.
                const Matrix& probe = live[rng() % live.size()].second;
                for (int k = 0; k < 3; ++k) {
                    const auto& [stored, zone] = live[rng() % live.size()];
                    const uint32_t open = store->relationOpen(probe.data(), dim, stored);
                    if (open >= kEncodedOpenSubset) ++settled;
                    ASSERT_EQ(store->settleRelation(probe.data(), dim, stored, open),
                              dbmRelation(probe.data(), zone.data(), dim));
                }
                const auto& [taken, zone] = live[rng() % live.size()];
                Matrix out(zone.size());
                store->retrieve(out.data(), taken);
                ASSERT_EQ(out, zone);
                if (live.size() > 6 || rng() % 3 == 0) {
                    const std::size_t gone = rng() % live.size();
                    store->release(live[gone].first);
                    // Equal zones share a handle: freed with its last holder.
                    bool held = false;
                    for (std::size_t k = 0; k < live.size(); ++k)
                        held |= k != gone && live[k].first == live[gone].first;
                    if (!held) released[live[gone].first] = live[gone].second;
                    live.erase(live.begin() + std::ptrdiff_t(gone));
                }
            }
            if (round % 2 == 1) {
                store->clear();
            } else {
                for (const auto& [h, z] : live) store->release(h);
            }
        }
        EXPECT_GT(reused, 100u) << "handles were reused for other zones";
        EXPECT_GT(settled, 100u);
        // Dimension 257 gets no slots (two of its matrices pass the words
        // allowed): the zones are decoded for each use.
        const uint32_t dim = 257;
        Matrix z = zone_test::initialZone(dim);
        ASSERT_TRUE(dbmConstrain(z.data(), dim, 1, 0, dbmRawLe(5)));
        ASSERT_TRUE(dbmConstrain(z.data(), dim, 2, 1, dbmRawLe(1)));
        Matrix wider = z;
        dbmDelay(wider.data(), dim);
        const Handle h = store->intern(z.data(), dim, hashOf(z));
        const uint32_t open = store->relationOpen(wider.data(), dim, h);
        EXPECT_EQ(open, kEncodedOpenSuperset);
        EXPECT_EQ(store->settleRelation(wider.data(), dim, h, open), uint32_t(dbmSuperset));
        Matrix out(z.size());
        store->retrieve(out.data(), h);
        EXPECT_EQ(out, z);
    }
}
