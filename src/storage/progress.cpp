/*
 * Compares progress values component by component, bumps them, builds them from guarded measures
 * and prints them; a measure whose guard is 0 yields the undefined progress.
 */
#include "storage/progress.h"

#include "states/symbolic_state.h"

// Only a's indices are walked: (3 5) dominates (3 4), while (3 4) fails against (4 0) at index 0.
bool dominates(const ProgressValue& a, const ProgressValue& b)
{
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] < b[i]) return false;
    }
    return true;
}

bool differs(const ProgressValue& a, const ProgressValue& b)
{
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return true;
    }
    return false;
}

// (4 6) is strictly above (3 5); (4 5) is not, since 5 <= 5.
bool strictlyAbove(const ProgressValue& a, const ProgressValue& b)
{
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] <= b[i]) return false;
    }
    return true;
}

void increment(ProgressValue& value)
{
    for (int32_t& component : value) ++component;
}

ProgressValue minimalProgressValue(std::size_t n) { return ProgressValue(n, kUndefinedProgress); }

ProgressValue progressValueOf(SymbolicState* state, const std::vector<ExpressionRef>& expressions)
{
    ProgressValue value(expressions.size());
    for (std::size_t i = 0; i < expressions.size(); ++i) value[i] = expressions[i]->evaluate(state);
    return value;
}

std::ostream& operator<<(std::ostream& out, const ProgressValue& value)
{
    out << "(";
    for (std::size_t i = 0; i < value.size(); ++i) out << (i == 0 ? "" : " ") << value[i];
    return out << ")";
}

void ProgressExpression::accept(ExpressionVisitor& visitor)
{
    guard->accept(visitor);
    measure->accept(visitor);
}

int32_t ProgressExpression::evaluate(PublicState* state)
{
    // A guard of 0 gives the undefined progress without evaluating the measure at all.
    return guard->evaluate(state) == 0 ? kUndefinedProgress : measure->evaluate(state);
}
