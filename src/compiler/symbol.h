// Scope entries of the compiler: where each declared object lives.
//
// A Symbol is one node of the compiler's scope tree, which mirrors the
// declarations of a model: the root stands for the global scope, and below it
// there is one entry per declared object (variable, constant, clock, channel,
// process, function, function local or parameter, template parameter). Below
// a declared object there is one entry per record field (its index is the
// field number), one entry of empty name for the element of an array (it
// describes every element; the array entry carries the index range), one
// entry for the object a reference refers to, and, for a process, one nested
// entry per unbound parameter followed by the entries of its parameters and
// local declarations. A function entry has a first child named "return
// value" for its result, then its parameters and the locals of every block
// of its body.
//
// Storage: the entry's variables are `size` consecutive addresses of the
// VariableTable starting at getAddress(), the sum of the offsets up the
// parent chain. Sizes, index ranges and offsets are 0 until the compiler lays
// the objects out.
//
// The tree is also the scope chain: lookup searches an entry's children for a
// model symbol and then climbs to the parents. A scope with many children
// (the global scope of a model with thousands of declarations or processes)
// answers from an index of its children by symbol, built on the first
// lookup and kept up to date by setSymbol, so that compiling a model stays
// linear in its size. Children are held by counted handles; the parent
// pointer is not counted. The tree is single-threaded.
#ifndef KELVOR_COMPILER_SYMBOL_H
#define KELVOR_COMPILER_SYMBOL_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/object.h"
#include "modellib/model/expression.h"
#include "modellib/model/statement.h"
#include "modellib/model/symbols.h"
#include "modellib/model/type.h"

class Symbol : public base::Object, private ZEVO::AbstractStatementVisitor {
public:
    // Everything empty, false or 0; no parent, no children.
    Symbol() : serial(++created) {}
    // An entry that sees `enclosing` as its parent scope without being one of
    // its children: a temporary scope for names the tree does not hold (the
    // bound name of a quantifier). The caller keeps `enclosing` alive.
    static base::Ref<Symbol> makeInnerScope(Symbol* enclosing);
    // Releases the sibling chain of the children without recursion, so a
    // scope with many entries costs no stack.
    ~Symbol() override;

    Symbol(const Symbol&) = delete;
    Symbol& operator=(const Symbol&) = delete;

    // A new entry with that name and type, linked as the last child.
    Symbol* addChild(const std::string& name, const ZEVO::type_t& type);

    // The entries the declared objects of one tree may take: an object
    // takes one entry, one per record field and one per array element type
    // (not per element), so that a record of two fields takes about two
    // entries per variable.
    static constexpr uint32_t maxEntries = uint32_t(1) << 23;

    // Adds below this entry the subtree that describes one declared object
    // (declaration: the model library's record behind its symbol, or null)
    // and returns its top entry, or null when the type gets no entry that
    // callers may use (void, and types without storage). The entries of a
    // declared object are counted from its type first, before any is made:
    // CompileError "Record too large" at the record type for one object of
    // more than Compiler::maxVariables entries, and "Cannot handle systems
    // with more than 4194304 variables" at its type when they would take the
    // tree beyond maxEntries, or the variables its objects take at least
    // (each integer, boolean, clock, channel, location or scalar outside an
    // array one) beyond Compiler::maxVariables.
    Symbol* build(const std::string& name, const ZEVO::type_t& type, void* declaration);

    // build for every symbol of the frame, in order; a returned entry gets
    // the symbol's frame position as index and the symbol itself.
    void buildFrame(const ZEVO::frame_t& frame);

    // The first child standing for the symbol; else the parent's lookup;
    // null at the root.
    Symbol* lookup(const ZEVO::symbol_t& symbol);
    // The first child whose index equals the given one, or null.
    Symbol* findByIndex(int32_t index) const;

    // Offset plus the parent's address (the offset alone at the root).
    uint32_t getAddress() const;
    // Sets the offset so that getAddress() answers the address.
    void setAddress(uint32_t address);

    // Writes this entry's line and, indented by four more blanks, those of
    // its subtree to standard output.
    void print(const std::string& indent) const;

    Symbol* getFirstChild() const { return firstChild.get(); }
    Symbol* getNextSibling() const { return nextSibling.get(); }
    Symbol* getParent() const { return parent; }
    // The model symbol this entry stands for; empty below a declared object.
    const ZEVO::symbol_t& getSymbol() const { return symbol; }
    // Makes the entry stand for the symbol (lookup finds it from then on).
    void setSymbol(const ZEVO::symbol_t& standsFor);
    // The creation sequence number: orders entries independently of where
    // they were allocated.
    uint64_t getSerial() const { return serial; }

    // The fields the compiler reads and writes.
    std::string name;  // empty for an array element; "return value"
    ZEVO::type_t type;
    ZEVO::expression_t initialiser;      // initialiser, or the argument bound to a parameter
    bool runtimeInitialisation = false;  // integer or boolean storage to initialise
    bool parameter = false;
    bool reference = false;  // the single child describes the referred object
    int32_t lower = 0;       // index range of an array, or of an unbound parameter
    int32_t upper = 0;
    int32_t returnVariable = 0;   // address of a function's return-value variable
    uint32_t size = 0;            // number of consecutive variables
    int32_t index = 0;            // declaration, parameter or field number
    uint32_t offset = 0;          // address relative to the parent's
    void* declaration = nullptr;  // variable_t, function_t or instance_t; not owned

    // The block-statement visit of the function-body walk: adds the block's
    // frame, then visits the block's statements. Public so that callers may
    // reach it as the compiler does; the other visits walk nested statements.
    int32_t visitBlockStatement(ZEVO::BlockStatement& block) override;

private:
    // Counts the entries an object of the type makes against the tree's
    // limit (see build).
    void chargeEntries(const ZEVO::type_t& type);
    // build for an object whose entries are counted already, or a part of
    // one.
    Symbol* buildCounted(const std::string& name, const ZEVO::type_t& type, void* declaration);
    // From this many children on, a scope answers lookup from its index.
    static constexpr uint32_t kIndexedScope = 16;
    // The first child of this scope standing for the symbol, or null.
    Symbol* findChild(const ZEVO::symbol_t& wanted);

    ZEVO::symbol_t symbol;
    // The first child standing for each symbol; null until a lookup in a
    // scope of kIndexedScope children or more builds it.
    std::unique_ptr<std::map<ZEVO::symbol_t, Symbol*>> childIndex;
    uint32_t childCount = 0;
    // At the root of a tree: the entries that build has made below it for
    // declared objects, counted before they are made (at most maxEntries),
    // and the variables these objects take at least (at most
    // Compiler::maxVariables).
    uint32_t builtEntries = 0;
    uint32_t builtCells = 0;
    base::Ref<Symbol> firstChild;
    base::Ref<Symbol> nextSibling;
    Symbol* lastChild = nullptr;
    Symbol* parent = nullptr;
    uint64_t serial;
    static uint64_t created;
};

using SymbolRef = base::Ref<Symbol>;

// True when a value of the type holds integer or boolean words that need an
// initial value: int and bool; a record when a field does; never a process,
// process set, instance or function; otherwise when its sub-type 0 does.
bool holdsIntegerData(const ZEVO::type_t& type);

#endif
