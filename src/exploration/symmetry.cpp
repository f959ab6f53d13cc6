/*
 * Puts each received successor's state into one canonical form under permutations of scalar-set
 * elements, so that symmetric states look alike. copyScalarSets turns the compiler's ScalarInfo
 * into SymmetrySet records, setSystem builds per-process tables of locations indexed by their
 * number, and initialise makes one identity permutation per set; all three come before receive.
 * For each set in turn, canonicalise sorts that set's permutation with sortElements, which ranks
 * elements with compareElements on the current state, and then applies the sorted order by
 * exchanging element pairs with swapElements. Each application leaves the permutation as the
 * identity again, so the next state starts from it.
 */
#include "exploration/symmetry.h"

#include <algorithm>
#include <iostream>
#include <utility>

#include "compiler/scalar_info.h"
#include "states/errors.h"
#include "states/location.h"
#include "states/symbolic_state.h"
#include "states/system.h"
#include "states/variable_info.h"
#include "states/zone_block.h"
#include "storage/propertykeys.h"

// setProperty tests keys by address, so a caller must pass this array itself; an equal string
// elsewhere does not match.
const char SCALARSET_INFO[] = "old-moklinor:SCALARSET_INFO";

namespace {

// x_a - x_b <= 0 is entailed when the bound on a - b is at most the
// non-strict bound 0.
constexpr raw_t nonStrictZero = 1;

// Writes the list as "{1,2,3}", and an empty list as "{}".
void printList(std::ostream& out, const std::vector<int32_t>& list)
{
    out << '{';
    for (size_t k = 0; k < list.size(); ++k) {
        out << (k == 0 ? "" : ",") << list[k];
    }
    out << '}';
}

}  // namespace

std::vector<SymmetrySet> copyScalarSets(const ScalarInfo& info)
{
    std::vector<SymmetrySet> result;
    const VariableInfo& integers = VariableInfo::integers();
    for (const ScalarInfo::ScalarSet& source : info.getSets()) {
        SymmetrySet set;
        set.type = source.type;
        set.data = source.variables;
        // The size is one past the largest value seen. For example, element values 0..2 and a set
        // variable with upper bound 4 give a size of 5.
        int64_t size = 0;
        for (const ScalarInfo::Element& element : source.elements) {
            size = std::max<int64_t>(size, int64_t(element.value) + 1);
        }
        for (int32_t variable : source.variables) {
            // Variables outside the integer table do not affect the size but stay in data.
            if (variable >= 0 && static_cast<uint32_t>(variable) < integers.size()) {
                size = std::max<int64_t>(size, int64_t(integers[variable].upper) + 1);
            }
        }
        set.size = static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
        // A larger set keeps an empty elements vector, so initialise gives it an empty permutation
        // and canonicalise skips it.
        if (set.size <= maxSymmetricElements) {
            set.elements.resize(static_cast<size_t>(set.size));
            for (int32_t v = 0; v < set.size; ++v) {
                set.elements[static_cast<size_t>(v)].value = v;
            }
            for (const ScalarInfo::Element& element : source.elements) {
                // Every non-negative value is below size, which exceeds the largest element value,
                // so the index stays in range.
                if (element.value < 0) {
                    continue;
                }
                SymmetryElement& target = set.elements[static_cast<size_t>(element.value)];
                target.processes = element.processes;
                target.variables = element.variables;
                target.clocks = element.clocks;
            }
        }
        result.push_back(std::move(set));
    }
    return result;
}

void SymmetryFilter::setProperty(const char* key, void* value)
{
    if (key == SCALARSET_INFO) {
        if (value != nullptr) {
            setScalarSets(copyScalarSets(*static_cast<const ScalarInfo*>(value)));
        } else {
            // A null value clears the sets instead of keeping the old ones.
            setScalarSets({});
        }
    } else if (key == SYSTEM) {
        // A null system is ignored and the previous tables stay.
        if (value != nullptr) {
            setSystem(*static_cast<System*>(value));
        }
    }
}

void SymmetryFilter::setScalarSets(std::vector<SymmetrySet> sets) { scalarSets = std::move(sets); }

void SymmetryFilter::setSystem(System& system)
{
    // assign discards tables from an earlier system.
    processLocations.assign(system.getProcessCount(), {});
    LocationTable& table = system.getLocationTable();
    for (uint32_t n = 0; n < table.size(); ++n) {
        const Location& location = table[n];
        if (location.process < 0 ||
            static_cast<size_t>(location.process) >= processLocations.size()) {
            throw Bug("Location index mismatch in SymmetryFilter");
        }
        std::vector<const Location*>& list =
            processLocations[static_cast<size_t>(location.process)];
        // Within each process the table must list locations numbered 0, 1, 2, ... in that order
        // with no gap, so list[n] is the location numbered n.
        if (location.number < 0 || static_cast<size_t>(location.number) != list.size()) {
            throw Bug("Location index mismatch in SymmetryFilter");
        }
        // Stores the address of the table entry, not a copy.
        list.push_back(&location);
    }
}

