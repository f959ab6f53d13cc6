// Short forms: frequent straight-line code run without the interpreter loop.
//
// Each form is matched instruction by instruction from its start address;
// anything else, a different jump target included, is no short form and
// keeps the interpreter. Running a form repeats what execute does for that
// code: the same variable reads and writes in the same order, the same
// failure ("Assignment is out of range" at the store) and the same value.
#include <cstddef>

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

    int32_t a = start;
    if (op(a) == PUSH && op(a + 2) == HALT) {
        form.kind = ShortForm::Constant;
        form.operands = {operand(a)};
        return form;
    }
    if (isOperand(a) && isOperand(a + 2) && isComparison(op(a + 4)) && op(a + 5) == HALT) {
        form.kind = ShortForm::Comparison;
        form.flag = op(a + 4);
        form.operands = {op(a) == LID, operand(a), op(a + 2) == LID, operand(a + 2)};
        return form;
    }
    if (op(a) == PUSH && op(a + 2) == PUSH && op(a + 4) == PUSH && op(a + 6) == CEXPR &&
        op(a + 8) == HALT) {
        form.kind = ShortForm::ClockTest;
        form.flag = operand(a + 6);
        form.operands = {operand(a), operand(a + 2), operand(a + 4)};
        return form;
    }
    if (op(a) == PUSH && op(a + 2) == PUSH && op(a + 4) == STORE) {
        std::vector<int32_t> stores;
        for (;;) {
            if (!(op(a) == PUSH && op(a + 2) == PUSH && op(a + 4) == STORE)) {
                return form;
            }
            stores.insert(stores.end(), {operand(a), operand(a + 2), a + 4});
            a += 5;
            if (op(a) == HALT) {
                break;
            }
            if (op(a) != POP) {
                return form;
            }
            ++a;
        }
        form.kind = ShortForm::Stores;
        form.operands = std::move(stores);
        return form;
    }
    if (op(a) == LID && op(a + 2) == COPY) {
        std::vector<int32_t> reads = {operand(a)};
        a += 2;
        while (op(a) == COPY && op(a + 1) == JMPZ && op(a + 3) == LID && op(a + 5) == AND &&
               operand(a + 1) == a + 6) {
            reads.push_back(operand(a + 3));
            a += 6;
        }
        const bool negated = op(a) == NOT;
        if (reads.size() < 2 || op(negated ? a + 1 : a) != HALT) {
            return form;
        }
        form.kind = ShortForm::Conjunction;
        form.flag = negated ? 1 : 0;
        form.operands = std::move(reads);
        return form;
    }
    return form;
}

bool Program::runShortForm(const ShortForm& form, PublicState* state, int32_t& value)
{
    const VariableRef* const variables = table->data();
    const std::vector<int32_t>& k = form.operands;
    switch (form.kind) {
    case ShortForm::Constant: value = k[0]; return true;
    case ShortForm::Comparison: {
        const int32_t left = k[0] != 0 ? variables[k[1]]->evaluate(state) : k[1];
        const int32_t right = k[2] != 0 ? variables[k[3]]->evaluate(state) : k[3];
        const bool holds = form.flag == EQ   ? left == right
                           : form.flag == LT ? left < right
                                             : left <= right;
        value = holds ? 1 : 0;
        return true;
    }
    case ShortForm::Stores:
        for (size_t s = 0; s < k.size(); s += 3) {
            if (!variables[k[s]]->setValue(state, k[s + 1])) {
                const std::pair<int32_t, int32_t> at = position(k[s + 2]);
                throw CannotEvaluateExpression("Assignment is out of range", at.first, at.second);
            }
        }
        value = k[k.size() - 3];
        return true;
    case ShortForm::ClockTest: {
        const ZoneBlock* zone = symbolicZone(state);
        const bool meets =
            zone == nullptr || someValuationSatisfies(*zone, k[0], k[1], k[2], form.flag != 0);
        value = meets ? 1 : 0;
        return true;
    }
    case ShortForm::Conjunction: {
        // Every jump taken after the first 0 is a step, as in execute: under
        // a limit that low execute runs the code and reports it.
        if (stepLimit != 0 && stepLimit <= k.size()) {
            return false;
        }
        bool all = true;
        for (int32_t address : k) {
            if (variables[address]->evaluate(state) == 0) {
                all = false;
                break;
            }
        }
        value = all != (form.flag != 0) ? 1 : 0;
        return true;
    }
    case ShortForm::None: break;
    }
    return false;
}
