// The compiled scalar-set information of a model.
//
// Per scalar set (told apart by its type node), the list of integer variables
// of the set's own type and one record per element value; each element record
// lists the clocks, integer variables and processes that belong to that
// element (declared while the element was current). While declarations and
// processes are compiled, the compiler pushes the element being compiled onto
// a stack of current records and pops it when done; additions go to every
// record on the stack. The symmetry reduction of the search reads the result.
#ifndef KELVOR_COMPILER_SCALAR_INFO_H
#define KELVOR_COMPILER_SCALAR_INFO_H

#include <cstdint>
#include <utility>
#include <vector>

#include "modellib/model/type.h"

class Compiler;

class ScalarInfo {
public:
    struct Element {
        int32_t value = 0;
        std::vector<int32_t> clocks;
        std::vector<int32_t> variables;
        std::vector<int32_t> processes;
    };
    struct ScalarSet {
        ZEVO::type_t type;
        std::vector<int32_t> variables;  // integer indices of values of the set
        std::vector<Element> elements;
    };

    // Both containers empty; the compiler is held back, not counted.
    explicit ScalarInfo(Compiler& compiler) : compiler(&compiler) {}

    // Appends the clock index to every current element record.
    void addClock(int32_t clock);
    // Nothing when the type is no scalar set and no element is current;
    // otherwise Bug "ScalarInfo::addMeta() not implemented".
    void addMeta(const ZEVO::type_t& type);
    // Appends the process index to every current element record.
    void addProcess(int32_t process);
    // Appends the integer index to every current element record; for a value
    // of a scalar set first to the set's own list.
    void addVariable(const ZEVO::type_t& type, int32_t index);
    // True when no scalar set is known.
    bool empty() const { return sets.empty(); }
    // Makes the record of that element value of that scalar set current.
    void pushElement(const ZEVO::type_t& type, int32_t value);
    // Removes the record pushed last; nothing when none is current.
    void popElement();

    const std::vector<ScalarSet>& getSets() const { return sets; }
    Compiler& getCompiler() const { return *compiler; }

private:
    // The record of the set whose type is the scalar-set node of the type,
    // made when it is new.
    ScalarSet& findSet(const ZEVO::type_t& type);

    // (set position, element position) of the current records.
    std::vector<std::pair<size_t, size_t>> current;
    std::vector<ScalarSet> sets;
    Compiler* compiler;
};

#endif
