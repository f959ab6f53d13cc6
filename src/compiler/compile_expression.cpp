// The expression compiler: dispatch, logic, quantifiers, clock comparisons,
// operators, constants, synchronisations and initialiser lists.
#include <vector>

#include "compiler/compiler.h"
#include "states/errors.h"

using ZEVO::expression_t;
using ZEVO::type_t;

// Returns the entry of the place e designates, with that place's address left on the stack, or
// null when e leaves a value; the logic, quantifier, clock and operator paths always yield values,
// and only compilePlace can yield a place.
Symbol* Compiler::compileExpression(const expression_t& e)
{
    if (e.empty()) {
        throw Bug("Cannot build expression");
    }
    switch (e.getKind()) {
    case ZEVO::AND:
    case ZEVO::OR: compileLogic(e); return nullptr;
    case ZEVO::FORALL:
    case ZEVO::EXISTS: compileQuantifier(e); return nullptr;
    default: break;
    }
    // This test comes before the operator table, whose LT, LEQ, GEQ and GT rows would otherwise
    // compile a clock guard as an integer comparison.
    type_t type = e.getType();
    if (type.isGuard() && !type.isIntegral()) {
        compileClockComparison(e);
        return nullptr;
    }
    if (compileOperator(e)) {
        return nullptr;
    }
    bool handled = false;
    Symbol* place = compilePlace(e, handled);
    if (handled) {
        return place;
    }
    throw Bug("Cannot build expression");
}

void Compiler::compileLogic(const expression_t& e)
{
    // A disjunction is built as a conjunction by De Morgan, a || b as !(!a && !b): with a = 1 the
    // pushed !a is 0, the jump skips b, and the final NOT gives 1.
    bool conjunction = e.getKind() == ZEVO::AND;
    compileValue(e[0]);
    if (!conjunction) {
        emit(e, Program::NOT);
    }
    // The copy stays as the result when the jump skips the right operand, so a false left side
    // short-circuits to 0.
    emit(e, Program::COPY);
    int32_t jump = program->label();
    emit(e, Program::JMPZ, 0);
    compileValue(e[1]);
    if (!conjunction) {
        emit(e, Program::NOT);
    }
    emit(e, Program::AND);
    patch(jump);
    if (!conjunction) {
        emit(e, Program::NOT);
    }
}

void Compiler::compileQuantifier(const expression_t& e)
{
    // Unrolled over the bound's range. Every body that decides the result
    // (false for forall, true for exists) jumps to the deciding constant;
    // when none does, the other constant is the result, so the value is
    // always 0 or 1.
    bool forall = e.getKind() == ZEVO::FORALL;
    ZEVO::symbol_t bound = e[0].findSymbol();
    auto [lower, upper] = evaluateRange(bound.getType());
    // An empty bound range yields the neutral result: forall over nothing is 1, exists over
    // nothing is 0.
    if (upper < lower) {
        emit(e, Program::PUSH, forall ? 1 : 0);
        return;
    }
    // The count is taken in 64 bits because a bound over the whole int32 range has 2^32 values.
    UnrollScope unrolling(*this, e, int64_t(upper) - lower + 1);
    std::vector<int32_t> deciding;
    // v is 64-bit so that the loop ends even when upper is INT32_MAX.
    for (int64_t v = lower; v <= upper; ++v) {
        // Each body is compiled with the bound replaced by one value, e.g. a bound over 0 to 2 and
        // body a[i] compiles a[0], a[1] and a[2].
        compileValue(substituteConstant(e[1], bound, static_cast<int32_t>(v)));
        // For exists the body is negated, so the jump is taken when the body is true.
        if (!forall) {
            emit(e, Program::NOT);
        }
        deciding.push_back(program->label());
        emit(e, Program::JMPZ, 0);
    }
    emit(e, Program::PUSH, forall ? 1 : 0);
    int32_t end = program->label();
    emit(e, Program::JMP, 0);
    int32_t decided = program->label();
    emit(e, Program::PUSH, forall ? 0 : 1);
    for (int32_t jump : deciding) {
        // The word after each JMPZ is its target; every deciding jump is pointed at the deciding
        // constant.
        program->setWord(jump + 1, decided);
    }
    patch(end);
}