void SymmetryFilter::initialise()
{
    permutations.assign(scalarSets.size(), {});
    for (size_t s = 0; s < scalarSets.size(); ++s) {
        // A set left out of the reduction (too large) has no elements here.
        std::vector<int32_t>& perm = permutations[s];
        // The permutation length is the number of element records.
        perm.resize(scalarSets[s].elements.size());
        for (size_t i = 0; i < perm.size(); ++i) {
            perm[i] = static_cast<int32_t>(i);
        }
    }
}

bool SymmetryFilter::receive(SuccessorPair* pair)
{
    OwnedState state(pair->first);
    canonicalise(*state.get());
    // Ownership passes on before the downstream call, so an exception from downstream is not
    // answered by releasing the state here.
    state.handOn();  // the sink owns it now
    return this->sink->receive(pair);
}

int SymmetryFilter::compareElements(const SymmetrySet& set, const SymmetryElement& a,
                                    const SymmetryElement& b, const SymbolicState& state) const
{
    // Locations: the smaller number within the process goes first.
    const size_t processes = std::min(a.processes.size(), b.processes.size());
    for (size_t k = 0; k < processes; ++k) {
        const int32_t la = state.location(static_cast<uint32_t>(a.processes[k]))->number;
        const int32_t lb = state.location(static_cast<uint32_t>(b.processes[k]))->number;
        if (la != lb) {
            return la < lb ? -1 : 1;
        }
    }

    // Variables: the set's own variables and a's variables in one walk by
    // ascending index. A set variable tells the elements apart by which one
    // it holds; an element variable by the smaller value of the pair; an
    // index in both lists is passed over.
    const int32_t* values = state.getIntegerVector()->values();
    const std::vector<int32_t>& data = set.data;
    const size_t variables = std::min(a.variables.size(), b.variables.size());
    size_t d = 0;
    size_t v = 0;
    while (d < data.size() || v < variables) {
        // This merges two ascending index lists. For example, data {3} and a.variables {2,5}
        // compare index 2 as an element pair, then 3 as a set variable, then 5.
        if (v == variables || (d < data.size() && data[d] < a.variables[v])) {
            const int32_t value = values[data[d]];
            // A set variable holding a's value ranks a first, and one holding b's value ranks b
            // first.
            if (value == a.value) {
                return -1;
            }
            if (value == b.value) {
                return 1;
            }
            ++d;
        } else if (d == data.size() || a.variables[v] < data[d]) {
            const int32_t va = values[a.variables[v]];
            const int32_t vb = values[b.variables[v]];
            if (va != vb) {
                return va < vb ? -1 : 1;
            }
            ++v;
        } else {
            ++d;
            ++v;
        }
    }

    // Clocks: the element whose clock is always at most the other's, and not
    // always equal to it, goes first.
    const ZoneBlock* zone = state.getZone();
    const size_t clocks = std::min(a.clocks.size(), b.clocks.size());
    for (size_t k = 0; k < clocks; ++k) {
        const uint32_t ca = static_cast<uint32_t>(a.clocks[k]);
        const uint32_t cb = static_cast<uint32_t>(b.clocks[k]);
        // get(i, j) is the stored bound on clock i minus clock j.
        const raw_t ab = zone->get(ca, cb);
        const raw_t ba = zone->get(cb, ca);
        const bool equal = ab == nonStrictZero && ba == nonStrictZero;
        if (equal) {
            continue;
        }
        // When neither bound is at most the non-strict zero, the clocks are incomparable on this
        // zone and the next clock pair decides.
        if (ab <= nonStrictZero) {
            return -1;
        }
        if (ba <= nonStrictZero) {
            return 1;
        }
    }
    return 0;
}

void SymmetryFilter::swapElements(const SymmetrySet& set, const SymmetryElement& a,
                                  const SymmetryElement& b, SymbolicState& state) const
{
    int32_t* values = state.getIntegerVector()->values();
    // Set variables that hold a or b trade those values; other values stay.
    for (int32_t variable : set.data) {
        int32_t& value = values[variable];
        if (value == a.value) {
            value = b.value;
        } else if (value == b.value) {
            value = a.value;
        }
    }

    const size_t processes = std::min(a.processes.size(), b.processes.size());
    for (size_t k = 0; k < processes; ++k) {
        const uint32_t p = static_cast<uint32_t>(a.processes[k]);
        const uint32_t q = static_cast<uint32_t>(b.processes[k]);
        const std::vector<const Location*>& ofP = processLocations[p];
        const std::vector<const Location*>& ofQ = processLocations[q];
        // Each process takes the location whose number its partner had, looked up in its own
        // table.
        const size_t lp = static_cast<size_t>(state.location(p)->number);
        const size_t lq = static_cast<size_t>(state.location(q)->number);
        // The exchange throws when a process has no location with its partner's number.
        if (lq >= ofP.size() || lp >= ofQ.size()) {
            throw Bug("Location index mismatch in SymmetryFilter");
        }
        state.setLocation(p, ofP[lq]);
        state.setLocation(q, ofQ[lp]);
    }

    const size_t variables = std::min(a.variables.size(), b.variables.size());
    for (size_t k = 0; k < variables; ++k) {
        // Corresponding element variables trade values, position by position.
        std::swap(values[a.variables[k]], values[b.variables[k]]);
    }

    ZoneBlock* zone = state.getZone();
    const size_t clocks = std::min(a.clocks.size(), b.clocks.size());
    for (size_t k = 0; k < clocks; ++k) {
        zone->swapClocks(static_cast<uint32_t>(a.clocks[k]), static_cast<uint32_t>(b.clocks[k]));
    }
}

