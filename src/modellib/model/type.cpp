/*
 * Builds, queries and copies the shared, immutable type trees of the model. Every factory goes
 * through the private constructor, which takes a new creation number, then fills the entries and
 * ends with measureDepth, so a node's height is fixed before any other code sees it. The queries
 * walk down entry 0 through a chosen set of levels, and each query uses its own set. subst and
 * rename rebuild a whole tree node by node. Nodes are freed through type_data::dispose.
 */
#include "modellib/model/type.h"
#include "modellib/model/counted_handle_impl.h"
#include "modellib/model/expression.h"
#include "modellib/model/symbols.h"

#include <boost/format.hpp>

#include <algorithm>
#include <cassert>
#include <memory>
#include <ostream>

namespace ZEVO {
namespace {
// Orders nodes by creation; 64 bits never wrap in practice.
uint64_t nextTypeSequence = 0;
}

// The node behind a type_t handle. count is the reference count and starts at 1 in the
// constructor. sequence orders nodes by creation for operator<. entries holds size slots and is
// null when size is 0.
struct detail::type_data {
    struct entry_t {
        std::string label;
        type_t type;
    };

    int32_t count;
    kind_t kind;
    position_t position;
    expression_t expr;
    uint32_t size;
    uint64_t sequence;
    uint32_t depth;
    std::unique_ptr<entry_t[]> entries;

