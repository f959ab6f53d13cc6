/*
 * Checks a set-associative table of recently used entries, keyed by uint32_t with payload words
 * per slot, where a key belongs to one set and a full set gives up the way used less recently.
 * keep and holds act as an owner would: keep picks a slot with replace, writes the payload and
 * then names the slot, and holds finds the key and checks that its payload belongs to it. Scripted
 * steps exercise one set of a two-way table. Random runs compare the table against a std::set of
 * keys that may still be held. Further tests check that reset reuses memory it already has and
 * that a reset whose allocation fails leaves the table as it was.
 */
#include "base/recent_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/failing_allocation.h"

namespace {

using TwoWay = base::RecentTable<uint32_t, uint32_t, 2, base::ReleasedNames>;
using DirectMapped = base::RecentTable<uint32_t, uint32_t, 1, base::ReleasedNames>;

// Keeps key in its set (key & (sets - 1)) with payload {key, key * 7}, as an
// owner does: replace, write, name.
template <typename Table>
void keep(Table& table, uint32_t key)
{
    const uint32_t slot = table.replace(table.setOf(key));
    table.payload(slot)[0] = key;
    // key * 7 ties the second word to the key, so holds can tell a payload left behind by another
    // key.
    table.payload(slot)[1] = key * 7;
    table.name(slot, key);
}

template <typename Table>
bool holds(const Table& table, uint32_t key)
{
    // The predicate matches the key exactly and ignores the payload; kNone means no slot of the
    // set matched.
    const uint32_t slot =
        table.find(table.setOf(key), [key](uint32_t k, const uint32_t*) { return k == key; });
    if (slot == Table::kNone) return false;
    // A found slot must carry the payload keep wrote for this key, so a slot reused by another key
    // shows up as a failure.
    EXPECT_EQ(table.payload(slot)[0], key);
    EXPECT_EQ(table.payload(slot)[1], key * 7);
    return true;
}

// One set of a two-way table: keys 1, 5, 9, ... share set 1 of 4. Steps:
// "+k" keep k, "?k" expect k found, "!k" expect k not found, "-k" forget k.
struct Script {
    const char* steps;
    const char* why;
};

// E.g. "+1 +5 +9": set 1 holds 1 and 5, and keeping 9 gives up 1, the one used less recently. In
// the fourth script the hit on 1 makes 5 the older one, so 9 replaces 5 instead.
const Script kTwoWayScripts[] = {
    {"+1 ?1 !5", "a key kept is found, another of its set is not"},
    {"+1 +5 ?1 ?5", "two keys of one set are both kept"},
    {"+1 +5 +9 !1 ?5 ?9", "a third replaces the one used less recently"},
    {"+1 +5 ?1 +9 ?1 !5 ?9", "a hit makes its way the more recent one"},
    {"+1 +5 -1 !1 ?5", "forget empties only its key's slot"},
    {"+1 +5 -13 ?1 ?5", "forgetting a key not held changes nothing"},
    {"+1 +2 +5 +6 ?1 ?2 ?5 ?6", "sets are independent"},
};

TEST(RecentTable, TwoWayScripts)
{
    for (const Script& script : kTwoWayScripts) {
        SCOPED_TRACE(script.why);
        TwoWay table;
        // Four sets of two ways, each slot with two payload words.
        ASSERT_TRUE(table.reset(4, 2));
        std::string steps = script.steps;
        // Each step is its operator character followed by a number; the next step starts just
        // after the next space.
        for (std::size_t at = 0; at < steps.size(); at = steps.find(' ', at) + 1) {
            const char op = steps[at];
            const uint32_t key = uint32_t(std::stoul(steps.substr(at + 1)));
            if (op == '+') keep(table, key);
            if (op == '?') {
                EXPECT_TRUE(holds(table, key)) << key;
            }
            if (op == '!') {
                EXPECT_FALSE(holds(table, key)) << key;
            }
            if (op == '-') table.forget(table.setOf(key), key);
            // The table must be valid after every step, not only at the end.
            EXPECT_TRUE(table.isValid());
            // The last step has no space after it; without this break, find would return npos,
            // npos + 1 wraps to 0 and the script would start over forever.
            if (steps.find(' ', at) == std::string::npos) break;
        }
    }
}

// Random keeps, look-ups and forgets against the set of keys that may be
// held: a key found was kept and not forgotten since, with its own payload;
// in a direct-mapped table the key kept last in a set is always found.
template <typename Table>
void checkRandomly(uint32_t ways)
{
    // Seeding with the way count keeps each run repeatable and different between the two tables.
    std::mt19937 random(ways);
    Table table;
    ASSERT_TRUE(table.reset(8, 2));
    std::set<uint32_t> live;
    std::vector<uint32_t> lastKept(8, 0);
    for (int step = 0; step < 20000; ++step) {
        // 64 keys over 8 sets give eight keys per set, so sets fill and entries are given up
        // often.
        const uint32_t key = 1 + random() % 64;
        // One draw in eight forgets, two keep and five only look up.
        switch (random() % 8) {
        case 0:
            table.forget(table.setOf(key), key);
            live.erase(key);
            if (lastKept[table.setOf(key)] == key) lastKept[table.setOf(key)] = 0;
            break;
        case 1:
        case 2:
            // Keeps only a key not found, so live holds each key once and lastKept records the
            // newest key of its set.
            if (!holds(table, key)) {
                keep(table, key);
                live.insert(key);
                lastKept[table.setOf(key)] = key;
            }
            break;
        default:
            // A found key must be in live, kept and not forgotten since; a key not found proves
            // nothing, as it may have been replaced.
            if (holds(table, key)) {
                EXPECT_TRUE(live.count(key)) << "step " << step;
            }
            break;
        }
        // Every 5000 steps clear empties the whole table, after which none of the keys 1 to 64 may
        // be found.
        if (step % 5000 == 4999) {
            table.clear();
            live.clear();
            std::fill(lastKept.begin(), lastKept.end(), 0);
            for (uint32_t k = 1; k <= 64; ++k) EXPECT_FALSE(holds(table, k));
        }
        // Only for the direct-mapped table: its one way per set must still hold the key kept there
        // last, unless that key was forgotten.
        for (uint32_t set = 0; set < 8 && ways == 1; ++set) {
            if (lastKept[set] != 0) {
                EXPECT_TRUE(holds(table, lastKept[set]));
            }
        }
    }
    EXPECT_TRUE(table.isValid());
}

TEST(RecentTable, RandomAgainstKeysHeld)
{
    checkRandomly<DirectMapped>(1);
    checkRandomly<TwoWay>(2);
}

TEST(RecentTable, ResetKeepsMemoryItHasAndEmpties)
{
    TwoWay table;
    EXPECT_FALSE(table.made());
    EXPECT_TRUE(table.isValid());
    ASSERT_TRUE(table.reset(8, 4));
    keep(table, 3);
    const uint32_t* before = table.payload(0);
    ASSERT_TRUE(table.reset(4, 4));
    // Going from 8 sets to 4 with the same slot size keeps the same block, so payload(0) does not
    // move, yet the key kept before is gone.
    EXPECT_EQ(table.payload(0), before);
    EXPECT_FALSE(holds(table, 3));
    // drop returns the table to the unmade state, which must still count as valid.
    table.drop();
    EXPECT_FALSE(table.made());
    EXPECT_TRUE(table.isValid());
}

TEST(RecentTable, FailedResetChangesNothing)
{
    // Each round lets FailingAllocation fail at step n; once reached() says the failure never
    // came, reset must have succeeded and the loop ends.
    for (std::size_t n = 1;; ++n) {
        TwoWay table;
        ASSERT_TRUE(table.reset(2, 2));
        keep(table, 1);
        keep(table, 2);
        bool made;
        bool reached;
        {
            testsupport::FailingAllocation failing(n);
            // 64 sets of eight-word slots need more memory than the table has, so the armed
            // failure can hit this reset.
            made = table.reset(64, 8);
            reached = failing.reached();
        }
        EXPECT_TRUE(table.isValid());
        if (!reached) {
            EXPECT_TRUE(made);
            EXPECT_EQ(table.setCount(), 64u);
            // A successful reset empties the table, so key 1 is gone.
            EXPECT_FALSE(holds(table, 1));
            break;
        }
        SCOPED_TRACE(n);
        EXPECT_FALSE(made);
        // A failed reset must leave the set count, the slot size and both kept keys with their
        // payloads as they were.
        EXPECT_EQ(table.setCount(), 2u);
        EXPECT_EQ(table.slotWords(), 2u);
        EXPECT_TRUE(holds(table, 1));
        EXPECT_TRUE(holds(table, 2));
    }
}

}  // namespace
