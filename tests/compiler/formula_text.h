// Test helpers for compiled formulas: a state whose integer and meta
// variables are all 0 (enough to evaluate clock numbers and bounds), and the
// shape of a formula tree as text:
//   adaptor(v)               TCTLExpressionAdaptor whose expression gives v
//   clock[i-j<b, ...]        ClockExpr, one entry per constraint (<= when not
//                            strict), clocks and bound evaluated on the state
//   and(a, b), or(a, b), deadlock, notdeadlock
#ifndef KELVOR_TESTS_COMPILER_FORMULA_TEXT_H
#define KELVOR_TESTS_COMPILER_FORMULA_TEXT_H

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "states/formulas.h"
#include "states/public_state.h"

namespace formula_test {

class ZeroState : public PublicState {
public:
    int32_t* getIntegers() override { return zeros.data(); }
    int32_t* getMetas() override { return zeros.data(); }
    bool constrain(const DbmConstraint*, uint32_t) override { return true; }
    void reset(uint32_t, int32_t) override {}
    const Location* getLocation(uint32_t) override { return nullptr; }
    SymbolicState* getSymbolicState() override { return nullptr; }
    int32_t getStateWord() override { return 0; }

private:
    std::vector<int32_t> zeros = std::vector<int32_t>(64, 0);
};

inline std::string setText(const std::set<int32_t>& values)
{
    std::string out = "{";
    for (int32_t v : values) {
        out += (out.size() > 1 ? "," : "") + std::to_string(v);
    }
    return out + "}";
}

// The constraint with its clock sets and bound interval.
inline std::string constraintText(const ClockConstraint& c)
{
    ZeroState state;
    std::ostringstream out;
    out << c.clockI->evaluate(&state) << '-' << c.clockJ->evaluate(&state)
        << (c.strict ? "<" : "<=") << c.bound->evaluate(&state) << ' ' << setText(c.clocksI)
        << setText(c.clocksJ) << '[' << c.boundLow << ',' << c.boundHigh << ']';
    return out.str();
}

inline std::string shape(TCTLExpression* f)
{
    ZeroState state;
    if (auto* adaptor = dynamic_cast<TCTLExpressionAdaptor*>(f)) {
        return "adaptor(" + std::to_string(adaptor->getExpression()->evaluate(&state)) + ")";
    }
    if (auto* clock = dynamic_cast<ClockExpr*>(f)) {
        std::string out = "clock[";
        for (size_t k = 0; k < clock->getConstraints().size(); ++k) {
            const ClockConstraint& c = clock->getConstraints()[k];
            out += (k > 0 ? ", " : "") + std::to_string(c.clockI->evaluate(&state)) + "-" +
                   std::to_string(c.clockJ->evaluate(&state)) + (c.strict ? "<" : "<=") +
                   std::to_string(c.bound->evaluate(&state));
        }
        return out + "]";
    }
    if (auto* conjunction = dynamic_cast<AndExpr*>(f)) {
        return "and(" + shape(conjunction->first.get()) + ", " + shape(conjunction->second.get()) +
               ")";
    }
    if (auto* disjunction = dynamic_cast<OrExpr*>(f)) {
        return "or(" + shape(disjunction->first.get()) + ", " + shape(disjunction->second.get()) +
               ")";
    }
    if (dynamic_cast<CDDDeadlockExpr*>(f) != nullptr) {
        return "deadlock";
    }
    if (dynamic_cast<NotDeadlockExpr*>(f) != nullptr) {
        return "notdeadlock";
    }
    return "?";
}

}  // namespace formula_test

#endif
