#include "compiler/symbol.h"

#include <iostream>
#include <map>
#include <utility>

#include "compiler/compiler.h"
#include "modellib/model/system.h"
#include "states/errors.h"

using ZEVO::type_t;

uint64_t Symbol::created = 0;

base::Ref<Symbol> Symbol::makeInnerScope(Symbol* enclosing)
{
    base::Ref<Symbol> inner(new Symbol());
    inner->parent = enclosing;
    return inner;
}

Symbol::~Symbol()
{
    // Unlink the children one by one: each child's destructor then finds no
    // sibling behind it, so a long chain never nests destructor calls. A child
    // somebody else still holds keeps its siblings.
    base::Ref<Symbol> child = std::move(firstChild);
    while (child && child->getCount() == 1) {
        base::Ref<Symbol> next = std::move(child->nextSibling);
        child = std::move(next);
    }
}

Symbol* Symbol::addChild(const std::string& childName, const type_t& childType)
{
    base::Ref<Symbol> child(new Symbol());
    child->name = childName;
    child->type = childType;
    child->parent = this;
    Symbol* added = child.get();
    ++childCount;
    if (lastChild == nullptr) {
        firstChild = std::move(child);
    } else {
        lastChild->nextSibling = std::move(child);
    }
    lastChild = added;
    return added;
}

namespace {

// The type with its reference levels removed: references are dropped,
// prefixes are rebuilt around what is below them, and any other level ends
// the walk.
type_t referredType(const type_t& type)
{
    if (type.getKind() == ZEVO::REF) {
        return referredType(type[0]);
    }
    if (type.isPrefix() && type.getSize() > 0) {
        return type_t::createPrefix(type.getKind(), referredType(type[0]), ZEVO::position_t(0, -1));
    }
    return type;
}

// Types stored in one variable each: integers, booleans, clocks, channels,
// locations, scalars and costs.
bool storedAsOne(const type_t& type)
{
    return type.isIntegral() || type.is(ZEVO::CLOCK) || type.is(ZEVO::CHANNEL) ||
           type.is(ZEVO::LOCATION) || type.is(ZEVO::SCALAR) || type.is(ZEVO::COST);
}

// Types of which build makes a declared object: the others (functions,
// processes) get entries through the objects they declare, or none.
bool isObjectType(const type_t& type)
{
    return storedAsOne(type) || type.is(ZEVO::REF) || type.is(ZEVO::ARRAY) ||
           type.is(ZEVO::RECORD);
}

// What build makes for an object of the type, counted up to a little past
// `limit`: its entries (one for it, and below it one per array element type
// and per record field, nested) and the variables that its record fields
// take at least (an array may have no elements, so it counts none; a
// reference takes one whatever it refers to). Records
// nest through shared type names, so each record node is counted once.
struct ObjectCount {
    uint64_t entries = 0;
    uint64_t cells = 0;
};

ObjectCount countObject(const type_t& type, uint64_t limit, std::map<type_t, ObjectCount>& records)
{
    if (type.is(ZEVO::REF)) {
        // The reference holds one address; the referred object's entries
        // describe its layout.
        return {1 + countObject(referredType(type), limit, records).entries, 1};
    }
    if (type.is(ZEVO::ARRAY)) {
        return {1 + countObject(type.getFirstSub(), limit, records).entries, 0};
    }
    if (!type.is(ZEVO::RECORD)) {
        return {1, 1};
    }
    type_t record = type.strip();
    auto known = records.find(record);
    if (known != records.end()) {
        return known->second;
    }
    ObjectCount count{1, 0};
    for (uint32_t j = 0; j < record.getRecordSize() && count.entries <= limit; ++j) {
        ObjectCount field = countObject(record.getSub(j), limit, records);
        count.entries += field.entries;
        count.cells += field.cells;
    }
    records.emplace(record, count);
    return count;
}

}  // namespace

bool holdsIntegerData(const type_t& type)
{
    switch (type.getKind()) {
    case ZEVO::INT:
    case ZEVO::BOOL: return true;
    case ZEVO::RECORD:
        for (uint32_t i = 0; i < type.getSize(); ++i) {
            if (holdsIntegerData(type[i])) {
                return true;
            }
        }
        return false;
    case ZEVO::PROCESS:
    case ZEVO::PROCESSSET:
    case ZEVO::INSTANCE:
    case ZEVO::FUNCTION: return false;
    default:
        return type.getKind() != ZEVO::UNKNOWN && type.getSize() > 0 && holdsIntegerData(type[0]);
    }
}

