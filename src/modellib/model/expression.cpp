/*
 * Builds and queries expression trees whose nodes are shared between counted handles. Each node
 * gets a creation sequence number, a number of sub-expressions taken from its kind, and a depth
 * that the create functions recompute once the subs are filled. Nodes are shared rather than
 * copied: clone and subst build fresh nodes over the same sub-trees, and setType through any
 * handle changes the node for every holder. Printing picks parentheses from the precedence table,
 * and the collect functions walk a tree for the symbols it reads, writes or assigns.
 */
#include "modellib/model/expression.h"
#include "modellib/model/counted_handle_impl.h"
#include "modellib/model/statement.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <stdexcept>

namespace ZEVO {
namespace {
// Orders expression nodes by creation; 64 bits never wrap in practice.
uint64_t nextExpressionSequence = 0;

// Number of sub-expressions a node of `kind` has; LIST and FUNCALL
// keep theirs in the value field.
uint32_t sizeOfKind(kind_t kind, int32_t value)
{
    // The cases of one result stay on shared lines.
    // clang-format off
    switch (kind) {
    case PLUS: case MINUS: case MULT: case DIV: case MOD:
    case BIT_AND: case BIT_OR: case BIT_XOR: case BIT_LSHIFT: case BIT_RSHIFT:
    case AND: case OR: case MIN: case MAX:
    case LT: case LEQ: case EQ: case NEQ: case GEQ: case GT:
    case FORALL: case EXISTS:
    case ASSIGN: case ASSPLUS: case ASSMINUS: case ASSDIV: case ASSMOD: case ASSMULT:
    case ASSAND: case ASSOR: case ASSXOR: case ASSLSHIFT: case ASSRSHIFT:
    case LEADSTO: case ARRAY: case COMMA:
        return 2;
    case RATE: case NOT: case EF: case EG: case AF: case AG:
    case POSTINCREMENT: case PREINCREMENT: case POSTDECREMENT: case PREDECREMENT:
    case UNARY_MINUS: case DOT: case SYNC:
        return 1;
    case INLINEIF:
        return 3;
    case LIST: case FUNCALL:
        // A LIST or FUNCALL whose value is zero or below gets no sub-expressions. Kinds not
        // listed, such as IDENTIFIER and CONSTANT, have none.
        return value > 0 ? static_cast<uint32_t>(value) : 0;
    default:
        return 0;
    }
    // clang-format on
}

// Both tests rely on the kinds from ASSIGN to ASSRSHIFT, and from POSTINCREMENT to PREDECREMENT,
// being consecutive in the enumeration.
bool isAssignment(kind_t kind) { return kind >= ASSIGN && kind <= ASSRSHIFT; }

bool isIncrement(kind_t kind) { return kind >= POSTINCREMENT && kind <= PREDECREMENT; }

// Text of the binary operators 0-13, 20-25 and 41-50 (ASSIGN apart).
const char* binaryText(kind_t kind)
{
    static const char* const arithmetic[] = {" + ", " - ",  " * ",  " / ",  " % ",  " & ",  " | ",
                                             " ^ ", " << ", " >> ", " && ", " || ", " <? ", " >? "};
    static const char* const relations[] = {" < ", " <= ", " == ", " != ", " >= ", " > "};
    static const char* const assignments[] = {
        " = ", " += ", " -= ", " /= ", " %= ", " *= ", " &= ", " |= ", " ^= ", " <<= ", " >>= "};
    // Each table is indexed by the distance from the first kind of its range, so its entries must
    // follow the enumeration order. Kinds outside all three ranges get null, which sends appendTo
    // to its switch.
    if (kind >= PLUS && kind <= MAX) {
        return arithmetic[kind - PLUS];
    }
    if (kind >= LT && kind <= GT) {
        return relations[kind - LT];
    }
    if (isAssignment(kind)) {
        return assignments[kind - ASSIGN];
    }
    return nullptr;
}
}

struct detail::expression_data {
    // The number of handles on the node; a new node starts at 1 for the handle that creates it.
    int32_t count;
    position_t position;
    kind_t kind;
    int32_t value;
    symbol_t symbol;
    type_t type;
    // Creation order, read by operator<. While the node is being freed, this field serves as a
    // list link instead.
    uint64_t sequence;
    uint32_t size;
    // 1 for a leaf, otherwise one more than the deepest sub; a null sub counts as 0.
    uint32_t depth;
    // Holds size handles; the array is null when size is 0.
    std::unique_ptr<expression_t[]> subs;