void SymmetryFilter::sortElements(const SymmetrySet& set, std::vector<int32_t>& perm,
                                  const SymbolicState& state) const
{
    // The pair at j - 1, j is exchanged only when perm[j] goes strictly
    // first, so elements that compare equal keep their order.
    auto goesFirst = [&](size_t j) {
        const SymmetryElement& later = set.elements[static_cast<size_t>(perm[j])];
        const SymmetryElement& earlier = set.elements[static_cast<size_t>(perm[j - 1])];
        return compareElements(set, later, earlier, state) < 0;
    };
    // Each round bubbles forward to put the last-ranked element at hi - 1, then backward to put
    // the first-ranked at lo - 1, and the window then shrinks from both ends.
    size_t lo = 1;
    size_t hi = perm.size();
    while (hi > lo) {
        bool exchanged = false;
        for (size_t j = lo; j < hi; ++j) {
            if (goesFirst(j)) {
                std::swap(perm[j - 1], perm[j]);
                exchanged = true;
            }
        }
        // A forward pass with no exchange means perm is already sorted.
        if (!exchanged) {
            break;
        }
        // This guard keeps hi - 2 from wrapping in size_t; since lo is at least 1, the backward
        // loop ends at j = lo - 1 without underflow.
        if (hi >= lo + 2) {
            for (size_t j = hi - 2; j >= lo; --j) {
                if (goesFirst(j)) {
                    std::swap(perm[j - 1], perm[j]);
                }
            }
        }
        ++lo;
        --hi;
    }
}

void SymmetryFilter::canonicalise(SymbolicState& state)
{
    for (size_t s = 0; s < scalarSets.size() && s < permutations.size(); ++s) {
        const SymmetrySet& set = scalarSets[s];
        std::vector<int32_t>& perm = permutations[s];
        // Sets with fewer than two elements, including the ones left out for size, need no sort.
        if (perm.size() < 2) {
            continue;
        }
        // The sort reads the state as the earlier sets left it.
        sortElements(set, perm, state);
        // Position i is to hold what position perm[i] holds now; each
        // exchange puts one position right and keeps perm true of the rest.
        for (size_t i = 0; i < perm.size(); ++i) {
            const size_t from = static_cast<size_t>(perm[i]);
            if (from == i) {
                continue;
            }
            // Positions below i already hold their own index, so the index i is found at some j
            // greater than i. For example, {2,0,1} becomes {0,2,1} after exchanging elements 2 and
            // 0, then {0,1,2} after exchanging 2 and 1.
            size_t j = i + 1;
            while (static_cast<size_t>(perm[j]) != i) {
                ++j;
            }
            swapElements(set, set.elements[from], set.elements[i], state);
            perm[j] = perm[i];
            // When the loop ends, perm is the identity, which is the starting point for the next
            // state.
            perm[i] = static_cast<int32_t>(i);
        }
    }
}

void SymmetryFilter::printScalarSets(std::ostream& out) const
{
    out << "*** Compiled Scalarset Info ***\n";
    out << "Number of scalarsets = " << scalarSets.size() << "\n";
    for (size_t i = 0; i < scalarSets.size(); ++i) {
        const SymmetrySet& set = scalarSets[i];
        // Prints each set's size, type and data, then one block per element record.
        out << i << ":\tsize =    " << set.size << "\n";
        out << "  \ttype =    " << set.type.toString() << "\n";
        out << "  \tdata =    ";
        printList(out, set.data);
        out << "\n";
        out << "  \telement data:\n";
        for (const SymmetryElement& element : set.elements) {
            out << "  \t\t" << element.value << ":"
                << "  \tlocations: ";
            printList(out, element.processes);
            out << "\n"
                << "  \t\t\tvariables: ";
            printList(out, element.variables);
            out << "\n"
                << "  \t\t\tclocks:    ";
            printList(out, element.clocks);
            out << "\n";
        }
    }
}

// Writes to standard error.
void SymmetryFilter::printScalarSets() const { printScalarSets(std::cerr); }

SymmetryFilter* createSymmetryFilter() { return new SymmetryFilter(); }