void Symbol::chargeEntries(const type_t& entryType)
{
    std::map<type_t, ObjectCount> records;
    const ObjectCount count = countObject(entryType, Compiler::maxVariables, records);
    if (count.entries > Compiler::maxVariables) {
        // One record beyond the limit is refused as too large where its
        // entries are built.
        return;
    }
    Symbol* top = this;
    while (top->parent != nullptr) {
        top = top->parent;
    }
    if (top->builtEntries + count.entries > maxEntries ||
        top->builtCells + count.cells > Compiler::maxVariables) {
        throw Compiler::tooManyVariables(entryType.getPosition());
    }
    top->builtEntries += static_cast<uint32_t>(count.entries);
    top->builtCells += static_cast<uint32_t>(count.cells);
}

Symbol* Symbol::build(const std::string& entryName, const type_t& entryType, void* entryDeclaration)
{
    // Entries of records nested through type names are counted by
    // arithmetic first, so that a few names cannot make millions each.
    if (isObjectType(entryType)) {
        chargeEntries(entryType);
    }
    return buildCounted(entryName, entryType, entryDeclaration);
}

Symbol* Symbol::buildCounted(const std::string& entryName, const type_t& entryType,
                             void* entryDeclaration)
{
    Symbol* c = nullptr;
    if (entryType.is(ZEVO::REF)) {
        c = addChild(entryName, entryType);
        c->reference = true;
        c->buildCounted(entryName, referredType(entryType), nullptr);
        c->declaration = entryDeclaration;
    } else if (storedAsOne(entryType)) {
        c = addChild(entryName, entryType);
        c->declaration = entryDeclaration;
    } else if (entryType.is(ZEVO::ARRAY)) {
        c = addChild(entryName, entryType);
        c->declaration = entryDeclaration;
        c->buildCounted("", entryType.getFirstSub(), entryDeclaration);
    } else if (entryType.is(ZEVO::RECORD)) {
        // Nearly every field takes a variable, and layout refuses a record
        // of more variables than a model may have; one with more fields,
        // nested, is refused before its entries are made. The fields of a
        // record being built were counted with it.
        std::map<type_t, ObjectCount> records;
        bool fieldOfRecord = type.is(ZEVO::RECORD) && !reference;
        if (!fieldOfRecord && countObject(entryType, Compiler::maxVariables, records).entries >
                                  Compiler::maxVariables) {
            ZEVO::position_t at = entryType.getPosition();
            throw CompileError("Record too large", at.start, at.end);
        }
        c = addChild(entryName, entryType);
        c->declaration = entryDeclaration;
        uint32_t fields = entryType.getRecordSize();
        for (uint32_t j = 0; j < fields; ++j) {
            Symbol* field =
                c->buildCounted(entryType.getRecordLabel(j), entryType.getSub(j), nullptr);
            if (field != nullptr) {
                field->index = static_cast<int32_t>(j);
            }
        }
    } else if (entryType.is(ZEVO::PROCESS) || entryType.is(ZEVO::PROCESSSET)) {
        c = addChild(entryName, entryType);
        c->declaration = entryDeclaration;
        auto* instance = static_cast<ZEVO::instance_t*>(entryDeclaration);
        if (instance != nullptr) {
            Symbol* r = c;
            for (int32_t i = 0; i < instance->unbound; ++i) {
                r = r->addChild(entryName, entryType);
                r->declaration = entryDeclaration;
            }
            const ZEVO::frame_t& parameters = instance->parameters;
            uint32_t count = parameters.getSize();
            for (uint32_t i = 0; i < count; ++i) {
                ZEVO::symbol_t p = parameters[i];
                Symbol* n = r->build(p.getName(), p.getType(), p.getData());
                if (n == nullptr) {
                    continue;
                }
                n->index = static_cast<int32_t>(i);
                n->setSymbol(p);
                n->parameter = true;
                n->runtimeInitialisation = true;
                auto bound = instance->mapping.find(p);
                n->initialiser =
                    bound == instance->mapping.end() ? ZEVO::expression_t() : bound->second;
            }
            ZEVO::template_t* templ = instance->templ;
            if (templ != nullptr) {
                const ZEVO::frame_t& frame = templ->frame;
                const uint32_t first = static_cast<uint32_t>(templ->unbound);
                for (uint32_t i = first; i < frame.getSize(); ++i) {
                    if (isObjectType(frame[i].getType())) {
                        r->chargeEntries(frame[i].getType());
                    }
                }
                for (uint32_t i = first; i < frame.getSize(); ++i) {
                    ZEVO::symbol_t s = frame[i];
                    Symbol* n = r->buildCounted(s.getName(), s.getType(), s.getData());
                    if (n != nullptr) {
                        n->index = static_cast<int32_t>(i);
                        n->setSymbol(s);
                        n->parameter = false;
                    }
                }
            }
        }
    } else if (entryType.is(ZEVO::FUNCTION)) {
        c = addChild(entryName, entryType);
        c->declaration = entryDeclaration;
        c->build("return value", entryType.getSub(0), nullptr);
        auto* function = static_cast<ZEVO::function_t*>(entryDeclaration);
        if (function != nullptr && function->body) {
            function->body->accept(*c);
        }
    } else if (entryType.is(ZEVO::VOID_TYPE)) {
        addChild(entryName, entryType);
        return nullptr;
    } else {
        return nullptr;
    }

    if (c->declaration != nullptr && holdsIntegerData(c->type)) {
        c->runtimeInitialisation = true;
        c->initialiser = static_cast<ZEVO::variable_t*>(c->declaration)->expr;
    }
    return c;
}