    // Frees a node whose count reached zero, with every node only it held.
    static void dispose(expression_data* root);
};

// The node is built with count 1 directly, not through the counting constructor, so this handle
// owns its only count.
expression_t::expression_t(kind_t kind, position_t position, int32_t value)
{
    uint32_t size = sizeOfKind(kind, value);
    data = new detail::expression_data{
        1,
        position,
        kind,
        value,
        symbol_t(),
        type_t(),
        nextExpressionSequence++,
        size,
        1,
        std::unique_ptr<expression_t[]>(size ? new expression_t[size] : nullptr)};
}

// Must run after the subs are set, and every create function calls it last. A node whose subs are
// all null gets depth 1.
void expression_t::measureDepth()
{
    uint32_t deepest = 0;
    for (uint32_t i = 0; i < data->size; i++) {
        deepest = std::max(deepest, data->subs[i].getDepth());
    }
    data->depth = deepest + 1;
}

uint32_t expression_t::getDepth() const { return data ? data->depth : 0; }

void detail::expression_data::dispose(expression_data* root)
{
    // A node's sub-expressions that die with it are not released from
    // inside it: they wait in a list, so that freeing a tree of any depth
    // takes no more stack than freeing one node. The list runs through the
    // waiting nodes' sequence numbers, which nothing reads once a node is
    // dying: freeing needs no memory, and runs from destructors.
    static_assert(sizeof(uintptr_t) <= sizeof(uint64_t), "a sequence number holds an address");
    expression_data* dying = nullptr;
    for (expression_data* node = root; node != nullptr;) {
        for (uint32_t i = node->size; i-- > 0;) {
            expression_data* sub = node->subs[i].data;
            node->subs[i].data = nullptr;
            // Example: freeing A, whose subs B and C are held only by A, deletes A and queues B
            // and C; each is then deleted in turn and its own subs queued. A sub still held
            // elsewhere just loses one count.
            if (sub != nullptr && --sub->count == 0) {
                sub->sequence = reinterpret_cast<uintptr_t>(dying);
                dying = sub;
            }
        }
        delete node;
        node = dying;
        // The next waiting node is read from the link here, before the following pass deletes it.
        if (dying != nullptr) dying = reinterpret_cast<expression_data*>(dying->sequence);
    }
}

// The explicit instantiation matching the header's extern declaration, made here where the node
// type is complete.
template class counted_handle<detail::expression_data>;

// A null handle on either side compares false both ways. Otherwise the older node sorts first, so
// a clone sorts after its source.
bool expression_t::operator<(const expression_t& other) const
{
    return data && other.data && data->sequence < other.data->sequence;
}

uint32_t expression_t::getSize() const { return data ? data->size : 0; }

kind_t expression_t::getKind() const
{
    assert(data);
    return data->kind;
}

const position_t& expression_t::getPosition() const
{
    assert(data);
    return data->position;
}

type_t expression_t::getType() const
{
    assert(data);
    return data->type;
}

// The const applies only to the handle: the shared node changes for every handle on it.
void expression_t::setType(type_t type) const
{
    assert(data);
    data->type = std::move(type);
}

int32_t expression_t::getValue() const
{
    assert(data);
    return data->value;
}

expression_t& expression_t::operator[](uint32_t i)
{
    assert(data && i < data->size);
    return data->subs[i];
}

const expression_t& expression_t::operator[](uint32_t i) const
{
    assert(data && i < data->size);
    return data->subs[i];
}

// Returns a handle that shares the sub-node, raising its count by one.
expression_t expression_t::get(uint32_t i) const { return (*this)[i]; }

// The pointer lies inside the node and stays valid only while the node lives.
expression_t* expression_t::subRef(uint32_t i)
{
    assert(data && i < data->size);
    return &data->subs[i];
}

symbol_t expression_t::getSymbol() const { return findSymbol(); }

int32_t expression_t::getPrecedence() const
{
    assert(data);
    return precedence(data->kind);
}

// A constant carries type INT from creation, and that type has an empty position.
expression_t expression_t::createConstant(int32_t value, position_t position)
{
    expression_t expr(CONSTANT, position, value);
    expr.data->type = type_t::createPrimitive(INT, position_t());
    return expr;
}

// A null symbol gives an identifier with a null type; otherwise the identifier takes the symbol's
// type.
expression_t expression_t::createIdentifier(const symbol_t& symbol, position_t position)
{
    expression_t expr(IDENTIFIER, position);
    expr.data->symbol = symbol;
    if (symbol != symbol_t()) {
        expr.data->type = symbol.getType();
    }
    return expr;
}

expression_t expression_t::createDeadlock(position_t position)
{
    expression_t expr(DEADLOCK, position);
    expr.data->type = type_t::createPrimitive(CONSTRAINT, position_t());
    return expr;
}

// The kind must have exactly one sub-expression (asserted); the binary and ternary versions below
// require two and three.
expression_t expression_t::createUnary(kind_t kind, expression_t sub, position_t position,
                                       type_t type)
{
    expression_t expr(kind, position);
    assert(expr.data->size == 1);
    expr.data->subs[0] = std::move(sub);
    expr.data->type = std::move(type);
    expr.measureDepth();
    return expr;
}

expression_t expression_t::createBinary(kind_t kind, expression_t left, expression_t right,
                                        position_t position, type_t type)
{
    expression_t expr(kind, position);
    assert(expr.data->size == 2);
    expr.data->subs[0] = std::move(left);
    expr.data->subs[1] = std::move(right);
    expr.data->type = std::move(type);
    expr.measureDepth();
    return expr;
}

expression_t expression_t::createTernary(kind_t kind, expression_t first, expression_t second,
                                         expression_t third, position_t position, type_t type)
{
    expression_t expr(kind, position);
    assert(expr.data->size == 3);
    expr.data->subs[0] = std::move(first);
    expr.data->subs[1] = std::move(second);
    expr.data->subs[2] = std::move(third);
    expr.data->type = std::move(type);
    expr.measureDepth();
    return expr;
}

expression_t expression_t::createNary(kind_t kind, const std::vector<expression_t>& subs,
                                      position_t position, type_t type)
{
    // A nary kind keeps its sub count in value, so the vector's length fixes the node's size.
    expression_t expr(kind, position, static_cast<int32_t>(subs.size()));
    assert(expr.data->size == subs.size());
    for (uint32_t i = 0; i < expr.data->size; i++) {
        expr.data->subs[i] = subs[i];
    }
    expr.data->type = std::move(type);
    expr.measureDepth();
    return expr;
}

// The field index is kept in value, and appendTo prints it as the record label at that index.
expression_t expression_t::createDot(expression_t record, int32_t index, position_t position,
                                     type_t type)
{
    expression_t expr(DOT, position, index);
    expr.data->subs[0] = std::move(record);
    expr.data->type = std::move(type);
    expr.measureDepth();
    return expr;
}

// The direction in value prints as '?' for 0 and '!' for 1. This node gets no type.
expression_t expression_t::createSync(expression_t channel, int32_t direction, position_t position)
{
    expression_t expr(SYNC, position, direction);
    expr.data->subs[0] = std::move(channel);
    expr.measureDepth();
    return expr;
}

// Compares kind, value, symbol and sub count, recursing into the subs; positions and types are
// ignored. The same node, or two null handles, count as equal; a null and a non-null handle do
// not.
bool expression_t::equal(const expression_t& other) const
{
    if (data == other.data) {
        return true;
    }
    if (data == nullptr || other.data == nullptr) {
        return false;
    }
    if (data->size != other.data->size || data->kind != other.data->kind ||
        data->value != other.data->value || data->symbol != other.data->symbol) {
        return false;
    }
    for (uint32_t i = 0; i < data->size; i++) {
        if (!data->subs[i].equal(other.data->subs[i])) {
            return false;
        }
    }
    return true;
}

// Makes a new node with a new sequence number that shares this one's subs, symbol and type. The
// depth is copied because the subs are the same.
expression_t expression_t::clone() const
{
    assert(data);
    expression_t expr(data->kind, data->position, data->value);
    assert(expr.data->size == data->size);
    expr.data->symbol = data->symbol;
    expr.data->type = data->type;
    for (uint32_t i = 0; i < data->size; i++) {
        expr.data->subs[i] = data->subs[i];
    }
    expr.data->depth = data->depth;
    return expr;
}

// For a matching identifier, returns the replacement node itself; leaves come back as this node.
// Every other node is cloned with its subs substituted, so interior nodes are rebuilt even where
// nothing matched. The depth is measured again because the replacement may be deeper.
expression_t expression_t::subst(const symbol_t& symbol, const expression_t& replacement) const
{
    if (data == nullptr) {
        return *this;
    }
    if (data->kind == IDENTIFIER && data->symbol == symbol) {
        return replacement;
    }
    if (data->size == 0) {
        return *this;
    }
    expression_t expr = clone();
    for (uint32_t i = 0; i < data->size; i++) {
        expr.data->subs[i] = data->subs[i].subst(symbol, replacement);
    }
    expr.measureDepth();
    return expr;
}

// Follows the sub-expression that names the object being accessed. That is the first sub for
// indexing, prefix steps, fields, syncs, calls and assignments, and the second for INLINEIF and
// COMMA. Example: a[i].x = 5 goes through ASSIGN, DOT and ARRAY to a. Any other kind, or a null
// handle, gives the null symbol.
symbol_t expression_t::findSymbol() const
{
    const expression_t* expr = this;
    while (expr->data) {
        kind_t kind = expr->data->kind;
        if (kind == IDENTIFIER) {
            return expr->data->symbol;
        }
        if (kind == ARRAY || kind == PREINCREMENT || kind == PREDECREMENT || kind == DOT ||
            kind == SYNC || kind == FUNCALL || isAssignment(kind)) {
            if (expr->data->size < 1) {
                break;
            }
            expr = &expr->data->subs[0];
        } else if (kind == INLINEIF || kind == COMMA) {
            expr = &expr->data->subs[1];
        } else {
            break;
        }
    }
    return symbol_t();
}

// A higher value binds tighter, and appendTo compares a node's value with its subs'. Where
// parentheses are considered, a sub of value -1 (temporal operators, LEADSTO, LIST) is wrapped
// under any operator of non-negative value. An unknown kind throws.
int32_t expression_t::precedence(kind_t kind)
{
    // The cases of one result stay on shared lines.
    // clang-format off
    switch (kind) {
    case PLUS: case MINUS:
        return 70;
    case MULT: case DIV: case MOD:
        return 80;
    case BIT_AND:
        return 37;
    case BIT_OR:
        return 30;
    case BIT_XOR:
        return 35;
    case BIT_LSHIFT: case BIT_RSHIFT:
        return 60;
    case AND:
        return 25;
    case OR:
        return 20;
    case MIN: case MAX:
        return 55;
    case RATE:
        return 100;
    case LT: case LEQ: case GEQ: case GT:
        return 50;
    case EQ: case NEQ:
        return 40;
    case NOT:
        return 90;
    case FORALL: case EXISTS:
        return 13;
    case ASSIGN: case ASSPLUS: case ASSMINUS: case ASSDIV: case ASSMOD: case ASSMULT:
    case ASSAND: case ASSOR: case ASSXOR: case ASSLSHIFT: case ASSRSHIFT:
        return 10;
    case EF: case EG: case AF: case AG: case LEADSTO:
        return -1;
    case IDENTIFIER: case CONSTANT:
        return 110;
    case ARRAY: case POSTINCREMENT: case PREINCREMENT: case POSTDECREMENT: case PREDECREMENT:
        return 100;
    case UNARY_MINUS:
        return 90;
    case LIST:
        return -1;
    case DOT:
        return 100;
    case INLINEIF:
        return 15;
    case COMMA:
        return 5;
    case SYNC:
        return 0;
    case DEADLOCK: case FUNCALL:
        return 110;
    default:
        throw std::runtime_error("Strange expression");
    }
    // clang-format on
}

namespace {
enum class Parens {
    left,   // wrap a sub-expression of lower precedence
    right,  // wrap one of lower or equal precedence
    never
};
}

// Appends the text of the tree, adding parentheses only where precedence needs them; with old set,
// an assignment prints as ":=". A null handle appends nothing.
void expression_t::appendTo(std::string& out, bool old) const
{
    if (data == nullptr) {
        return;
    }
    // Looked up before anything is written, so that a node of no
    // expression kind throws "Strange expression".
    const int32_t own = precedence(data->kind);
    auto sub = [&](uint32_t i, Parens parens) {
        const expression_t& e = data->subs[i];
        bool wrap = false;
        if (!e.empty() && parens != Parens::never) {
            int32_t q = e.getPrecedence();
            // Example: in a - (b - c), the right MINUS has 70, equal to its parent, so it is
            // wrapped. In (a - b) - c the left one is not wrapped, and the text is a - b - c.
            // Under MULT (80), a right sub a + b (70) is wrapped.
            wrap = parens == Parens::left ? q < own : q <= own;
        }
        if (wrap) {
            out += '(';
        }
        e.appendTo(out, old);
        if (wrap) {
            out += ')';
        }
    };

    const kind_t kind = data->kind;
    if (const char* text = binaryText(kind)) {
        sub(0, Parens::left);
        out += kind == ASSIGN && old ? " := " : text;
        sub(1, Parens::right);
        return;
    }
    switch (kind) {
    case RATE:
        sub(0, Parens::never);
        out += '\'';
        break;
    case NOT:
        out += '!';
        sub(0, Parens::left);
        break;
    case UNARY_MINUS:
        out += '-';
        sub(0, Parens::left);
        break;
    case FORALL:
    case EXISTS: {
        // Sub 0 names the bound variable, printed as name:type, and sub 1 is the body.
        out += kind == FORALL ? "forall (" : "exists (";
        symbol_t bound = data->subs[0].findSymbol();
        if (bound != symbol_t()) {
            out += bound.getName();
            out += ':';
            out += bound.getType().toString();
        }
        out += ") ";
        sub(1, Parens::never);
        break;
    }
    case EF:
        out += "E<> ";
        sub(0, Parens::never);
        break;
    case EG:
        out += "E[] ";
        sub(0, Parens::never);
        break;
    case AF:
        out += "A<> ";
        sub(0, Parens::never);
        break;
    case AG:
        out += "A[] ";
        sub(0, Parens::never);
        break;
    case LEADSTO:
        sub(0, Parens::never);
        out += " --> ";
        sub(1, Parens::never);
        break;
    case IDENTIFIER:
        if (data->symbol != symbol_t()) {
            out += data->symbol.getName();
        }
        break;
    case CONSTANT: {
        char buffer[16];
        // 16 characters hold any int32 in decimal, with its sign and the terminator.
        std::snprintf(buffer, sizeof buffer, "%d", data->value);
        out += buffer;
        break;
    }
    case ARRAY:
        sub(0, Parens::left);
        out += '[';
        sub(1, Parens::never);
        out += ']';
        break;
    case POSTINCREMENT:
    case POSTDECREMENT:
        sub(0, Parens::left);
        out += kind == POSTINCREMENT ? "++" : "--";
        break;
    case PREINCREMENT:
    case PREDECREMENT:
        out += kind == PREINCREMENT ? "++" : "--";
        sub(0, Parens::left);
        break;
    case LIST:
        out += "{ ";
        for (uint32_t i = 0; i < data->size; i++) {
            if (i > 0) {
                out += ", ";
            }
            sub(i, Parens::never);
        }
        // An empty list prints "{ }", a filled one "{ a, b }".
        out += data->size > 0 ? " }" : "}";
        break;
    case DOT: {
        // A field of anything but a record or process prints nothing.
        type_t type = data->subs[0].empty() ? type_t() : data->subs[0].getType();
        if (type.is(RECORD) || type.is(PROCESS)) {
            sub(0, Parens::left);
            out += '.';
            // The label is printed only for an index inside the record; otherwise the text ends at
            // the dot.
            if (data->value >= 0 && static_cast<uint32_t>(data->value) < type.getRecordSize()) {
                out += type.getRecordLabel(static_cast<uint32_t>(data->value));
            }
        }
        break;
    }
    case INLINEIF:
        sub(0, Parens::right);
        out += " ? ";
        sub(1, Parens::right);
        out += " : ";
        sub(2, Parens::right);
        break;
    case COMMA:
        sub(0, Parens::never);
        out += ", ";
        sub(1, Parens::never);
        break;
    case SYNC:
        sub(0, Parens::never);
        if (data->value == 0) {
            out += '?';
        } else if (data->value == 1) {
            out += '!';
        }
        break;
    case DEADLOCK: out += "deadlock"; break;
    // Sub 0 is the callee and subs 1 onwards are the arguments, giving f(a, b).
    case FUNCALL:
        if (data->size > 0) {
            sub(0, Parens::never);
        }
        out += '(';
        for (uint32_t i = 1; i < data->size; i++) {
            if (i > 1) {
                out += ", ";
            }
            sub(i, Parens::never);
        }
        out += ')';
        break;
    default: break;
    }
}

// operator<< below uses this with old set to false.
std::string expression_t::toString(bool old) const
{
    std::string out;
    out.reserve(16);
    appendTo(out, old);
    return out;
}

std::ostream& operator<<(std::ostream& out, const expression_t& expr)
{
    return out << expr.toString(false);
}

// Collects the variables an assignment target writes, along the same chain as findSymbol. For
// INLINEIF, though, both branches are targets: the second sub is collected recursively and the
// third followed. Calls and other kinds add nothing.
void expression_t::collectTargets(std::set<symbol_t>& symbols) const
{
    const expression_t* expr = this;
    while (expr->data) {
        kind_t kind = expr->data->kind;
        if (kind == IDENTIFIER) {
            symbols.insert(expr->data->symbol);
            return;
        }
        if (kind == ARRAY || kind == PREINCREMENT || kind == PREDECREMENT || kind == DOT ||
            kind == SYNC || isAssignment(kind)) {
            expr = &expr->data->subs[0];
        } else if (kind == INLINEIF) {
            expr->data->subs[1].collectTargets(symbols);
            expr = &expr->data->subs[2];
        } else if (kind == COMMA) {
            expr = &expr->data->subs[1];
        } else {
            return;
        }
    }
}

namespace {
// The record of the function a call's callee designates, or null when
// the callee is no declared function.
const function_t* calledFunction(const expression_t& call)
{
    // Gives null for a call with no callee, a callee with no symbol, or a symbol whose type is not
    // FUNCTION. Otherwise the symbol's data is taken as the function record.
    if (call.getSize() == 0) {
        return nullptr;
    }
    symbol_t callee = call[0].findSymbol();
    if (callee == symbol_t() || !callee.getType().is(FUNCTION)) {
        return nullptr;
    }
    return static_cast<const function_t*>(callee.getData());
}
}

// Collects every identifier anywhere in the tree, subs first. A call to a declared function is
// appended to calls when a list is given; otherwise it is passed straight to addCalledSymbols with
// the flag false. Null handles add nothing.
void expression_t::collectDependencies(std::set<symbol_t>& symbols,
                                       std::vector<const function_t*>* calls) const
{
    if (data == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < data->size; i++) {
        data->subs[i].collectDependencies(symbols, calls);
    }
    if (data->kind == IDENTIFIER) {
        symbols.insert(data->symbol);
    } else if (data->kind == FUNCALL) {
        if (const function_t* function = calledFunction(*this)) {
            if (calls != nullptr) {
                calls->push_back(function);
            } else {
                addCalledSymbols({function}, false, symbols);
            }
        }
    }
}

// Collects what the tree writes: the target of each increment and assignment at any depth. For a
// call it also adds the callee, listed in calls or passed to addCalledSymbols with true, and each
// argument bound to a non-const reference parameter. A call to anything but a declared function
// adds nothing beyond its subs.
void expression_t::collectChanges(std::set<symbol_t>& symbols,
                                  std::vector<const function_t*>* calls) const
{
    if (data == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < data->size; i++) {
        data->subs[i].collectChanges(symbols, calls);
    }
    if (isIncrement(data->kind) || isAssignment(data->kind)) {
        data->subs[0].collectTargets(symbols);
    } else if (data->kind == FUNCALL) {
        const function_t* function = calledFunction(*this);
        if (function == nullptr) {
            return;
        }
        if (calls != nullptr) {
            calls->push_back(function);
        } else {
            addCalledSymbols({function}, true, symbols);
        }
        // Arguments passed to non-const reference parameters are written.
        type_t type = data->subs[0].findSymbol().getType();
        // Entry i of the function type lines up with argument i of the call, since sub 0 is the
        // callee. The loop stops at whichever runs out first.
        for (uint32_t i = 1; i < type.getSize() && i < data->size; i++) {
            type_t parameter = type[i];
            if (parameter.is(REF) && !parameter.is(CONSTANT)) {
                data->subs[i].collectTargets(symbols);
            }
        }
    }
}

namespace {
// True at the first symbol found in both sets; an empty collected set gives false.
bool meets(const std::set<symbol_t>& collected, const std::set<symbol_t>& symbols)
{
    for (const symbol_t& symbol : collected) {
        if (symbols.count(symbol)) {
            return true;
        }
    }
    return false;
}
}

// Each of these three builds a fresh set per call. With no calls list, called functions are folded
// in through addCalledSymbols.
bool expression_t::targetsAny(const std::set<symbol_t>& symbols) const
{
    std::set<symbol_t> collected;
    collectTargets(collected);
    return meets(collected, symbols);
}

bool expression_t::dependsOnAny(const std::set<symbol_t>& symbols) const
{
    std::set<symbol_t> collected;
    collectDependencies(collected);
    return meets(collected, symbols);
}

bool expression_t::changesAny(const std::set<symbol_t>& symbols) const
{
    std::set<symbol_t> collected;
    collectChanges(collected);
    return meets(collected, symbols);
}
}
