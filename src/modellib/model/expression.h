// Expressions of the model library.
//
// An `expression_t` is a one-pointer handle on a shared, reference-counted
// expression node; the null handle is the empty expression (an absent guard,
// initialiser or loop part). A node holds its source span, its kind
// (kinds.h), a value (the constant of CONSTANT, the field index of DOT, the
// direction of SYNC: 0 receive, 1 send, the number of sub-expressions of LIST
// and FUNCALL; 0 otherwise), the symbol of an IDENTIFIER, its type and its
// sub-expressions, whose number is fixed by the kind (getSize).
//
// Sub-trees are shared freely (a substitution shares every untouched leaf, a
// clone shares all sub-expressions). Nodes are not immutable: the type
// checker sets the types of shared nodes, and operator[] and subRef give
// writable references to sub-expression handles so that a fresh clone can be
// filled in; such a change is seen by every holder of the node.
//
// Releasing the last handle on a tree frees every node that only it held
// without recursion, so trees of any depth can be let go.
//
// Printing (toString) turns a tree back into model text with the fewest
// parentheses that keep its structure: a sub-expression of precedence q below
// a node of precedence p is wrapped when q < p on the left and q <= p on the
// right, so binary operators read left-associative. A node whose kind is no
// expression kind makes the printer throw std::runtime_error "Strange
// expression".
//
// Symbol sets are std::set<symbol_t>, in creation order of the symbols.
#ifndef MODELLIB_MODEL_EXPRESSION_H
#define MODELLIB_MODEL_EXPRESSION_H

#include "modellib/model/counted_handle.h"
#include "modellib/model/kinds.h"
#include "modellib/model/position.h"
#include "modellib/model/symbols.h"
#include "modellib/model/type.h"

#include <cstdint>
#include <iosfwd>
#include <set>
#include <string>
#include <vector>

namespace ZEVO {
struct function_t;

class expression_t : public counted_handle<detail::expression_data> {
public:
    expression_t() = default;

    // True for the null handle.
    bool empty() const { return data == nullptr; }
    // Same node.
    bool operator==(const expression_t& other) const { return data == other.data; }
    bool operator!=(const expression_t& other) const { return data != other.data; }
    // Both non-null and the first node created before the second.
    bool operator<(const expression_t& other) const;

    // Number of sub-expressions, by kind; 0 for the null handle.
    uint32_t getSize() const;
    // Height of the tree as the factories made it: 1 for a node without
    // sub-expressions, else 1 more than its highest sub-expression; 0
    // for the null handle. A sub-expression replaced through operator[]
    // or subRef is not counted again.
    uint32_t getDepth() const;

    // The accessors below require a non-null handle; sub-expression
    // indices must be below getSize().
    kind_t getKind() const;
    const position_t& getPosition() const;
    type_t getType() const;
    // Replaces the type of the (shared) node.
    void setType(type_t type) const;
    int32_t getValue() const;
    int32_t getIndex() const { return getValue(); }
    int32_t getSync() const { return getValue(); }
    expression_t& operator[](uint32_t i);
    const expression_t& operator[](uint32_t i) const;
    expression_t get(uint32_t i) const;
    expression_t* subRef(uint32_t i);
    // The symbol the expression designates (findSymbol).
    symbol_t getSymbol() const;
    int32_t getPrecedence() const;

    // Factories: each returns a new node with count 1.
    // CONSTANT of type INT (at position (0, -1)).
    static expression_t createConstant(int32_t value, position_t position = position_t());
    // IDENTIFIER typed with the symbol's type when the symbol is not null.
    static expression_t createIdentifier(const symbol_t& symbol,
                                         position_t position = position_t());
    // DEADLOCK of type CONSTRAINT (at position (0, -1)).
    static expression_t createDeadlock(position_t position = position_t());
    static expression_t createUnary(kind_t kind, expression_t sub,
                                    position_t position = position_t(), type_t type = type_t());
    static expression_t createBinary(kind_t kind, expression_t left, expression_t right,
                                     position_t position = position_t(), type_t type = type_t());
    static expression_t createTernary(kind_t kind, expression_t first, expression_t second,
                                      expression_t third, position_t position = position_t(),
                                      type_t type = type_t());
    // As many subs as `subs` has, the value set to their number (LIST,
    // and FUNCALL whose sub 0 is the callee).
    static expression_t createNary(kind_t kind, const std::vector<expression_t>& subs,
                                   position_t position = position_t(), type_t type = type_t());
    // The same with the span given as its two ends.
    static expression_t createNary(kind_t kind, const std::vector<expression_t>& subs,
                                   int32_t start, int32_t end, type_t type = type_t())
    {
        return createNary(kind, subs, position_t(start, end), std::move(type));
    }
    static expression_t createDot(expression_t record, int32_t index,
                                  position_t position = position_t(), type_t type = type_t());
    // SYNC with the direction (0 receive, 1 send) as value; no type.
    static expression_t createSync(expression_t channel, int32_t direction,
                                   position_t position = position_t());

    // Structural equality: kind, value, symbol node, number of subs and
    // pairwise equal subs; positions and types are not compared. A null
    // handle equals only a null handle.
    bool equal(const expression_t& other) const;
    // A new node with the same fields sharing the same sub-expressions.
    expression_t clone() const;
    // Replaces every IDENTIFIER of `symbol` by `replacement` (shared);
    // copies only the nodes on paths to a replaced identifier.
    expression_t subst(const symbol_t& symbol, const expression_t& replacement) const;
    // IDENTIFIER: its symbol; ARRAY, PREINCREMENT, PREDECREMENT, DOT, SYNC,
    // FUNCALL and assignments: that of sub 0; INLINEIF and COMMA: that of
    // sub 1; anything else the null symbol.
    symbol_t findSymbol() const;

    // The model text; `old` writes ASSIGN as " := " instead of " = ".
    // The empty string for the null handle.
    std::string toString(bool old = false) const;
    // Printing precedence of an expression kind; throws std::runtime_error
    // "Strange expression" for a code that is no expression kind.
    static int32_t precedence(kind_t kind);

    // Add the symbols the expression may assign to (targets), reads at
    // any depth (dependencies, including what called functions read), and
    // may write (changes, including what called functions write and
    // non-const reference arguments). Given `calls`, the functions the
    // expression calls are appended there instead of being followed.
    void collectTargets(std::set<symbol_t>& symbols) const;
    void collectDependencies(std::set<symbol_t>& symbols,
                             std::vector<const function_t*>* calls = nullptr) const;
    void collectChanges(std::set<symbol_t>& symbols,
                        std::vector<const function_t*>* calls = nullptr) const;
    // Whether the matching collected set meets `symbols`.
    bool targetsAny(const std::set<symbol_t>& symbols) const;
    bool dependsOnAny(const std::set<symbol_t>& symbols) const;
    bool changesAny(const std::set<symbol_t>& symbols) const;

private:
    // Core factory: kind and position, subs sized by the kind (and
    // `value` for LIST and FUNCALL), all other fields empty.
    expression_t(kind_t kind, position_t position, int32_t value = 0);
    // Sets the node's height from its sub-expressions'.
    void measureDepth();
    void appendTo(std::string& out, bool old) const;
};

// Writes toString(false).
std::ostream& operator<<(std::ostream& out, const expression_t& expr);
}

#endif
