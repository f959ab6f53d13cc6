// Storage layout of scope entries: sizes, member offsets and index ranges.
#include "compiler/compiler.h"
#include "states/errors.h"

using ZEVO::type_t;

namespace {

[[noreturn]] void fail(const type_t& type, const char* message)
{
    ZEVO::position_t at = type.getPosition();
    throw CompileError(message, at.start, at.end);
}

}  // namespace

std::pair<int32_t, int32_t> Compiler::evaluateArrayRange(const type_t& arrayType)
{
    const type_t& size = arrayType.getArraySize();
    auto [lower, upper] = evaluateRange(size);
    // An index range of no values makes an array without elements; one that
    // ends more than one below its start is a negative size.
    if (int64_t(upper) - lower + 1 < 0) {
        fail(size.getPosition().start <= size.getPosition().end ? size : arrayType,
             "Array size is negative");
    }
    return {lower, upper};
}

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
        for (Symbol* field = entry->getFirstChild(); field != nullptr;
             field = field->getNextSibling()) {
            computeLayout(field);
            field->offset = offset;
            offset += field->size;
            // Each field is at most maxVariables words, so the sum cannot
            // wrap before this test.
            if (offset > maxVariables) {
                fail(type, "Record too large");
            }
        }
        entry->size = offset;
    } else if (type.is(ZEVO::ARRAY)) {
        Symbol* element = entry->getFirstChild();
        computeLayout(element);
        auto [lower, upper] = evaluateArrayRange(type);
        entry->lower = lower;
        entry->upper = upper;
        entry->offset = 0;
        int64_t count = int64_t(upper) - lower + 1;
        if (count * element->size > int64_t(maxVariables)) {
            fail(type, "Array too large");
        }
        entry->size = static_cast<uint32_t>(count * element->size);
    } else if (type.is(ZEVO::PROCESSSET)) {
        auto* instance = static_cast<ZEVO::instance_t*>(entry->declaration);
        Symbol* level = entry;
        for (int32_t i = 0; instance != nullptr && i < instance->unbound && level != nullptr; ++i) {
            auto [lower, upper] =
                evaluateRange(instance->parameters[static_cast<uint32_t>(i)].getType());
            level->lower = lower;
            level->upper = upper;
            level = level->getFirstChild();
        }
    } else if (entry->getFirstChild() == nullptr) {
        entry->size = 1;
    }
}
