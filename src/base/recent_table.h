// Small caches of recent look-ups: a table of sets of kWays slots (one:
// direct-mapped; two: two-way), each slot a key naming what it holds and a
// payload of `stride` words that the owner reads and writes. The owner
// picks a slot's set from bits of its own (setOf masks them) and decides
// what matches; the table keeps the slots, the choice of the way to
// replace and the rule below.
//
// Representation: keys[set * kWays + way] (Key() for an empty slot),
// payload words [slot * stride, (slot + 1) * stride), and in a two-way
// table a mark per set: the way used more recently, which a hit or a
// replacement sets and a miss replaces the other of. An empty slot never
// matches and its payload is never read; a slot being replaced is empty
// until the owner names it (name) after writing its payload, so that no key
// ever stands beside a payload half written.
//
// A slot never outlives what it names. How that holds is the table's
// release policy, given as its Release parameter:
//   KeptNames      what a key names lives as long as the table does (or
//                  until the owner frees everything and calls clear or
//                  drop): slots are never emptied one by one, and the table
//                  has no forget.
//   ReleasedNames  what a key names may go while the table lives, and its
//                  key come back for something else: the owner calls
//                  forget(set, key) when the last reference goes, and clear
//                  or drop when everything goes.
//
// A failed allocation changes nothing: reset computes the new shape into
// locals, allocates what it needs, and only then commits (the table stays as
// it was and answers false). Look-ups, replacement and release neither
// allocate nor throw.
#ifndef KELVOR_BASE_RECENT_TABLE_H
#define KELVOR_BASE_RECENT_TABLE_H

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace base {

// Release policies of RecentTable (above).
struct KeptNames {
    static constexpr bool kForgets = false;
};
struct ReleasedNames {
    static constexpr bool kForgets = true;
};

template <typename Key, typename Word, uint32_t kWays, typename Release>
class RecentTable {
    static_assert(kWays == 1 || kWays == 2, "direct-mapped or two-way");

public:
    static constexpr uint32_t kNone = ~uint32_t(0);

    constexpr RecentTable() = default;
    RecentTable(const RecentTable&) = delete;
    RecentTable& operator=(const RecentTable&) = delete;

    // Makes the table sets (a power of two) x kWays slots of stride words
    // (0 for none), every slot empty; keeps the memory it has when that is
    // enough. False, nothing changed, when the memory is not there.
    bool reset(uint32_t newSets, uint32_t newStride) noexcept
    {
        assert(newSets != 0 && (newSets & (newSets - 1)) == 0);
        const std::size_t slots = std::size_t(newSets) * kWays;
        const std::size_t words = slots * newStride;
        std::unique_ptr<Key[]> newKeys;
        std::unique_ptr<Word[]> newWords;
        std::unique_ptr<uint8_t[]> newMarks;
        try {
            if (slots > keyCapacity) newKeys.reset(new Key[slots]);
            if (words > wordCapacity) newWords.reset(new Word[words]);
            if (kWays > 1 && newSets > markCapacity) newMarks.reset(new uint8_t[newSets]);
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (newKeys) {
            keys = std::move(newKeys);
            keyCapacity = slots;
        }
        if (newWords) {
            words_ = std::move(newWords);
            wordCapacity = words;
        }
        if (newMarks) {
            marks = std::move(newMarks);
            markCapacity = newSets;
        }
        sets = newSets;
        stride = newStride;
        clear();
        return true;
    }
    // Frees the memory; no slots.
    void drop() noexcept
    {
        keys.reset();
        words_.reset();
        marks.reset();
        keyCapacity = wordCapacity = markCapacity = 0;
        sets = stride = 0;
    }
    // Empties every slot.
    void clear() noexcept
    {
        std::fill(keys.get(), keys.get() + std::size_t(sets) * kWays, Key());
        if (kWays > 1) std::fill(marks.get(), marks.get() + sets, uint8_t(0));
    }

    // The table has slots (reset succeeded since the last drop).
    bool made() const { return sets != 0; }
    uint32_t setCount() const { return sets; }
    uint32_t slotWords() const { return stride; }
    // The set of the owner's bits (the table made).
    uint32_t setOf(uint32_t bits) const { return bits & (sets - 1); }

    // The slot of the set whose key is not empty and for which
    // match(key, payload) holds, now the more recent way (the mark is no
    // part of what the table holds); kNone when there is none. The more
    // recent way is tried first: it is the one a hit finds most often.
    template <typename Match>
    uint32_t find(uint32_t set, Match&& match) const noexcept
    {
        uint32_t slot = set * kWays;
        if (kWays == 1) {
            return keys[slot] != Key() && match(keys[slot], payload(slot)) ? slot : kNone;
        }
        const uint8_t recent = marks[set];
        if (keys[slot + recent] != Key() && match(keys[slot + recent], payload(slot + recent)))
            return slot + recent;
        slot += 1 - recent;
        if (keys[slot] != Key() && match(keys[slot], payload(slot))) {
            marks[set] = uint8_t(1 - recent);
            return slot;
        }
        return kNone;
    }
    // The slot of the set to overwrite (the way used less recently), now
    // empty and marked most recent. The owner writes its payload, then
    // names it.
    uint32_t replace(uint32_t set) noexcept
    {
        uint32_t slot = set * kWays;
        if (kWays > 1) {
            const uint8_t way = uint8_t(1 - marks[set]);
            marks[set] = way;
            slot += way;
        }
        keys[slot] = Key();
        return slot;
    }
    // The slot now holds what key names (its payload written).
    void name(uint32_t slot, Key key) noexcept
    {
        assert(key != Key());
        keys[slot] = key;
    }
    // Empties the set's slots named key: what it names has gone.
    void forget(uint32_t set, Key key) noexcept
    {
        static_assert(Release::kForgets, "what a KeptNames table names is never released");
        const uint32_t first = set * kWays;
        for (uint32_t way = 0; way < kWays; ++way) {
            if (keys[first + way] == key) keys[first + way] = Key();
        }
    }

    Key keyAt(uint32_t slot) const { return keys[slot]; }
    Word* payload(uint32_t slot) const { return words_.get() + std::size_t(slot) * stride; }
    // Starts loading the set's first payload, or its keys when slots have
    // no payload (the keys are the smaller array, mostly cached already).
    void prefetch(uint32_t set) const
    {
        if (stride != 0) {
            __builtin_prefetch(payload(set * kWays));
        } else {
            __builtin_prefetch(keys.get() + std::size_t(set) * kWays);
        }
    }

    // The fields agree: a power of two of sets within the memory held, every
    // mark a way; no slots and no memory once dropped.
    bool isValid() const
    {
        if (sets == 0) return stride == 0 && !keys && !words_ && !marks;
        if ((sets & (sets - 1)) != 0) return false;
        const std::size_t slots = std::size_t(sets) * kWays;
        if (slots > keyCapacity || slots * stride > wordCapacity || keys == nullptr) return false;
        if (stride != 0 && words_ == nullptr) return false;
        if (kWays > 1) {
            if (sets > markCapacity || marks == nullptr) return false;
            return std::all_of(marks.get(), marks.get() + sets,
                               [](uint8_t way) { return way < kWays; });
        }
        return true;
    }

private:
    std::unique_ptr<Key[]> keys;
    std::unique_ptr<Word[]> words_;
    std::unique_ptr<uint8_t[]> marks;  // two-way: the way used more recently, per set
    std::size_t keyCapacity = 0;
    std::size_t wordCapacity = 0;
    std::size_t markCapacity = 0;
    uint32_t sets = 0;
    uint32_t stride = 0;
};

}  // namespace base

#endif
