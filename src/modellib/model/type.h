// Types of the model library.
//
// A `type_t` is a one-pointer handle on a shared, reference-counted, immutable
// tree of type nodes. A node has a kind (kinds.h), a source position, an
// expression (empty except in the two bound nodes of a range) and an ordered
// list of entries, each a sub-type with a label (a field, parameter or type
// name; empty where the kind gives none). Sub-trees are shared freely; a node
// only refers to nodes made before it, so there are no cycles. Nothing changes
// a node after its factory returns: a different type is always a new node,
// and equality of handles is identity of nodes (users compare kinds to test
// what a type is).
//
// The null handle stands for "no type" and behaves as kind UNKNOWN in
// getKind, unknown, is, isPrefix and strip.
//
// Levels and the queries that look through them (always via sub-type 0):
//   is                     prefixes, RANGE, REF, LABEL
//   strip                  prefixes, RANGE, LABEL, REF
//   record/array queries   prefixes, LABEL, REF (a range is a leaf)
//   getRange               every node that is not a RANGE
//   getSub, getFirstSub    LABEL and REF dropped, prefixes rebuilt around the
//                          result (new nodes at position (0, -1))
// The prefix kinds are all codes except RATE, ARRAY, 600-613, 650-652, REF,
// 661-663, INSTANCE and FUNCTION; in practice const, urgent, committed,
// winning, losing, broadcast and meta.
//
// Handles copy by incrementing the count; an assignment takes the new node
// before it releases the old one, so assigning from a sub-type of one's own
// node is safe. `operator<` orders nodes by creation, which is a strict order
// consistent with identity and independent of allocation.
//
// expression_t, symbol_t and frame_t are declared here only; include
// "modellib/model/expression.h" (which brings all of them) to use getRange,
// getExpression, subst or the instance and process factories.
#ifndef MODELLIB_MODEL_TYPE_H
#define MODELLIB_MODEL_TYPE_H

#include "modellib/model/counted_handle.h"
#include "modellib/model/kinds.h"
#include "modellib/model/position.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace ZEVO {
class expression_t;
class symbol_t;
class frame_t;

class type_t : public counted_handle<detail::type_data> {
public:
    type_t() = default;

    bool operator==(const type_t& other) const { return data == other.data; }
    bool operator!=(const type_t& other) const { return data != other.data; }
    // Creation order of the nodes; the null handle comes first.
    bool operator<(const type_t& other) const;

    // Factories: each returns a handle on a new node with count 1.
    static type_t createPrimitive(kind_t kind, position_t position = position_t());
    // A prefix node of `kind` whose only sub-type is `type`.
    static type_t createPrefix(type_t type, kind_t kind, position_t position = position_t());
    // The same with the prefix kind first; callers use both orders.
    static type_t createPrefix(kind_t kind, type_t type, position_t position = position_t());
    // A LABEL node: `type` labelled with the type name.
    static type_t createLabel(type_t type, const std::string& name,
                              position_t position = position_t());
    // A TYPEDEF node, the type of a type name's symbol. Name comes first.
    static type_t createTypeDef(const std::string& name, type_t type,
                                position_t position = position_t());
    static type_t createArray(type_t element, type_t index, position_t position = position_t());
    // A RANGE node: sub 0 the base, subs 1 and 2 new UNKNOWN nodes at the
    // same position holding the lower and the upper bound expression.
    static type_t createRange(type_t base, expression_t lower, expression_t upper,
                              position_t position = position_t());
    // One entry per field type, entry i labelled with names[i].
    // Expects names.size() >= fields.size().
    static type_t createRecord(const std::vector<type_t>& fields,
                               const std::vector<std::string>& names,
                               position_t position = position_t());
    // Sub 0 the result; sub i + 1 parameter i labelled with names[i].
    static type_t createFunction(type_t result, const std::vector<type_t>& parameters,
                                 const std::vector<std::string>& names,
                                 position_t position = position_t());
    // INSTANCE: one entry per symbol of the frame, in frame order, the
    // symbol's type labelled with its name.
    static type_t createInstance(const frame_t& frame, position_t position = position_t());
    // PROCESS: entries as for createInstance.
    static type_t createProcess(const frame_t& frame, position_t position = position_t());
    // PROCESSSET: the instance type's entries (handles and labels) copied.
    static type_t createProcessSet(const type_t& instance, position_t position = position_t());

    // Height of the tree of sub-types: 1 for a node without entries,
    // else 1 more than its highest entry; 0 for the null handle. Bound
    // expressions are not counted.
    uint32_t getDepth() const;

    // UNKNOWN for the null handle.
    kind_t getKind() const;
    // True for the null handle and for a node of kind UNKNOWN.
    bool unknown() const;
    bool isPrefix() const;
    // True when `kind` is a prefix kind.
    static bool isPrefix(kind_t kind);

    // The accessors below require a non-null handle; they look through
    // nothing. Indices must be below getSize().
    uint32_t getSize() const;
    type_t operator[](uint32_t i) const;
    type_t get(uint32_t i) const;
    const std::string& getLabel(uint32_t i) const;
    expression_t getExpression() const;
    position_t getPosition() const;

    // The first node below prefix, RANGE, LABEL and REF levels (the same
    // node, not a copy); the null handle strips to itself.
    type_t strip() const;
    // strip, then strip the element type while the result is an array.
    type_t stripArray() const;
    // True when the kind is k, looking through prefix, RANGE, REF and
    // LABEL levels (never into TYPEDEF, arrays, records or functions).
    bool is(kind_t k) const;
    bool isIntegral() const;    // INT or BOOL
    bool isInvariant() const;   // INVARIANT or integral
    bool isGuard() const;       // GUARD or invariant
    bool isConstraint() const;  // CONSTRAINT or guard

    // The (lower, upper) bound expressions of the first RANGE met going
    // down sub-type 0. Expects a RANGE on that chain; gives two empty
    // expressions when there is none.
    std::pair<expression_t, expression_t> getRange() const;
    // After prefix, LABEL and REF levels: the number of entries (0 for
    // the null handle), the label of entry i, and sub-type 1 (the index
    // type of an array; the null handle when the level has no sub 1).
    uint32_t getRecordSize() const;
    std::string getRecordLabel(uint32_t i) const;
    type_t getArraySize() const;
    // Index of the entry of strip() labelled `name`, -1 when none.
    int32_t getRecordIndex(const std::string& name) const;
    // Sub-type i of the underlying type, prefixes kept (see above).
    type_t getSub(uint32_t i) const;
    type_t getFirstSub() const;

    // Deep copies (the null handle copies to itself). subst replaces `symbol`
    // by `expr` in every bound expression; rename relabels LABEL nodes
    // labelled `from` to `to`.
    type_t subst(const symbol_t& symbol, const expression_t& expr) const;
    type_t rename(const std::string& from, const std::string& to) const;

    // "unknown" for null; "\"bound\"" for a bound node; otherwise
    // "(name sub sub ...)" with "label:" before labelled sub-types.
    std::string toString() const;

private:
    // Core factory: kind and position, `size` entries with empty labels
    // and null types, empty expression.
    type_t(kind_t kind, position_t position, uint32_t size);
    // Sets the node's height from its entries'; every factory ends with it.
    void measureDepth();
    // A node of `kind` with one entry per symbol of the frame.
    static type_t createFromFrame(kind_t kind, const frame_t& frame, position_t position);
    // The handle below the prefix, LABEL and REF levels.
    const type_t& recordLevel() const;
    void appendTo(std::string& out) const;
};

std::ostream& operator<<(std::ostream& out, const type_t& type);
}

#endif
