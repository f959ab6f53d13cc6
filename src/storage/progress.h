// Progress values of the sweep-line method.
//
// A progress value is a vector of signed 32-bit integers, one per progress
// measure of the model in declaration order. A measure whose guard is false
// on a state has the undefined progress kUndefinedProgress (0xc0000001), which
// is also every component of the minimal progress value. Only the indices of
// the first value count in the comparisons: an empty value dominates
// everything and differs from nothing.
#ifndef KELVOR_STORAGE_PROGRESS_H
#define KELVOR_STORAGE_PROGRESS_H

#include <cstdint>
#include <ostream>
#include <vector>

#include "states/expressions.h"

class SymbolicState;

using ProgressValue = std::vector<int32_t>;

constexpr int32_t kUndefinedProgress = -1073741823;  // 0xc0000001

// a[i] >= b[i] for every index i of a.
bool dominates(const ProgressValue& a, const ProgressValue& b);
// a[i] != b[i] for some index i of a.
bool differs(const ProgressValue& a, const ProgressValue& b);
// a[i] > b[i] for every index i of a.
bool strictlyAbove(const ProgressValue& a, const ProgressValue& b);
// Adds 1 to every component.
void increment(ProgressValue& value);
ProgressValue minimalProgressValue(std::size_t n);
// Component i: expression i evaluated on the state.
ProgressValue progressValueOf(SymbolicState* state, const std::vector<ExpressionRef>& expressions);
// "(" the components in decimal separated by " " ")".
std::ostream& operator<<(std::ostream& out, const ProgressValue& value);

// One guarded progress measure: undefined progress where the guard is 0,
// else the measure's value.
class ProgressExpression : public Expression {
public:
    ProgressExpression(ExpressionRef guard, ExpressionRef measure)
        : guard(std::move(guard)), measure(std::move(measure))
    {}

    // The guard accepts the visitor, then the measure.
    void accept(ExpressionVisitor& visitor) override;
    int32_t evaluate(PublicState* state) override;

private:
    ExpressionRef guard;
    ExpressionRef measure;
};

#endif
