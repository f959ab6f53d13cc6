// Storage layout of scope entries: sizes, member offsets and index ranges.
#include "compiler/compiler.h"

using ZEVO::type_t;

void Compiler::computeLayout(Symbol* entry)
{
    const type_t& type = entry->type;
    if (type.is(ZEVO::REF)) {
        // The entry holds the address of the referred object.
        if (entry->getFirstChild() != nullptr) {
            computeLayout(entry->getFirstChild());
        }
        entry->size = 1;
    } else if (type.is(ZEVO::RECORD)) {
        uint32_t offset = 0;
        for (Symbol* field = entry->getFirstChild(); field != nullptr; field = field->getNextSibling()) {
            computeLayout(field);
            field->offset = offset;
            offset += field->size;
        }
        entry->size = offset;
    } else if (type.is(ZEVO::ARRAY)) {
        Symbol* element = entry->getFirstChild();
        computeLayout(element);
        auto [lower, upper] = evaluateRange(type.getArraySize());
        entry->lower = lower;
        entry->upper = upper;
        entry->offset = 0;
        int64_t count = upper < lower ? 0 : int64_t(upper) - lower + 1;
        entry->size = static_cast<uint32_t>(count * element->size);
    } else if (type.is(ZEVO::PROCESSSET)) {
        auto* instance = static_cast<ZEVO::instance_t*>(entry->declaration);
        Symbol* level = entry;
        for (int32_t i = 0; instance != nullptr && i < instance->unbound && level != nullptr; ++i) {
            auto [lower, upper] = evaluateRange(instance->parameters[static_cast<uint32_t>(i)].getType());
            level->lower = lower;
            level->upper = upper;
            level = level->getFirstChild();
        }
    } else if (entry->getFirstChild() == nullptr) {
        entry->size = 1;
    }
}