    static void dispose(type_data* node);
};

type_t::type_t(kind_t kind, position_t position, uint32_t size)
{
    // The brace list follows the field order of type_data. depth starts at 1, which is already
    // right for a leaf; nodes with entries reset it in measureDepth.
    data = new detail::type_data{1,
                                 kind,
                                 position,
                                 expression_t(),
                                 size,
                                 nextTypeSequence++,
                                 1,
                                 std::unique_ptr<detail::type_data::entry_t[]>(
                                     size ? new detail::type_data::entry_t[size] : nullptr)};
}

void detail::type_data::dispose(type_data* node)
{
    // Drops each sub-type handle and label, last entry first, before the node is deleted.
    // Releasing a sub-tree's last handle here can free that sub-tree in turn.
    for (uint32_t i = node->size; i-- > 0;) {
        node->entries[i].type = type_t();
        node->entries[i].label.clear();
    }
    delete node;
}

// Explicit instantiation in the one file where type_data is complete, so the handle's code for
// this node type is generated here.
template class counted_handle<detail::type_data>;

// Worked example: an array of int (a leaf of depth 1) indexed by a range over int (depth 2) gets
// depth max(1, 2) + 1 = 3. Null entries count as 0.
void type_t::measureDepth()
{
    uint32_t deepest = 0;
    for (uint32_t i = 0; i < data->size; i++) {
        deepest = std::max(deepest, data->entries[i].type.getDepth());
    }
    data->depth = deepest + 1;
}

uint32_t type_t::getDepth() const { return data ? data->depth : 0; }

// Null sorts before any node, and two nulls are not less than each other. Non-null handles compare
// by sequence, so the order does not depend on addresses.
bool type_t::operator<(const type_t& other) const
{
    if (data == nullptr || other.data == nullptr) {
        return data == nullptr && other.data != nullptr;
    }
    return data->sequence < other.data->sequence;
}

type_t type_t::createPrimitive(kind_t kind, position_t position)
{
    return type_t(kind, position, 0);
}

type_t type_t::createPrefix(type_t type, kind_t kind, position_t position)
{
    type_t result(kind, position, 1);
    result.data->entries[0].type = std::move(type);
    result.measureDepth();
    return result;
}

type_t type_t::createPrefix(kind_t kind, type_t type, position_t position)
{
    return createPrefix(std::move(type), kind, position);
}

type_t type_t::createLabel(type_t type, const std::string& name, position_t position)
{
    type_t result(LABEL, position, 1);
    result.data->entries[0].type = std::move(type);
    result.data->entries[0].label = name;
    result.measureDepth();
    return result;
}

type_t type_t::createTypeDef(const std::string& name, type_t type, position_t position)
{
    type_t result(TYPEDEF, position, 1);
    result.data->entries[0].type = std::move(type);
    result.data->entries[0].label = name;
    result.measureDepth();
    return result;
}

type_t type_t::createArray(type_t element, type_t index, position_t position)
{
    type_t result(ARRAY, position, 2);
    result.data->entries[0].type = std::move(element);
    result.data->entries[1].type = std::move(index);
    result.measureDepth();
    return result;
}

type_t type_t::createRange(type_t base, expression_t lower, expression_t upper, position_t position)
{
    // The bounds are kept as expressions in two entry-less UNKNOWN nodes. The range node itself
    // then has depth 2 for a leaf base.
    type_t lowerNode(UNKNOWN, position, 0);
    lowerNode.data->expr = std::move(lower);
    type_t upperNode(UNKNOWN, position, 0);
    upperNode.data->expr = std::move(upper);

    type_t result(RANGE, position, 3);
    result.data->entries[0].type = std::move(base);
    result.data->entries[1].type = std::move(lowerNode);
    result.data->entries[2].type = std::move(upperNode);
    result.measureDepth();
    return result;
}

type_t type_t::createRecord(const std::vector<type_t>& fields,
                            const std::vector<std::string>& names, position_t position)
{
    assert(names.size() >= fields.size());
    // Only the first fields.size() names are used; any further names are ignored. Field types are
    // shared, not moved, because the vectors are const.
    type_t result(RECORD, position, static_cast<uint32_t>(fields.size()));
    for (uint32_t i = 0; i < fields.size(); i++) {
        result.data->entries[i].type = fields[i];
        result.data->entries[i].label = names[i];
    }
    result.measureDepth();
    return result;
}

type_t type_t::createFunction(type_t resultType, const std::vector<type_t>& parameters,
                              const std::vector<std::string>& names, position_t position)
{
    assert(names.size() >= parameters.size());
    // Entry 0, the result, has no label. A function with two parameters has 3 entries, and
    // parameter 1 sits in entry 2.
    type_t result(FUNCTION, position, static_cast<uint32_t>(parameters.size() + 1));
    result.data->entries[0].type = std::move(resultType);
    for (uint32_t i = 0; i < parameters.size(); i++) {
        result.data->entries[i + 1].type = parameters[i];
        result.data->entries[i + 1].label = names[i];
    }
    result.measureDepth();
    return result;
}

type_t type_t::createFromFrame(kind_t kind, const frame_t& frame, position_t position)
{
    uint32_t size = frame.getSize();
    type_t result(kind, position, size);
    for (uint32_t i = 0; i < size; i++) {
        symbol_t symbol = frame[i];
        // Entries share the symbols' type nodes; only the labels are copied strings.
        result.data->entries[i].label = symbol.getName();
        result.data->entries[i].type = symbol.getType();
    }
    result.measureDepth();
    return result;
}

type_t type_t::createInstance(const frame_t& frame, position_t position)
{
    return createFromFrame(INSTANCE, frame, position);
}

type_t type_t::createProcess(const frame_t& frame, position_t position)
{
    return createFromFrame(PROCESS, frame, position);
}

type_t type_t::createProcessSet(const type_t& instance, position_t position)
{
    assert(instance.data);
    // With asserts off, a null instance gives a PROCESSSET with no entries instead of a crash.
    uint32_t size = instance.data ? instance.data->size : 0;
    type_t result(PROCESSSET, position, size);
    for (uint32_t i = 0; i < size; i++) {
        // Copies each label and shares each sub-type handle, so the set and the instance type
        // point to the same sub-trees.
        result.data->entries[i] = instance.data->entries[i];
    }
    result.measureDepth();
    return result;
}

kind_t type_t::getKind() const { return data ? data->kind : UNKNOWN; }

bool type_t::unknown() const { return data == nullptr || data->kind == UNKNOWN; }

bool type_t::isPrefix(kind_t kind)
{
    switch (kind) {
    case RATE:
    case ARRAY:
    case RANGE:
    case LABEL:
    case RECORD:
    case REF:
    case TYPEDEF:
    case PROCESS:
    case PROCESSSET:
    case INSTANCE:
    case FUNCTION: return false;
    // The kinds listed above are never prefixes. Any other kind is a prefix only when its code
    // lies outside the span from UNKNOWN to CONSTRAINT, so this depends on the order of codes in
    // kinds.h.
    default: return kind < UNKNOWN || kind > CONSTRAINT;
    }
}

bool type_t::isPrefix() const { return isPrefix(getKind()); }

uint32_t type_t::getSize() const
{
    assert(data);
    return data->size;
}

type_t type_t::operator[](uint32_t i) const
{
    assert(data && i < data->size);
    return data->entries[i].type;
}

type_t type_t::get(uint32_t i) const { return (*this)[i]; }

const std::string& type_t::getLabel(uint32_t i) const
{
    assert(data && i < data->size);
    return data->entries[i].label;
}

expression_t type_t::getExpression() const
{
    assert(data);
    return data->expr;
}

position_t type_t::getPosition() const
{
    assert(data);
    return data->position;
}

namespace {
// The levels that strip removes.
bool isStripped(kind_t kind)
{
    return type_t::isPrefix(kind) || kind == RANGE || kind == LABEL || kind == REF;
}

// The levels that the record and array queries look through.
bool isRecordTransparent(kind_t kind)
{
    return type_t::isPrefix(kind) || kind == LABEL || kind == REF;
}
}

type_t type_t::strip() const
{
    const type_t* t = this;
    // Walks raw pointers and copies a handle only once, at the end. Example: const over a range
    // over int strips to the int node itself.
    while (t->data && isStripped(t->data->kind) && t->data->size > 0) {
        t = &t->data->entries[0].type;
    }
    return *t;
}

type_t type_t::stripArray() const
{
    type_t t = strip();
    // Example: an array of arrays of const int gives the int node; every element type is stripped
    // before its kind is tested.
    while (t.data && t.data->kind == ARRAY) {
        t = t.data->entries[0].type.strip();
    }
    return t;
}

bool type_t::is(kind_t k) const
{
    const type_t* t = this;
    while (true) {
        // The kind is tested before each step down, so is(RANGE) and is(CONSTANT) both hold for
        // const over a range over int.
        kind_t kind = t->getKind();
        if (kind == k) {
            return true;
        }
        // is looks through the same levels that strip removes.
        if (t->data == nullptr || !isStripped(kind) || t->data->size == 0) {
            return false;
        }
        t = &t->data->entries[0].type;
    }
}

bool type_t::isIntegral() const { return is(INT) || is(BOOL); }

bool type_t::isInvariant() const { return is(INVARIANT) || isIntegral(); }

bool type_t::isGuard() const { return is(GUARD) || isInvariant(); }

bool type_t::isConstraint() const { return is(CONSTRAINT) || isGuard(); }

std::pair<expression_t, expression_t> type_t::getRange() const
{
    const type_t* t = this;
    // This walk goes down entry 0 of any kind, arrays included, so an array whose element is a
    // range yields the element's bounds.
    while (t->data && t->data->kind != RANGE && t->data->size > 0) {
        t = &t->data->entries[0].type;
    }
    assert(t->data && t->data->kind == RANGE);
    // Used when asserts are off: a chain without a RANGE gives two empty expressions.
    if (t->data == nullptr || t->data->kind != RANGE) {
        return {};
    }
    return {t->data->entries[1].type.getExpression(), t->data->entries[2].type.getExpression()};
}

const type_t& type_t::recordLevel() const
{
    // The reference points into a node owned through *this and stays valid only while this handle
    // lives. A RANGE stops the walk.
    const type_t* t = this;
    while (t->data && isRecordTransparent(t->data->kind) && t->data->size > 0) {
        t = &t->data->entries[0].type;
    }
    return *t;
}

uint32_t type_t::getRecordSize() const
{
    const type_t* t = &recordLevel();
    return t->data ? t->data->size : 0;
}

std::string type_t::getRecordLabel(uint32_t i) const
{
    const type_t* t = &recordLevel();
    assert(t->data && i < t->data->size);
    if (t->data == nullptr || i >= t->data->size) {
        return std::string();
    }
    return t->data->entries[i].label;
}

type_t type_t::getArraySize() const
{
    const type_t* t = &recordLevel();
    // For an ARRAY level, entry 1 is the index type. Any level with fewer than two entries gives
    // the null handle when asserts are off.
    assert(t->data && t->data->size > 1);
    if (t->data == nullptr || t->data->size < 2) {
        return type_t();
    }
    return t->data->entries[1].type;
}

int32_t type_t::getRecordIndex(const std::string& name) const
{
    // Unlike the other record queries, this one also strips through RANGE. With duplicate labels,
    // the first match wins.
    type_t t = strip();
    if (t.data == nullptr) {
        return -1;
    }
    for (uint32_t i = 0; i < t.data->size; i++) {
        if (t.data->entries[i].label == name) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

type_t type_t::getSub(uint32_t i) const
{
    if (data == nullptr) {
        assert(false && "getSub of the null type");
        return type_t();
    }
    // LABEL and REF levels are dropped outright, and the walk recurses into their entry 0.
    if ((data->kind == LABEL || data->kind == REF) && data->size > 0) {
        return data->entries[0].type.getSub(i);
    }
    if (isPrefix(data->kind) && data->size > 0) {
        // Prefixes are kept by wrapping the result in a new node with a default position. Example:
        // getSub(0) of const over an array of int gives a new const over the int node.
        return createPrefix(data->entries[0].type.getSub(i), data->kind, position_t());
    }
    assert(i < data->size);
    if (i >= data->size) {
        return type_t();
    }
    return data->entries[i].type;
}

type_t type_t::getFirstSub() const { return getSub(0); }

type_t type_t::subst(const symbol_t& symbol, const expression_t& expr) const
{
    // The null type has nothing to copy.
    if (data == nullptr) {
        return type_t();
    }
    // Every node is copied, even where the symbol does not occur. The copy gets new sequence
    // numbers, so it is never == to the original and sorts after it.
    type_t result(data->kind, data->position, data->size);
    for (uint32_t i = 0; i < data->size; i++) {
        result.data->entries[i].label = data->entries[i].label;
        const type_t& sub = data->entries[i].type;
        result.data->entries[i].type = sub.subst(symbol, expr);
    }
    if (!data->expr.empty()) {
        result.data->expr = data->expr.subst(symbol, expr);
    }
    result.measureDepth();
    return result;
}

type_t type_t::rename(const std::string& from, const std::string& to) const
{
    if (data == nullptr) {
        return type_t();
    }
    type_t result(data->kind, data->position, data->size);
    // The expression is shared, not rewritten: rename changes labels only.
    result.data->expr = data->expr;
    for (uint32_t i = 0; i < data->size; i++) {
        result.data->entries[i].label = data->entries[i].label;
        const type_t& sub = data->entries[i].type;
        result.data->entries[i].type = sub.rename(from, to);
    }
    // Only entry 0 of a LABEL node is renamed; record fields and parameter labels with the same
    // text keep it. This runs after the copy loop, so sub-trees are already renamed.
    if (data->kind == LABEL && data->size > 0 && data->entries[0].label == from) {
        result.data->entries[0].label = to;
    }
    result.measureDepth();
    return result;
}

namespace {
// The printed name of a kind; null for kinds without one.
const char* kindName(kind_t kind)
{
    switch (kind) {
    case RATE: return "rate";
    case CONSTANT: return "const";
    case ARRAY: return "array";
    case UNKNOWN: return "unknown";
    case VOID_TYPE: return "void";
    case CLOCK: return "clock";
    case INT: return "int";
    case BOOL: return "bool";
    case SCALAR: return "scalar";
    case LOCATION: return "location";
    case CHANNEL: return "channel";
    case COST: return "cost";
    case INVARIANT: return "invariant";
    case GUARD: return "guard";
    case DIFF: return "diff";
    case CONSTRAINT: return "constraint";
    case RANGE: return "range";
    case LABEL: return "label";
    case RECORD: return "struct";
    case REF: return "ref";
    case URGENT: return "urgent";
    case COMMITTED: return "committed";
    case WINNING: return "winning";
    case LOSING: return "losing";
    case BROADCAST: return "broadcast";
    case TYPEDEF: return "def";
    case PROCESS: return "process";
    case INSTANCE: return "instance";
    case FUNCTION: return "function";
    default: return nullptr;
    }
}
}

void type_t::appendTo(std::string& out) const
{
    if (data == nullptr) {
        out += "unknown";
        return;
    }
    // A bound node prints only its quoted expression. Example: a range over int from 0 to 5 prints
    // as (range (int) "0" "5").
    if (!data->expr.empty()) {
        out += '"';
        out += data->expr.toString(false);
        out += '"';
        return;
    }
    out += '(';
    if (const char* name = kindName(data->kind)) {
        out += name;
    } else {
        // Kinds without a printed name show their numeric code inside type(...).
        out += (boost::format("type(%1%)") % static_cast<int32_t>(data->kind)).str();
    }
    for (uint32_t i = 0; i < data->size; i++) {
        out += ' ';
        // Labelled entries print as label:type, for example a record prints as (struct x:(int)
        // y:(bool)).
        if (!data->entries[i].label.empty()) {
            out += data->entries[i].label;
            out += ':';
        }
        data->entries[i].type.appendTo(out);
    }
    out += ')';
}

std::string type_t::toString() const
{
    std::string out;
    appendTo(out);
    return out;
}

std::ostream& operator<<(std::ostream& out, const type_t& type) { return out << type.toString(); }
}
