/*
 * Implements the Edge setters, update evaluation, reset discovery and printing. setGuard and
 * setSync precompute the shortcuts that the inline applyGuard and syncValue rely on. computeResets
 * runs the update on a ResetIndicator over copies of the state's integer and meta vectors, so the
 * state itself is left unchanged.
 */
#include "states/edge.h"

#include <typeinfo>

#include "states/errors.h"
#include "states/formulas.h"
#include "states/location.h"
#include "states/process.h"
#include "states/symbolic_state.h"

namespace {

// Shared by both computeResets overloads; an edge without an update leaves resets untouched.
template <typename T>
void computeResetsOf(const Edge& edge, SymbolicState* state, std::vector<T>& resets)
{
    Expression* update = edge.getUpdate();
    if (update == nullptr) {
        return;
    }
    const IntegerVector& integers = *state->getIntegerVector();
    const IntegerVector& metas = *state->getMetaVector();
    // The copies take the update's variable writes, so later assignments in the update see earlier
    // ones without changing the state.
    ResetIndicator<T> indicator(
        std::vector<int32_t>(integers.values(), integers.values() + integers.size()),
        std::vector<int32_t>(metas.values(), metas.values() + metas.size()), resets, state);
    update->evaluate(&indicator);
}

void indent(std::ostream& out, int indentation)
{
    for (int k = 0; k < indentation; ++k) {
        out << '\t';
    }
}

}  // namespace

void Edge::setGuard(ExpressionRef expression, TCTLExpressionRef formula, const std::string& text)
{
    guard = std::move(expression);
    guardFormula = std::move(formula);
    guardText = text;
    // Cached so that applyGuard skips evaluating the formula when holdsTrivially accepts it; the
    // formula must therefore be set through setGuard.
    guardHoldsTrivially = holdsTrivially(guardFormula.get());
}

void Edge::setUpdate(ExpressionRef expression, const std::string& text)
{
    update = std::move(expression);
    updateText = text;
}

void Edge::setSync(ExpressionRef expression, const std::set<int32_t>& codes,
                   const std::string& text)
{
    sync = std::move(expression);
    channels = codes;
    syncText = text;
    const Expression* value = sync.get();
    // A null sync counts as constant with value 0, so syncValue never dereferences it; typeid
    // matches Constant exactly, so a subclass of Constant is evaluated on each call.
    syncIsConstant = value == nullptr || typeid(*value) == typeid(Constant);
    syncConstant =
        value != nullptr && syncIsConstant ? static_cast<const Constant*>(value)->getValue() : 0;
}

void Edge::setResetClocks(const std::set<int32_t>&, const std::set<int32_t>& written)
{
    // Only the written set is kept; the read set is ignored.
    resetClocks = written;
}

void Edge::setWrittenVariables(const std::set<int32_t>&, const std::set<int32_t>& written)
{
    writtenVariables = written;
    modifiedVariables = written;
}

void Edge::applyUpdate(PublicState* state) const
{
    if (update.get() != nullptr) {
        update->evaluate(state);
    }
}

void Edge::computeResets(SymbolicState* state, std::vector<int32_t>& resets) const
{
    computeResetsOf(*this, state, resets);
}

void Edge::computeResets(SymbolicState* state, std::vector<float>& resets) const
{
    computeResetsOf(*this, state, resets);
}

void Edge::writeProtocol(std::ostream& out) const
{
    // Numbers are sent from 1: edge 0 of process 3 is written as "3 1".
    out << process->getIndex() << " " << number + 1 << "\n";
}

void Edge::printTransition(std::ostream& out, int indentation) const
{
    indent(out, indentation);
    const std::string& name = process->getName();
    out << name << "." << source->getName() << "->" << name << "." << destination->getName()
        << " { ";
    indent(out, indentation);
    out << guardText << ", " << syncText << ", " << updateText << " }";
}

void Edge::print() const { throw Bug("Edge::print() should NOT be used !!"); }

void Edge::accept(ModelVisitor& visitor) { visitor.visitEdge(*this); }