void Symbol::buildFrame(const ZEVO::frame_t& frame)
{
    // The objects of the whole frame are counted before the first is built:
    // a refusal costs no entries.
    uint32_t count = frame.getSize();
    for (uint32_t i = 0; i < count; ++i) {
        if (isObjectType(frame[i].getType())) {
            chargeEntries(frame[i].getType());
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        ZEVO::symbol_t s = frame[i];
        Symbol* entry = buildCounted(s.getName(), s.getType(), s.getData());
        if (entry != nullptr) {
            entry->index = static_cast<int32_t>(i);
            entry->setSymbol(s);
        }
    }
}

void Symbol::setSymbol(const ZEVO::symbol_t& standsFor)
{
    if (parent != nullptr && parent->childIndex) {
        if (symbol != ZEVO::symbol_t()) {
            // The index may name this entry for the old symbol: build it anew
            // when next needed.
            parent->childIndex.reset();
        } else if (standsFor != ZEVO::symbol_t()) {
            // Children are in creation order: the one created first wins.
            auto [at, added] = parent->childIndex->emplace(standsFor, this);
            if (!added && at->second->serial > serial) {
                at->second = this;
            }
        }
    }
    symbol = standsFor;
}

Symbol* Symbol::findChild(const ZEVO::symbol_t& wanted)
{
    if (childIndex == nullptr && childCount >= kIndexedScope) {
        childIndex = std::make_unique<std::map<ZEVO::symbol_t, Symbol*>>();
        for (Symbol* child = firstChild.get(); child != nullptr; child = child->nextSibling.get()) {
            if (child->symbol != ZEVO::symbol_t()) {
                childIndex->emplace(child->symbol, child);
            }
        }
    }
    if (childIndex != nullptr) {
        auto found = childIndex->find(wanted);
        return found == childIndex->end() ? nullptr : found->second;
    }
    for (Symbol* child = firstChild.get(); child != nullptr; child = child->nextSibling.get()) {
        if (child->symbol == wanted) {
            return child;
        }
    }
    return nullptr;
}

Symbol* Symbol::lookup(const ZEVO::symbol_t& wanted)
{
    // Entries below declared objects carry no symbol; a null symbol must not
    // find them.
    if (wanted == ZEVO::symbol_t()) {
        return nullptr;
    }
    for (Symbol* scope = this; scope != nullptr; scope = scope->parent) {
        if (Symbol* child = scope->findChild(wanted)) {
            return child;
        }
    }
    return nullptr;
}

Symbol* Symbol::findByIndex(int32_t wanted) const
{
    for (Symbol* child = firstChild.get(); child != nullptr; child = child->nextSibling.get()) {
        if (child->index == wanted) {
            return child;
        }
    }
    return nullptr;
}

uint32_t Symbol::getAddress() const
{
    uint32_t address = 0;
    for (const Symbol* entry = this; entry != nullptr; entry = entry->parent) {
        address += entry->offset;
    }
    return address;
}

void Symbol::setAddress(uint32_t address)
{
    offset = address - (parent != nullptr ? parent->getAddress() : 0);
}

void Symbol::print(const std::string& indent) const
{
    std::cout << indent << "name: '" << name << "'"
              << ", array: " << lower << " to " << upper << ", size: " << size
              << ", offset: " << offset << ", ref: " << reference << ", type: " << type.toString()
              << '\n';
    std::string inner = indent + "    ";
    for (Symbol* child = firstChild.get(); child != nullptr; child = child->nextSibling.get()) {
        child->print(inner);
    }
}

int32_t Symbol::visitBlockStatement(ZEVO::BlockStatement& block)
{
    buildFrame(block.frame);
    return AbstractStatementVisitor::visitBlockStatement(block);
}
