// Run-time expressions of the verification model: guards, synchronisations,
// invariants, updates, progress measures and the expressions run before and
// after every update.
//
// Most become a ProgramExpression, the start address of code that ends with
// halt. Cheap cases skip the interpreter: a constant is the shared constant
// object, a plain identifier is the variable object itself, and a
// synchronisation on a plain channel is the constant +n (send) or -n
// (receive) of its channel number, and code that the optimiser folded to a
// constant is that constant too. In compile-only mode every expression takes
// the general path and gets its row in the dump.
#include "compiler/compiler.h"
#include "states/errors.h"

using ZEVO::expression_t;

namespace {

void writeAddresses(std::ostream& out, const std::set<int32_t>& addresses)
{
    const char* separator = "";
    for (int32_t address : addresses) {
        out << separator << address;
        separator = ",";
    }
}

}  // namespace

Variable* Compiler::identifierVariable(const expression_t& identifier)
{
    Symbol* entry = scope != nullptr ? scope->lookup(identifier.getSymbol()) : nullptr;
    if (entry == nullptr) {
        return nullptr;
    }
    Variable* variable = &(*variables)[entry->getAddress()];
    if (entry->reference) {
        // The constant at the entry holds the address of the referenced place.
        int32_t address = variable->evaluate(nullptr);
        if (address < 0 || static_cast<uint32_t>(address) >= variables->size()) {
            return nullptr;
        }
        variable = &(*variables)[static_cast<uint32_t>(address)];
    }
    return variable;
}

void Compiler::writeExpressionRow(int32_t start, const expression_t& e, bool withCells)
{
    std::set<int32_t> reads, writes;
    collectReads(e, reads);
    if (withCells) {
        CellSet cells;
        collectPossibleIndex(e, cells);
        for (const Cell& cell : cells) {
            reads.insert(static_cast<int32_t>(cell.second));
        }
    }
    collectWrites(e, writes);
    std::ostringstream& out = expressionRows();
    out << start << ':';
    writeAddresses(out, reads);
    out << ':';
    writeAddresses(out, writes);
    out << ':' << e.toString(false) << '\n';
}

base::Ref<ProgramExpression> Compiler::compileRuntimeUpdate(const expression_t& e)
{
    int32_t start = program->label();
    compileExpression(e);
    emit(e, Program::HALT);
    if (compileOnly()) {
        writeExpressionRow(start, e, false);
    }
    return base::Ref<ProgramExpression>(new ProgramExpression(program, start));
}

ExpressionRef Compiler::compileRuntimeExpression(const expression_t& e)
{
    if (!compileOnly()) {
        switch (e.getKind()) {
        case ZEVO::CONSTANT: return makeConstant(e.getValue());
        case ZEVO::IDENTIFIER:
            if (Variable* variable = identifierVariable(e)) {
                return ExpressionRef(variable);
            }
            break;
        case ZEVO::SYNC:
            if (e[0].getKind() == ZEVO::IDENTIFIER) {
                if (Variable* channel = identifierVariable(e[0])) {
                    int32_t number = channel->evaluate(nullptr);
                    return makeConstant(e.getSync() == 0 ? -number : number);
                }
            }
            break;
        default: break;
        }
    }
    int32_t start = program->label();
    compileValue(e);
    emit(e, Program::HALT);
    if (compileOnly()) {
        writeExpressionRow(start, e, true);
    } else if (program->size() == start + 3 && program->word(start) == Program::PUSH) {
        // Folded to one constant (an array element at a constant index, say):
        // the shared constant object, which stages can read without running
        // code.
        return makeConstant(program->word(start + 1));
    }
    return ExpressionRef(new ProgramExpression(program, start));
}
