// Static analysis of model expressions for the compiler.
//
// The ExpressionAnalyser answers, relative to the compiler's current scope
// entry, three questions about a type-checked model expression:
//   - getRange: an interval of 32-bit values containing every value the
//     expression can take. The intervals bound the clock constraints of the
//     search (extrapolation constants), so every rule over-approximates.
//     Boolean results are intervals within [0, 1].
//   - collectPossibleIndex: the storage cells the expression may designate. A
//     cell is a scope entry and a variable address; it covers the entry's size
//     in consecutive addresses.
//   - collectReads / collectWrites: the variable addresses the expression may
//     read (an over-approximation: every cell an element or conditional may
//     designate), and those it surely writes (an under-approximation: an
//     assignment counts only when its target is one cell known beforehand).
// Nothing is kept between calls; every call walks the tree again.
//
// Where no interval rule exists, UndefinedRangeException is thrown (the
// compiler turns it into a CompileError at the expression); kinds without a
// cell, read or write rule raise Bug "Expression not supported (<kind>)".
#ifndef KELVOR_COMPILER_ANALYSIS_H
#define KELVOR_COMPILER_ANALYSIS_H

#include <cstdint>
#include <exception>
#include <set>
#include <utility>
#include <vector>

#include "base/object.h"
#include "compiler/symbol.h"
#include "modellib/model/expression.h"
#include "modellib/model/symbols.h"

class Compiler;

class UndefinedRangeException : public std::exception {
public:
    const char* what() const noexcept override { return "UndefinedRangeException"; }
};

// A storage cell: the entry and the variable address of its first variable.
using Cell = std::pair<Symbol*, uint32_t>;

// Cells ordered by the creation order of their entries, then by address, so
// that iteration does not depend on where entries were allocated.
struct CellOrder {
    bool operator()(const Cell& a, const Cell& b) const
    {
        uint64_t x = a.first ? a.first->getSerial() : 0;
        uint64_t y = b.first ? b.first->getSerial() : 0;
        return x != y ? x < y : a.second < b.second;
    }
};
using CellSet = std::set<Cell, CellOrder>;

class ExpressionAnalyser : public base::Object {
public:
    enum Truth { SurelyFalse, SurelyTrue, Unknown };

    // An analyser evaluating constants through the compiler (not counted);
    // no scope entry until setScope.
    explicit ExpressionAnalyser(Compiler* compiler) : compiler(compiler) {}

    void setScope(Symbol* entry) { scope = entry; }
    Symbol* getScope() const { return scope; }

    // The template parameters that the model may change (an edge assigns
    // them, directly, in a called function or through a reference
    // argument). Such a parameter holds its argument only at the start, so
    // its interval is its declared type's; the others keep their argument's.
    void setChangedParameters(std::set<ZEVO::symbol_t> symbols)
    {
        changedParameters = std::move(symbols);
    }

    ZEVO::range_t getRange(const ZEVO::expression_t& expression);
    ZEVO::range_t getBinaryRange(const ZEVO::expression_t& left, int32_t op,
                                 const ZEVO::expression_t& right);
    // Of an identifier, array element or field access.
    ZEVO::range_t getVariableRange(const ZEVO::expression_t& expression);
    ZEVO::range_t getTypeRange(const ZEVO::type_t& type);
    // Surely false: exactly [0, 0]; surely true: 0 outside; else unknown.
    static Truth truth(const ZEVO::range_t& range);

    // The entry an identifier, element or field access designates; null when
    // the symbol has no entry in scope.
    Symbol* findEntry(const ZEVO::expression_t& expression);
    // Leaves in values every word the constant place can yield; returns the
    // designated entry.
    Symbol* collectConstantValues(const ZEVO::expression_t& expression,
                                  std::vector<int32_t>& values);

    void collectPossibleIndex(const ZEVO::expression_t& expression, CellSet& cells);
    // The one cell the expression designates, or (null, 0).
    Cell getUniqueIndex(const ZEVO::expression_t& expression);
    void collectReads(const ZEVO::expression_t& expression, std::set<int32_t>& addresses);
    void collectWrites(const ZEVO::expression_t& expression, std::set<int32_t>& addresses);

    // The interval operators, on intervals; exposed for tests.
    static ZEVO::range_t binaryRange(const ZEVO::range_t& a, int32_t op, const ZEVO::range_t& b);

    // The cells and addresses one analyser may collect over its life (one
    // compiled model and its properties): beyond it, a CompileError "Too
    // many possible variables in expression" at the expression that crossed
    // it, so that no model keeps the compile busy for hours (a read of a
    // huge array at an unknown index on every edge of a large select).
    static constexpr uint64_t maxCollected = uint64_t(1) << 26;

private:
    // Counts n more collected cells or addresses against maxCollected.
    void charge(uint64_t n, const ZEVO::expression_t& at);
    // Keeps, of each whole group of stride words, the words from..to-1.
    static void keepSlice(std::vector<int32_t>& values, uint32_t stride, uint32_t from,
                          uint32_t to);
    void addCellAddresses(const CellSet& cells, std::set<int32_t>& addresses,
                          const ZEVO::expression_t& at);
    // The reads and writes of a quantifier body, with the bound name visible
    // as an entry without storage.
    void collectQuantifiedReads(const ZEVO::expression_t& expression, std::set<int32_t>& addresses);
    void collectQuantifiedWrites(const ZEVO::expression_t& expression,
                                 std::set<int32_t>& addresses);

    Symbol* scope = nullptr;
    Compiler* compiler;
    std::set<ZEVO::symbol_t> changedParameters;
    uint64_t collected = 0;
};

using ExpressionAnalyserRef = base::Ref<ExpressionAnalyser>;

#endif
