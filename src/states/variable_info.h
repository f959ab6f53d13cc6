// Variable information tables and integer vectors: the discrete part of a
// search state.
//
// Every state holds two vectors of 32-bit integers: the integer variables of
// the model (bounded integers and booleans, element by element) and the meta
// variables (values kept with a state that do not distinguish states, such as
// the hidden search-depth counter "#depth"). A VariableInfo says what each
// position of such a vector is: an entry per position with its name, range and
// initial value; the entry's place in the list is its position in the vector.
// There are exactly two tables, VariableInfo::integers() and
// VariableInfo::metas(), process-wide for the whole run: the compiler fills
// them, the model checker clears them when it discards a model. Their sizes fix
// the vector lengths of every state, their bounds are the range checks of the
// run-time integer and meta variables, their initial values make the initial
// state. States are only made once both tables are complete.
//
// An IntegerVector is laid out in place in memory its owner provides (a
// state's pool block): word 0 the count n, words 1..n the values. It owns
// nothing.
#ifndef KELVOR_STATES_VARIABLE_INFO_H
#define KELVOR_STATES_VARIABLE_INFO_H

#include <cassert>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

class IntegerVector {
public:
    // Writes the count; the values are left to the owner.
    explicit IntegerVector(uint32_t n) : count(n) {}
    IntegerVector(const IntegerVector&) = delete;
    IntegerVector& operator=(const IntegerVector&) = delete;

    // Words taken by a vector of n values (the count word included).
    static constexpr uint32_t sizeInWords(uint32_t n) { return n + 1; }

    uint32_t size() const { return count; }
    int32_t* values() { return reinterpret_cast<int32_t*>(this + 1); }
    const int32_t* values() const { return reinterpret_cast<const int32_t*>(this + 1); }
    int32_t& operator[](uint32_t i)
    {
        assert(i < count);
        return values()[i];
    }
    int32_t operator[](uint32_t i) const
    {
        assert(i < count);
        return values()[i];
    }

    // Copies the values (not the count) of a vector with the same count; this
    // vector's count decides how many.
    void assign(const IntegerVector& other);
    // True when all values are equal; the counts are assumed equal.
    bool equals(const IntegerVector& other) const;

private:
    uint32_t count;
};

static_assert(sizeof(IntegerVector) == 4, "an integer vector is its count word, then the values");

class VariableInfo {
public:
    struct Entry {
        int32_t lower;     // least value the variable may take
        int32_t upper;     // greatest value
        int32_t initial;   // value in the initial state
        int32_t index;     // position in the state vector (= position in the table)
        std::string name;  // full name, unique within one table
    };

    // The table of the integer variables (indexed by a RegularVariable's
    // integer index) and of the meta variables (by a MetaVariable's index).
    static VariableInfo& integers();
    static VariableInfo& metas();

    // Appends an entry whose index is the old size and returns that index.
    // Throws std::runtime_error "Duplicate variables added to VariableInfo."
    // and adds nothing when an entry of that name exists. Constant time on
    // average: a model of millions of variables is laid out in linear time.
    int32_t add(const std::string& name, int32_t lower, int32_t upper, int32_t initial);

    // Position of the entry with exactly this name, or -1 (hashed).
    int32_t indexOf(const std::string& name) const;

    void clear();
    uint32_t size() const { return static_cast<uint32_t>(entries.size()); }
    const Entry& operator[](uint32_t i) const
    {
        assert(i < entries.size());
        return entries[i];
    }

    // Writes every entry's initial value into the vector at the entry's index.
    // The vector holds at least size() values.
    void writeInitialValues(IntegerVector& vector) const;

    // For each entry: name, "=", the vector's value at the entry's index, " ".
    void printValues(const IntegerVector& vector, std::ostream& out) const;

    // For each entry: "Variable <name> (<index>)\n  Domain: [<lower>, <upper>]
    // = <initial>\n".
    friend std::ostream& operator<<(std::ostream& out, const VariableInfo& info);

private:
    // The slot of the name index where `name` is or would go.
    uint32_t slotOf(const std::string& name, uint32_t hash) const;
    // Doubles the name index and places every entry again.
    void growIndex();

    std::vector<Entry> entries;
    // Open-addressing index of the names: a power-of-two count of slots, each
    // 0 (free) or an entry's position plus 1, probed linearly from the name's
    // hash; kept at most half full. Entries are never removed one by one, so
    // no slot is ever freed except by clear().
    std::vector<uint32_t> slots;
};

#endif
