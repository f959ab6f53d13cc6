// Short forms: frequent straight-line code run without the interpreter loop.
//
// Each form is matched instruction by instruction from its start address;
// anything else, a different jump target included, is no short form and
// keeps the interpreter. Running a form repeats what execute does for that
// code: the same variable reads and writes in the same order, the same
// failure ("Assignment is out of range" at the store) and the same value.
#include <cstddef>
#include <typeinfo>

#include "states/errors.h"
#include "states/program.h"
#include "states/public_state.h"
#include "states/symbolic_state_access.h"

namespace {

bool isComparison(int32_t opcode)
{
    return opcode == Program::EQ || opcode == Program::LT || opcode == Program::LE;
}

}  // namespace

ShortForm Program::recogniseShortForm(int32_t start) const
{
    ShortForm form;
    const int32_t end = size();
    // The opcode at an address inside the code, -1 beyond it.
    auto op = [this, end](int32_t address) { return address < end ? word(address) : -1; };
    auto operand = [this](int32_t address) { return word(address + 1); };
    auto isOperand = [&op](int32_t address) { return op(address) == PUSH || op(address) == LID; };
    // Appends the source of the value that the push or lid at address
    // leaves, and its word.
    auto source = [&](int32_t a) {
        std::vector<int32_t>& words = form.operands;
        if (op(a) == PUSH) {
            words.insert(words.end(), {ShortForm::Immediate, operand(a)});
            return;
        }
        const uint32_t address = static_cast<uint32_t>(operand(a));
        if (address >= table->size()) {
            // Not compiled code: left to the variable lookup at run time.
            words.insert(words.end(), {ShortForm::Evaluated, operand(a)});
            return;
        }
        const Variable& variable = (*table)[address];
        if (typeid(variable) == typeid(RegularVariable)) {
            words.insert(words.end(), {ShortForm::Integer,
                                       static_cast<const RegularVariable&>(variable).getIndex()});
        } else {
            words.insert(words.end(), {ShortForm::Evaluated, operand(a)});
        }
    };
    // Appends the term at address to the form; answers the address after
    // it, or -1 when there is none.
    auto term = [&](int32_t a) {
        std::vector<int32_t>& words = form.operands;
        if (isOperand(a) && isOperand(a + 2) && isComparison(op(a + 4))) {
            words.push_back(op(a + 4));
            source(a);
            source(a + 2);
            return a + 5;
        }
        if (op(a) == LID) {
            words.push_back(LID);
            source(a);
            words.insert(words.end(), {0, 0});
            return a + 2;
        }
        if (op(a) == PUSH && op(a + 2) == PUSH && op(a + 4) == PUSH && op(a + 6) == CEXPR) {
            words.insert(words.end(),
                         {CEXPR, operand(a), operand(a + 2), operand(a + 4), operand(a + 6)});
            return a + 8;
        }
        return -1;
    };

    int32_t a = start;
    if (op(a) == PUSH && op(a + 2) == HALT) {
        form.kind = ShortForm::Constant;
        form.operands = {operand(a)};
        return form;
    }
    if (op(a) == PUSH && op(a + 2) == PUSH && op(a + 4) == STORE) {
        for (;;) {
            if (!(op(a) == PUSH && op(a + 2) == PUSH && op(a + 4) == STORE)) {
                return ShortForm();
            }
            form.operands.insert(form.operands.end(), {operand(a), operand(a + 2), a + 4});
            a += 5;
            if (op(a) == HALT) {
                break;
            }
            if (op(a) != POP) {
                return ShortForm();
            }
            ++a;
        }
        form.kind = ShortForm::Stores;
        return form;
    }
    a = term(a);
    while (a >= 0 && op(a) == COPY && op(a + 1) == JMPZ) {
        const int32_t target = operand(a + 1);
        a = term(a + 3);
        if (a < 0 || op(a) != AND || target != a + 1) {
            return ShortForm();
        }
        ++a;
    }
    if (a < 0) {
        return ShortForm();
    }
    if (op(a) == NOT) {
        form.flag = 1;
        ++a;
    }
    if (op(a) != HALT) {
        return ShortForm();
    }
    form.kind = ShortForm::Terms;
    return form;
}

namespace {

// The value of one term of a short form (ShortForm::termWords words).
inline int32_t runTerm(const int32_t* term, const VariableRef* variables, PublicState* state)
{
    auto value = [variables, state](const int32_t* source) {
        switch (source[0]) {
        case ShortForm::Immediate: return source[1];
        case ShortForm::Integer: return state->getIntegers()[source[1]];
        default: return variables[source[1]]->evaluate(state);
        }
    };
    switch (term[0]) {
    case Program::LID: return value(term + 1);
    case Program::CEXPR: {
        const ZoneBlock* zone = symbolicZone(state);
        return zone == nullptr ||
                       someValuationSatisfies(*zone, term[1], term[2], term[3], term[4] != 0)
                   ? 1
                   : 0;
    }
    default: {
        const int32_t left = value(term + 1);
        const int32_t right = value(term + 3);
        const bool holds = term[0] == Program::EQ   ? left == right
                           : term[0] == Program::LT ? left < right
                                                    : left <= right;
        return holds ? 1 : 0;
    }
    }
}

}  // namespace

int32_t Program::runStores(const ShortForm& form, PublicState* state)
{
    const std::vector<int32_t>& k = form.operands;
    const VariableRef* const variables = table->data();
    for (size_t s = 0; s < k.size(); s += 3) {
        if (!variables[k[s]]->setValue(state, k[s + 1])) {
            const std::pair<int32_t, int32_t> at = position(k[s + 2]);
            throw CannotEvaluateExpression("Assignment is out of range", at.first, at.second);
        }
    }
    return k[k.size() - 3];
}

bool Program::runTerms(const ShortForm& form, PublicState* state, int32_t& value)
{
    const std::vector<int32_t>& k = form.operands;
    const size_t terms = k.size() / ShortForm::termWords;
    // Every jump taken after the first 0 is a step, as in execute: under a
    // limit that low execute runs the code and reports it.
    if (stepLimit != 0 && stepLimit <= terms) {
        return false;
    }
    // One term answers its own value; a conjunction 1 when every term is not
    // 0, else 0, and stops at the first 0.
    const VariableRef* const variables = table->data();
    int32_t result = runTerm(k.data(), variables, state);
    if (terms > 1) {
        for (size_t t = 1; result != 0 && t < terms; ++t) {
            result = runTerm(k.data() + t * ShortForm::termWords, variables, state);
        }
        result = result != 0 ? 1 : 0;
    }
    value = form.flag != 0 ? (result == 0 ? 1 : 0) : result;
    return true;
}
