// Symmetry reduction over scalar sets.
//
// The elements of a scalar set are interchangeable: permuting them in a state
// gives an equivalent state. SymmetryFilter brings every successor it
// receives into a canonical form of its equivalence class, in place, before
// the state reaches the passed/waiting list, so that symmetric states are
// stored and explored once.
//
// Representation. The filter keeps, per scalar set (in the order the
// compiler met them), a SymmetrySet: its size n, the integer variables whose
// values are elements of the set (`data`), and n element records indexed by
// element value. An element record lists, in declaration order, the
// processes, integer variables and clocks that belong to that element (the
// process instantiated for it, the array entry indexed by it, ...). All
// elements of one set are declared alike, so position k of two elements'
// lists denotes corresponding objects. Per process the filter also keeps the
// process's locations by their number within the process, so that an element
// exchange can move a process to the location with its partner's number.
//
// Canonical form: per set, a stable cocktail-shaker sort of the element
// numbers by compareElements (locations, then the variables in one merged
// walk with the set's own variables, then the clocks), then the state is
// rearranged by exchanging elements until the sorted order is in place. The
// next set is sorted on the state the previous set left. The permutation
// arrays are made once at initialise; a state costs no allocation.
#ifndef KELVOR_EXPLORATION_SYMMETRY_H
#define KELVOR_EXPLORATION_SYMMETRY_H

#include <cstdint>
#include <iosfwd>
#include <vector>

#include "exploration/successor.h"
#include "modellib/model/type.h"

class Location;
class ScalarInfo;
class SymbolicState;
class System;

// Property key: the compiler's ScalarInfo (a ScalarInfo pointer).
extern const char SCALARSET_INFO[];

struct SymmetryElement {
    int32_t value = 0;               // the element's number in its set
    std::vector<int32_t> processes;  // process indices
    std::vector<int32_t> variables;  // integer-variable indices
    std::vector<int32_t> clocks;     // clock indices (zone positions)
};

struct SymmetrySet {
    int32_t size = 0;
    ZEVO::type_t type;
    std::vector<int32_t> data;              // variables holding elements of the set
    std::vector<SymmetryElement> elements;  // size records, element i has value i
};

// Sets larger than this take no part in the reduction: a permutation array
// per set is made at initialise and a sort pass walks all elements, so a
// huge declared size must not cost memory or time in proportion. Leaving a
// set out only explores more states; nothing is lost.
constexpr int32_t maxSymmetricElements = 65536;

// The sets of a compiled model's ScalarInfo as the filter keeps them: the
// size of a set is the number of its element values, taken from the element
// records and from the declared range of the set's own variables (in the
// process-wide integer-variable table); element records the compiler did not
// make stay empty.
std::vector<SymmetrySet> copyScalarSets(const ScalarInfo& info);

class SymmetryFilter : public SuccessorPairFilter {
public:
    // SCALARSET_INFO copies the sets (copyScalarSets); SYSTEM builds the
    // location tables (Bug "Location index mismatch in SymmetryFilter" when
    // the system lists a location out of order within its process). Every
    // other key is ignored.
    void setProperty(const char* key, void* value) override;
    // One identity permutation per set.
    void initialise() override;
    // Canonicalises the pair's state in place and hands the pair on; answers
    // what downstream answers. The edge array is not looked at.
    bool receive(SuccessorPair* pair) override;

    // The sets and the system as the two properties give them.
    void setScalarSets(std::vector<SymmetrySet> sets);
    void setSystem(System& system);

    // Brings the state into canonical form; needs initialise.
    void canonicalise(SymbolicState& state);
    // Negative when element a goes before element b on the state, positive
    // when b goes first, 0 when they are equal.
    int compareElements(const SymmetrySet& set, const SymmetryElement& a, const SymmetryElement& b,
                        const SymbolicState& state) const;
    // Exchanges elements a and b of the set in the state.
    void swapElements(const SymmetrySet& set, const SymmetryElement& a, const SymmetryElement& b,
                      SymbolicState& state) const;

    const std::vector<SymmetrySet>& getScalarSets() const { return scalarSets; }

    // The sets, for diagnostics (standard error by default); the search never
    // calls it.
    void printScalarSets(std::ostream& out) const;
    void printScalarSets() const;

private:
    // A stable shaker sort of perm by compareElements on the state.
    void sortElements(const SymmetrySet& set, std::vector<int32_t>& perm,
                      const SymbolicState& state) const;

    std::vector<SymmetrySet> scalarSets;
    std::vector<std::vector<const Location*>> processLocations;
    std::vector<std::vector<int32_t>> permutations;
};

// A new filter with empty tables (count 0).
SymmetryFilter* createSymmetryFilter();

#endif
