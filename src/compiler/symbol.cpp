#include "compiler/symbol.h"

#include <iostream>
#include <utility>

#include "modellib/model/system.h"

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
    if (lastChild == nullptr) {
        firstChild = std::move(child);
    } else {
        lastChild->nextSibling = std::move(child);
    }
    lastChild = added;
    ++childCount;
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

Symbol* Symbol::build(const std::string& entryName, const type_t& entryType, void* entryDeclaration)
{
    Symbol* c = nullptr;
    if (entryType.is(ZEVO::REF)) {
        c = addChild(entryName, entryType);
        c->reference = true;
        c->build(entryName, referredType(entryType), nullptr);
        c->declaration = entryDeclaration;
    } else if (entryType.isIntegral() || entryType.is(ZEVO::CLOCK) || entryType.is(ZEVO::CHANNEL) ||
               entryType.is(ZEVO::LOCATION) || entryType.is(ZEVO::SCALAR) ||
               entryType.is(ZEVO::COST)) {
        c = addChild(entryName, entryType);
        c->declaration = entryDeclaration;
    } else if (entryType.is(ZEVO::ARRAY)) {
        c = addChild(entryName, entryType);
        c->declaration = entryDeclaration;
        c->build("", entryType.getFirstSub(), entryDeclaration);
    } else if (entryType.is(ZEVO::RECORD)) {
        c = addChild(entryName, entryType);
        c->declaration = entryDeclaration;
        uint32_t fields = entryType.getRecordSize();
        for (uint32_t j = 0; j < fields; ++j) {
            Symbol* field = c->build(entryType.getRecordLabel(j), entryType.getSub(j), nullptr);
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
                n->symbol = p;
                n->parameter = true;
                n->runtimeInitialisation = true;
                auto bound = instance->mapping.find(p);
                n->initialiser =
                    bound == instance->mapping.end() ? ZEVO::expression_t() : bound->second;
            }
            ZEVO::template_t* templ = instance->templ;
            if (templ != nullptr) {
                const ZEVO::frame_t& frame = templ->frame;
                for (uint32_t i = static_cast<uint32_t>(templ->unbound); i < frame.getSize(); ++i) {
                    ZEVO::symbol_t s = frame[i];
                    Symbol* n = r->build(s.getName(), s.getType(), s.getData());
                    if (n != nullptr) {
                        n->index = static_cast<int32_t>(i);
                        n->symbol = s;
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
    uint32_t count = frame.getSize();
    for (uint32_t i = 0; i < count; ++i) {
        ZEVO::symbol_t s = frame[i];
        Symbol* entry = build(s.getName(), s.getType(), s.getData());
        if (entry != nullptr) {
            entry->index = static_cast<int32_t>(i);
            entry->symbol = s;
        }
    }
}

Symbol* Symbol::lookup(const ZEVO::symbol_t& wanted)
{
    // Entries below declared objects carry no symbol; a null symbol must not
    // find them.
    if (wanted == ZEVO::symbol_t()) {
        return nullptr;
    }
    for (Symbol* scope = this; scope != nullptr; scope = scope->parent) {
        if (Symbol* found = scope->findChild(wanted)) {
            return found;
        }
    }
    return nullptr;
}

Symbol* Symbol::findChild(const ZEVO::symbol_t& wanted)
{
    constexpr uint32_t scanned = 16;
    if (childCount <= scanned) {
        for (Symbol* child = firstChild.get(); child != nullptr; child = child->nextSibling.get()) {
            if (child->symbol == wanted) {
                return child;
            }
        }
        return nullptr;
    }
    // Children get their symbols as they are built, before any lookup in
    // their scope; the first child of a symbol stays its entry.
    if (!childIndex) {
        childIndex = std::make_unique<std::map<ZEVO::symbol_t, Symbol*>>();
    }
    Symbol* next = lastIndexed == nullptr ? firstChild.get() : lastIndexed->nextSibling.get();
    for (; next != nullptr; next = next->nextSibling.get()) {
        if (next->symbol != ZEVO::symbol_t()) {
            childIndex->emplace(next->symbol, next);
        }
        lastIndexed = next;
    }
    auto found = childIndex->find(wanted);
    return found == childIndex->end() ? nullptr : found->second;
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