void Compiler::compileClockComparison(const expression_t& e)
{
    DifferenceRecord d;
    switch (e.getKind()) {
    case ZEVO::LT:
    case ZEVO::LEQ:
    case ZEVO::EQ:
    case ZEVO::GEQ:
    case ZEVO::GT: break;
    // Only the orderings and equality have a difference form; NEQ or any other kind of clock guard
    // reaches Bug.
    default: throw Bug("Cannot normalise " + e.toString());
    }
    splitDifference(d, e[0], true);
    splitDifference(d, e[1], false);
    // Greater comparisons swap the positive and negative terms and pass true as the third
    // argument; the last argument is strictness, so LT and GT are strict and EQ is two non-strict
    // constraints joined by AND.
    switch (e.getKind()) {
    case ZEVO::LT: emitClockConstraint(d.positive, d.negative, false, d.bound, true); break;
    case ZEVO::LEQ: emitClockConstraint(d.positive, d.negative, false, d.bound, false); break;
    case ZEVO::EQ:
        emitClockConstraint(d.positive, d.negative, false, d.bound, false);
        emitClockConstraint(d.negative, d.positive, true, d.bound, false);
        emit(e, Program::AND);
        break;
    case ZEVO::GEQ: emitClockConstraint(d.negative, d.positive, true, d.bound, false); break;
    default:  // GT
        emitClockConstraint(d.negative, d.positive, true, d.bound, true);
        break;
    }
}

// Returns false, emitting nothing, for kinds it does not compile, so the caller can try
// compilePlace.
bool Compiler::compileOperator(const expression_t& e)
{
    // Binary operators that map onto instructions: (kind, instructions).
    struct Binary {
        int32_t kind;
        int32_t first;
        int32_t second;  // -1: none
    };
    // Each row compiles both operands, left first, then one or two instructions: MINUS is a +
    // (-b), e.g. 7 - 3 pushes 7 and 3, negates to -3 and adds to 4; GEQ is !(a < b) and GT is !(a
    // <= b).
    static const Binary binaries[] = {
        {ZEVO::PLUS, Program::PLUS, -1},
        {ZEVO::MINUS, Program::UMINUS, Program::PLUS},
        {ZEVO::MULT, Program::MULT, -1},
        {ZEVO::DIV, Program::DIV, -1},
        {ZEVO::MOD, Program::MOD, -1},
        {ZEVO::BIT_AND, Program::BAND, -1},
        {ZEVO::BIT_OR, Program::BOR, -1},
        {ZEVO::BIT_XOR, Program::BXOR, -1},
        {ZEVO::BIT_LSHIFT, Program::BLSH, -1},
        {ZEVO::BIT_RSHIFT, Program::BRSH, -1},
        {ZEVO::MIN, Program::MIN, -1},
        {ZEVO::MAX, Program::MAX, -1},
        {ZEVO::LT, Program::LT, -1},
        {ZEVO::LEQ, Program::LE, -1},
        {ZEVO::GEQ, Program::LT, Program::NOT},
        {ZEVO::GT, Program::LE, Program::NOT},
    };
    int32_t kind = e.getKind();
    for (const Binary& binary : binaries) {
        if (binary.kind == kind) {
            compileValue(e[0]);
            compileValue(e[1]);
            emit(e, binary.first);
            if (binary.second >= 0) {
                emit(e, binary.second);
            }
            return true;
        }
    }
    switch (kind) {
    case ZEVO::EQ:
    case ZEVO::NEQ: {
        type_t left = e[0].getType();
        // Integral and scalar values compare as single words; records and arrays compare both
        // places word by word over the left place's size.
        if (left.isIntegral() || left.is(ZEVO::SCALAR)) {
            compileValue(e[0]);
            compileValue(e[1]);
            emit(e, Program::EQ);
        } else {
            Symbol* place = compileReference(e[0]);
            compileReference(e[1]);
            emit(e, Program::COMPAREN, static_cast<int32_t>(place->size));
        }
        if (kind == ZEVO::NEQ) {
            emit(e, Program::NOT);
        }
        return true;
    }
    case ZEVO::NOT:
        compileValue(e[0]);
        emit(e, Program::NOT);
        return true;
    case ZEVO::UNARY_MINUS:
        compileValue(e[0]);
        emit(e, Program::UMINUS);
        return true;
    case ZEVO::CONSTANT: emit(e, Program::PUSH, e.getValue()); return true;
    case ZEVO::SYNC:
        // A channel's variable holds its number: n for a send, -n for a
        // receive.
        compileValue(e[0]);
        // A getSync() of 0 pushes the negated number, e.g. -3 for channel 3.
        if (e.getSync() == 0) {
            emit(e, Program::UMINUS);
        }
        return true;
    case ZEVO::LIST: compileInitialiserList(e); return true;
    default: return false;
    }
}

void Compiler::compileInitialiserList(const expression_t& e)
{
    type_t type = e.getType();
    uint32_t count = e.getSize();
    if (type.is(ZEVO::ARRAY)) {
        auto [lower, upper] = evaluateRange(type.getArraySize());
        // Bounds are subtracted in 64 bits; e.g. an array with bounds 2 and 5 needs 4 elements, so
        // a list of 3 is a CompileError at the list.
        if (int64_t(upper) - lower + 1 != int64_t(count)) {
            const ZEVO::position_t& at = e.getPosition();
            throw CompileError("Wrong number of elements in array initialiser", at.start, at.end);
        }
    }
    // Elements are pushed left to right; a record type is not checked against a count.
    for (uint32_t i = 0; i < count; ++i) {
        compileValue(e[i]);
    }
}
