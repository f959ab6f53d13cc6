/*
 * Works out, for the compiler's integer expressions, the interval of 32-bit values each may take,
 * and which storage addresses each may read or must write. getRange walks the expression tree.
 * binaryRange combines the operands' intervals, using wrapRange wherever a sum, difference,
 * product or negation can leave the 32-bit range. Variables get the interval of their type, of a
 * parameter's argument, or of the constant values that selectors can reach. collectPossibleIndex
 * resolves places into (entry, address) cells, and collectReads and collectWrites turn those cells
 * into address sets. One running counter, raised through charge, limits how many cells and
 * addresses all these calls may enumerate.
 */
#include "compiler/analysis.h"

#include <algorithm>
#include <limits>
#include <string>

#include "compiler/compiler.h"
#include "states/errors.h"

using ZEVO::expression_t;
using ZEVO::range_t;
using ZEVO::type_t;

namespace {

constexpr int64_t int32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t int32Max = std::numeric_limits<int32_t>::max();
// The size of one window of 32-bit values, 2^32; wrapRange counts windows in this unit.
constexpr int64_t wordValues = int64_t(1) << 32;

// Returned wherever the result could be any 32-bit value, so the caller can assume nothing.
const range_t fullRange(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());

// Keeps the low 32 bits as a two's-complement value: int32Max + 1 becomes int32Min, and
// -int64(int32Min) (2^31) also becomes int32Min.
int32_t wrap(int64_t value)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// The 32-bit interval of the values lower..upper after wrapping. When both
// ends lie in the same window of 2^32 values, wrapping is monotone on the
// interval and the wrapped ends bound it exactly (a single value wraps to a
// single value); otherwise the wrapped values may be anything.
range_t wrapRange(int64_t lower, int64_t upper)
{
    // Floor-divides the distance from int32Min by 2^32. int32Max lies in window 0 and int32Max + 1
    // in window 1; int32Min - 1 gives shifted -1 and window -1.
    auto window = [](int64_t v) {
        int64_t shifted = v - int32Min;
        return shifted >= 0 ? shifted / wordValues : -((-shifted + wordValues - 1) / wordValues);
    };
    // Example: lower = upper = int32Max + 1 share window 1 and wrap to [int32Min, int32Min];
    // int32Max - 1 .. int32Max + 1 span windows 0 and 1, so fullRange.
    if (window(lower) == window(upper)) {
        return range_t(wrap(lower), wrap(upper));
    }
    return fullRange;
}

// Widened to 64 bits so that the magnitude of int32Min, 2^31, fits.
int64_t magnitude(int32_t v) { return v < 0 ? -static_cast<int64_t>(v) : static_cast<int64_t>(v); }

// An arithmetic right shift built from unsigned shifts: a negative x is complemented, shifted and
// complemented back, so ones come in from the left. Example: x = -5, s = 1 gives ~(4 >> 1) = -3,
// which is -5 / 2 rounded down. s must be below 32, and shiftCounts keeps it there.
int32_t shiftRight(int32_t x, uint32_t s)
{
    return x < 0 ? static_cast<int32_t>(~(~static_cast<uint32_t>(x) >> s))
                 : static_cast<int32_t>(static_cast<uint32_t>(x) >> s);
}

// The counts a shift by a value of b can use: negative counts fail at run
// time, and a count is taken modulo 32. (lowest, highest) within 0..31.
std::pair<uint32_t, uint32_t> shiftCounts(const range_t& b)
{
    // Every count is negative and fails at run time, so the pair is only a placeholder of zeros.
    if (b.upper < 0) {
        return {0, 0};
    }
    // The negative part of the count interval is dropped, since those counts fail.
    int64_t lower = std::max<int64_t>(b.lower, 0);
    int64_t upper = b.upper;
    // Counts covering 32 or more values, or crossing a multiple of 32, are given all residues.
    // Example: 30..33 gives (0, 31), while 33..35 gives (1, 3).
    if (upper - lower >= 32 || (lower >> 5) != (upper >> 5)) {
        return {0, 31};
    }
    return {static_cast<uint32_t>(lower & 31), static_cast<uint32_t>(upper & 31)};
}

range_t divisionRange(const range_t& a, const range_t& b)
{
    // For a fixed divisor the quotient is monotone in the dividend, and for
    // a fixed dividend it is monotone in the divisor on each side of 0; so
    // the extremes lie at the dividend's ends and at the ends of the
    // divisor's positive and negative parts, which includes 1 and -1 when the
    // divisor's interval holds them. 0 is no divisor (it fails at run time).
    int64_t divisors[4];
    int count = 0;
    // An end at 0 is replaced by the nearest divisor on its side: a lower end 0 becomes 1 and an
    // upper end 0 becomes -1. Example: a = [-10, 7], b = [-2, 3] uses divisors -2, 3, 1 and -1,
    // and the truncating quotients span [-10, 10].
    divisors[count++] = b.lower == 0 ? 1 : b.lower;
    divisors[count++] = b.upper == 0 ? -1 : b.upper;
    if (b.contains(1)) {
        divisors[count++] = 1;
    }
    if (b.contains(-1)) {
        divisors[count++] = -1;
    }
    int64_t lowest = std::numeric_limits<int64_t>::max();
    int64_t highest = std::numeric_limits<int64_t>::min();
    for (int64_t dividend : {static_cast<int64_t>(a.lower), static_cast<int64_t>(a.upper)}) {
        for (int i = 0; i < count; ++i) {
            int64_t q = dividend / divisors[i];
            lowest = std::min(lowest, q);
            highest = std::max(highest, q);
        }
    }
    // -2147483648 / -1 wraps to -2147483648.
    if (highest > int32Max) {
        return fullRange;
    }
    return range_t(static_cast<int32_t>(lowest), static_cast<int32_t>(highest));
}

range_t remainderRange(const range_t& a, const range_t& b)
{
    // Both operands fixed and the divisor nonzero: the exact remainder. C++ % keeps the dividend's
    // sign, so -7 % 3 gives -1.
    if (a.lower == a.upper && b.lower == b.upper && b.lower != 0) {
        return range_t(static_cast<int32_t>(static_cast<int64_t>(a.lower) % b.lower));
    }
    // A remainder is smaller in magnitude than the divisor and the dividend, and has the
    // dividend's sign, so it lies between the clamped dividend ends and 0. Example: a = [-20, 5],
    // b = [3, 4] gives m = 4 and [-4, 4].
    int64_t m = std::max(magnitude(b.lower), magnitude(b.upper));
    int64_t lower = std::min<int64_t>(0, std::max<int64_t>(a.lower, -m));
    int64_t upper = std::max<int64_t>(0, std::min<int64_t>(a.upper, m));
    return range_t(static_cast<int32_t>(lower), static_cast<int32_t>(upper));
}

// Bitwise operators. With M the largest magnitude of the four bounds and n
// its number of binary digits, all operands lie in [-(2^n - 1), 2^n - 1], so
// they and the result fit n + 1 signed bits: [-2^n, 2^n - 1] = [-w - 1, w].
// The signs of the operands narrow that where they are certain.
range_t bitwiseRange(const range_t& a, int32_t op, const range_t& b)
{
    int64_t m =
        std::max({magnitude(a.lower), magnitude(a.upper), magnitude(b.lower), magnitude(b.upper)});
    int n = 0;
    // n is the smallest count with 2^n > m. Example: m = 5 gives n = 3, w = 7 and wideLow = -8; m
    // = 0 gives w = 0 and wideLow = -1.
    while (n < 63 && (int64_t(1) << n) <= m) {
        ++n;
    }
    // This happens only when some bound is int32Min (m = 2^31); w would then not fit in 32 bits.
    if (n >= 32) {
        return fullRange;
    }
    int32_t w = static_cast<int32_t>((int64_t(1) << n) - 1);
    int32_t wideLow = -w - 1;
    bool aNonNegative = a.lower >= 0, bNonNegative = b.lower >= 0;
    bool aNegative = a.upper < 0, bNegative = b.upper < 0;
    switch (op) {
    case ZEVO::BIT_AND:
        // A non-negative operand masks the sign off; two negative operands
        // keep it.
        if (aNonNegative || bNonNegative) {
            return range_t(0, w);
        }
        if (aNegative && bNegative) {
            return range_t(wideLow, -1);
        }
        return range_t(wideLow, w);
    case ZEVO::BIT_OR:
        // x | y is at least its negative operand when it is negative.
        if (aNonNegative && bNonNegative) {
            return range_t(0, w);
        }
        if (aNegative || bNegative) {
            return range_t(-w, -1);
        }
        return range_t(-w, w);
    default:  // BIT_XOR
        // Operands of equal sign have equal sign bits, which cancel; operands of opposite sign
        // leave the sign bit set, so the result is negative.
        if ((aNonNegative && bNonNegative) || (aNegative && bNegative)) {
            return range_t(0, w);
        }
        if ((aNegative && bNonNegative) || (aNonNegative && bNegative)) {
            return range_t(wideLow, -1);
        }
        return range_t(wideLow, w);
    }
}

range_t shiftRange(const range_t& a, int32_t op, const range_t& b)
{
    auto [low, high] = shiftCounts(b);
    // The count range comes from shiftCounts, so every count used lies in 0..31.
    if (op == ZEVO::BIT_RSHIFT) {
        // Monotone in the value; a larger count moves the value towards 0
        // or -1.
        int32_t lower = a.lower >= 0 ? shiftRight(a.lower, high) : shiftRight(a.lower, low);
        // A non-negative value falls as the count grows, and a negative one rises towards -1.
        // Example: a = [-16, 16] with counts 1..3 gives [-8, 8].
        int32_t upper = a.upper >= 0 ? shiftRight(a.upper, low) : shiftRight(a.upper, high);
        return range_t(lower, upper);
    }
    // Without overflow x << c is x * 2^c, monotone in both; an overflow at a
    // corner may wrap anywhere.
    int64_t corners[4] = {static_cast<int64_t>(a.lower) * (int64_t(1) << low),
                          static_cast<int64_t>(a.lower) * (int64_t(1) << high),
                          static_cast<int64_t>(a.upper) * (int64_t(1) << low),
                          static_cast<int64_t>(a.upper) * (int64_t(1) << high)};
    // The corners are computed in 64 bits; even 2^31 * 2^31 fits there. Example: a = [1, 3] with
    // counts 0..2 gives corners 1, 4, 3 and 12, so [1, 12].
    int64_t lowest = *std::min_element(corners, corners + 4);
    int64_t highest = *std::max_element(corners, corners + 4);
    if (lowest < int32Min || highest > int32Max) {
        return fullRange;
    }
    return range_t(static_cast<int32_t>(lowest), static_cast<int32_t>(highest));
}

// The bound name of a quantifier made visible as an entry without storage:
// its interval is that of its range type, and it covers no address.
class QuantifierScope {
public:
    // Saves the analyser's scope and installs, for the guard's lifetime, a child scope of it. The
    // bound name is entered there as a parameter without an initialiser, so getVariableRange gives
    // it its type's interval.
    QuantifierScope(ExpressionAnalyser& analyser, const expression_t& quantifier)
        : analyser(analyser), saved(analyser.getScope())
    {
        inner = Symbol::makeInnerScope(saved);
        ZEVO::symbol_t bound = quantifier[0].findSymbol();
        // When the quantifier's first operand names no symbol, the inner scope is installed empty.
        if (bound != ZEVO::symbol_t()) {
            // A parameter without an argument: it ranges over its type.
            Symbol* entry = inner->addChild(bound.getName(), bound.getType());
            entry->setSymbol(bound);
            entry->parameter = true;
        }
        // inner is held by the counted handle, so the installed scope lives exactly as long as
        // this guard; the destructor puts the saved scope back even when analysis throws.
        analyser.setScope(inner.get());
    }
    ~QuantifierScope() { analyser.setScope(saved); }

    QuantifierScope(const QuantifierScope&) = delete;
    QuantifierScope& operator=(const QuantifierScope&) = delete;

private:
    ExpressionAnalyser& analyser;
    Symbol* saved;
    SymbolRef inner;
};

// Builds the error that the address walks throw for a kind they do not handle, with the kind's
// number in the message.
Bug unsupported(int32_t kind)
{
    return Bug("Expression not supported (" + std::to_string(kind) + ")");
}

}  // namespace

range_t ExpressionAnalyser::binaryRange(const range_t& a, int32_t op, const range_t& b)
{
    switch (op) {
    // Sums of like ends bound a sum. Example: [int32Max, int32Max] + [1, 1] wraps to [int32Min,
    // int32Min], while [int32Max - 1, int32Max] + [1, 1] becomes fullRange.
    case ZEVO::PLUS: return wrapRange(int64_t(a.lower) + b.lower, int64_t(a.upper) + b.upper);
    case ZEVO::MINUS: return wrapRange(int64_t(a.lower) - b.upper, int64_t(a.upper) - b.lower);
    case ZEVO::MULT: {
        // A product is extreme at one of the four corner products; each fits in 64 bits.
        int64_t products[4] = {int64_t(a.lower) * b.lower, int64_t(a.lower) * b.upper,
                               int64_t(a.upper) * b.lower, int64_t(a.upper) * b.upper};
        return wrapRange(*std::min_element(products, products + 4),
                         *std::max_element(products, products + 4));
    }
    case ZEVO::DIV: return divisionRange(a, b);
    case ZEVO::MOD: return remainderRange(a, b);
    case ZEVO::BIT_AND:
    case ZEVO::BIT_OR:
    case ZEVO::BIT_XOR: return bitwiseRange(a, op, b);
    case ZEVO::BIT_LSHIFT:
    case ZEVO::BIT_RSHIFT: return shiftRange(a, op, b);
    case ZEVO::AND:
        // The low end is 1 only when both operands are surely nonzero, and the high end is 0 only
        // when one is exactly 0. Example: a = [0, 0] gives [0, 0].
        return range_t(!a.contains(0) && !b.contains(0) ? 1 : 0,
                       a != range_t(0) && b != range_t(0) ? 1 : 0);
    case ZEVO::OR:
        return range_t(!a.contains(0) || !b.contains(0) ? 1 : 0,
                       a != range_t(0) || b != range_t(0) ? 1 : 0);
    case ZEVO::MIN: return range_t(std::min(a.lower, b.lower), std::min(a.upper, b.upper));
    case ZEVO::MAX: return range_t(std::max(a.lower, b.lower), std::max(a.upper, b.upper));
    // The low end is 1 when every value of a is below every value of b; the high end is 1 when
    // some value is. Example: a = [1, 3], b = [2, 5] gives [0, 1].
    case ZEVO::LT: return range_t(a.upper < b.lower, a.lower < b.upper);
    case ZEVO::LEQ: return range_t(a.upper <= b.lower, a.lower <= b.upper);
    case ZEVO::EQ:
        // Surely equal only when both are the same single value; possibly equal whenever the
        // intervals overlap.
        return range_t(a.lower == a.upper && a.upper == b.lower && b.lower == b.upper,
                       !a.intersect(b).isEmpty());
    case ZEVO::NEQ: {
        range_t joined = a.join(b);
        // Surely unequal when the intervals are disjoint; possibly unequal unless the joined
        // interval holds a single value. Example: [5, 5] against [5, 6] gives [0, 1].
        return range_t(a.intersect(b).isEmpty(), joined.upper > joined.lower);
    }
    case ZEVO::GEQ: return range_t(a.lower >= b.upper, a.upper >= b.lower);
    case ZEVO::GT: return range_t(a.lower > b.upper, a.upper > b.lower);
    default: throw UndefinedRangeException();
    }
}

// Example: [0, 0] is SurelyFalse, [1, 4] and [-3, -1] are SurelyTrue, and [-1, 1] is Unknown.
ExpressionAnalyser::Truth ExpressionAnalyser::truth(const range_t& range)
{
    if (range.lower == 0 && range.upper == 0) {
        return SurelyFalse;
    }
    if (!range.contains(0)) {
        return SurelyTrue;
    }
    return Unknown;
}

range_t ExpressionAnalyser::getTypeRange(const type_t& type)
{
    switch (type.getKind()) {
    case ZEVO::BOOL:
    case ZEVO::LOCATION: return range_t(0, 1);
    case ZEVO::RANGE: {
        auto bounds = type.getRange();
        // Both bounds must be evaluable at compile time.
        int32_t lower = compiler->evaluateAtCompileTime(bounds.first);
        int32_t upper = compiler->evaluateAtCompileTime(bounds.second);
        return range_t(lower, upper);
    }
    case ZEVO::CONSTANT:
    case ZEVO::ARRAY:
    case ZEVO::LABEL:
    case ZEVO::REF:
    case ZEVO::URGENT:
    case ZEVO::COMMITTED:
    case ZEVO::WINNING:
    case ZEVO::LOSING:
    case ZEVO::META:
        // Wrapping kinds carry their inner type as child 0, and an array's interval is that of its
        // element. A wrapper without a child has no interval.
        if (type.getSize() == 0) {
            throw UndefinedRangeException();
        }
        return getTypeRange(type[0]);
    default: throw UndefinedRangeException();
    }
}

// Resolves a selector chain to a scope entry. An array access gives the element entry whatever the
// index; a field access gives the record's field. The result is null when there is no scope or the
// name is not found.
Symbol* ExpressionAnalyser::findEntry(const expression_t& e)
{
    switch (e.getKind()) {
    case ZEVO::ARRAY: {
        Symbol* array = findEntry(e[0]);
        return array ? array->getFirstChild() : nullptr;
    }
    case ZEVO::DOT: {
        Symbol* record = findEntry(e[0]);
        return record ? record->findByIndex(e.getIndex()) : nullptr;
    }
    default: return scope ? scope->lookup(e.getSymbol()) : nullptr;
    }
}

range_t ExpressionAnalyser::getVariableRange(const expression_t& e)
{
    Symbol* entry = findEntry(e);
    if (entry == nullptr) {
        throw UndefinedRangeException();
    }
    // A parameter bound to a reference reads its target, so it takes the target's declared
    // interval. A value parameter that no edge changes takes its argument's interval.
    if (entry->parameter) {
        // A parameter without an argument (a function parameter) or one
        // that edges may change ranges over its declared type.
        if (entry->initialiser.empty() ||
            (!entry->reference && changedParameters.count(entry->getSymbol()) != 0)) {
            return getTypeRange(entry->type);
        }
        if (entry->reference) {
            Symbol* target = findEntry(entry->initialiser);
            if (target != nullptr) {
                return getTypeRange(target->type);
            }
        }
        return getRange(entry->initialiser);
    }
    if (!entry->type.is(ZEVO::CONSTANT)) {
        return getTypeRange(entry->type);
    }
    // For a constant, every value the selectors can reach is gathered and bounded. Example: values
    // {4, 9, 2}, array size 3, lower 0, element size 1 and index [0, 1] keep {4, 9}, so [4, 9].
    std::vector<int32_t> values;
    collectConstantValues(e, values);
    if (values.empty()) {
        throw UndefinedRangeException();
    }
    auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
    return range_t(*lowest, *highest);
}

// Treats values as groups of stride entries and keeps entries from..to-1 of each group. Entries
// after the last full group are kept as they are. Example: {1, 2, 3, 4, 5, 6} with stride 3, from
// 1 and to 3 becomes {2, 3, 5, 6}.
void ExpressionAnalyser::keepSlice(std::vector<int32_t>& values, uint32_t stride, uint32_t from,
                                   uint32_t to)
{
    assert(from <= to && to <= stride);
    // A zero stride returns before the division below.
    if (stride == 0) {
        return;
    }
    size_t groups = values.size() / stride;
    size_t kept = 0;
    for (size_t g = 0; g < groups; ++g) {
        for (uint32_t i = from; i < to; ++i) {
            // The write position never passes the read position, so the compaction in place
            // overwrites only entries already read.
            values[kept++] = values[g * stride + i];
        }
    }
    for (size_t i = groups * stride; i < values.size(); ++i) {
        values[kept++] = values[i];
    }
    values.resize(kept);
}

Symbol* ExpressionAnalyser::collectConstantValues(const expression_t& e,
                                                  std::vector<int32_t>& values)
{
    switch (e.getKind()) {
    case ZEVO::ARRAY: {
        // The innermost name is evaluated whole into values; each array or field step on the way
        // out narrows values to its part. The entry returned describes the layout of what is left.
        Symbol* array = collectConstantValues(e[0], values);
        if (array == nullptr || array->getFirstChild() == nullptr) {
            throw UndefinedRangeException();
        }
        Symbol* element = array->getFirstChild();
        range_t index = getRange(e[1]);
        // The index interval is clipped to the array's bounds in 64 bits. An interval that misses
        // the array keeps no full group.
        int64_t lo = std::max(index.lower, array->lower);
        int64_t hi = std::min(index.upper, array->upper);
        if (hi < lo) {
            keepSlice(values, array->size, 0, 0);
        } else {
            // Offsets count from the array's lower bound in units of the element's size.
            keepSlice(values, array->size,
                      static_cast<uint32_t>((lo - array->lower) * element->size),
                      static_cast<uint32_t>((hi - array->lower + 1) * element->size));
        }
        return element;
    }
    case ZEVO::DOT: {
        Symbol* record = collectConstantValues(e[0], values);
        Symbol* field = record ? record->findByIndex(e.getIndex()) : nullptr;
        if (field == nullptr) {
            throw UndefinedRangeException();
        }
        keepSlice(values, record->size, field->offset, field->offset + field->size);
        return field;
    }
    default:
        compiler->evaluateInto(e, values, false);
        return scope ? scope->lookup(e.getSymbol()) : nullptr;
    }
}

range_t ExpressionAnalyser::getBinaryRange(const expression_t& left, int32_t op,
                                           const expression_t& right)
{
    // Both operands are analysed before the kind is checked, so an operand's exception comes
    // first.
    range_t a = getRange(left);
    range_t b = getRange(right);
    if ((op >= 14 && op <= 19) || op > 25 || op < 0) {
        throw UndefinedRangeException();
    }
    return binaryRange(a, op, b);
}

range_t ExpressionAnalyser::getRange(const expression_t& e)
{
    if (e.empty()) {
        throw UndefinedRangeException();
    }
    int32_t kind = e.getKind();
    switch (kind) {
    case ZEVO::PLUS:
    case ZEVO::MINUS:
    case ZEVO::MULT:
    case ZEVO::DIV:
    case ZEVO::MOD:
    case ZEVO::BIT_AND:
    case ZEVO::BIT_OR:
    case ZEVO::BIT_XOR:
    case ZEVO::BIT_LSHIFT:
    case ZEVO::BIT_RSHIFT:
    case ZEVO::AND:
    case ZEVO::OR:
    case ZEVO::MIN:
    case ZEVO::MAX:
    case ZEVO::LT:
    case ZEVO::LEQ:
    case ZEVO::EQ:
    case ZEVO::NEQ:
    case ZEVO::GEQ:
    case ZEVO::GT: return getBinaryRange(e[0], kind, e[1]);
    case ZEVO::NOT:
        // NOT turns a certain truth into the opposite single value and anything else into [0, 1].
        switch (truth(getRange(e[0]))) {
        case SurelyFalse: return range_t(1);
        case SurelyTrue: return range_t(0);
        default: return range_t(0, 1);
        }
    case ZEVO::FORALL:
    case ZEVO::EXISTS:
        // A quantifier is a truth value.
        return range_t(0, 1);
    // The value stored is bounded both by the target variable's interval and by the assigned
    // value's interval.
    case ZEVO::ASSIGN: return getVariableRange(e[0]).intersect(getRange(e[1]));
    case ZEVO::ASSPLUS:
    case ZEVO::ASSMINUS:
    case ZEVO::ASSDIV:
    case ZEVO::ASSMOD:
    case ZEVO::ASSMULT:
    case ZEVO::ASSAND:
    case ZEVO::ASSOR:
    case ZEVO::ASSXOR:
    case ZEVO::ASSLSHIFT:
    case ZEVO::ASSRSHIFT: {
        // Indexed by kind - ASSPLUS, so the entries must follow the consecutive kind values
        // starting at ASSPLUS, in this order.
        static const int32_t operators[] = {
            ZEVO::PLUS,    ZEVO::MINUS,  ZEVO::DIV,     ZEVO::MOD,        ZEVO::MULT,
            ZEVO::BIT_AND, ZEVO::BIT_OR, ZEVO::BIT_XOR, ZEVO::BIT_LSHIFT, ZEVO::BIT_RSHIFT};
        range_t target = getVariableRange(e[0]);
        return target.intersect(getBinaryRange(e[0], operators[kind - ZEVO::ASSPLUS], e[1]));
    }
    case ZEVO::IDENTIFIER:
    case ZEVO::ARRAY:
    case ZEVO::DOT: return getVariableRange(e);
    case ZEVO::CONSTANT: return range_t(e.getValue());
    case ZEVO::POSTINCREMENT:
    case ZEVO::POSTDECREMENT: return getRange(e[0]);
    case ZEVO::PREINCREMENT: {
        range_t r = getVariableRange(e[0]);
        // The low end is raised by one, wrapping at int32Max, and the high end is kept. Example: r
        // = [0, 10] gives [1, 10].
        return range_t(wrap(int64_t(r.lower) + 1), r.upper);
    }
    case ZEVO::PREDECREMENT: {
        range_t r = getVariableRange(e[0]);
        return range_t(r.lower, wrap(int64_t(r.upper) - 1));
    }
    case ZEVO::UNARY_MINUS: {
        range_t r = getRange(e[0]);
        // Example: [int32Min, int32Min] negates to 2^31 in one window and wraps back to int32Min;
        // [int32Min, 0] spans two windows and gives fullRange.
        return wrapRange(-int64_t(r.upper), -int64_t(r.lower));
    }
    case ZEVO::INLINEIF:
        switch (truth(getRange(e[0]))) {
        case SurelyTrue: return getRange(e[1]);
        case SurelyFalse: return getRange(e[2]);
        // An uncertain condition joins both branches' intervals.
        default: return getRange(e[1]).join(getRange(e[2]));
        }
    case ZEVO::COMMA: return getRange(e[1]);
    // A call's value takes the interval of the call expression's type.
    case ZEVO::FUNCALL: return getTypeRange(e.getType());
    default: throw UndefinedRangeException();
    }
}

// Adds every (entry, address) cell the place e may denote. Unknown names add nothing, and kinds
// that are not places add nothing or throw.
void ExpressionAnalyser::collectPossibleIndex(const expression_t& e, CellSet& cells)
{
    if (e.empty()) {
        return;
    }
    int32_t kind = e.getKind();
    switch (kind) {
    case ZEVO::IDENTIFIER: {
        Symbol* entry = scope ? scope->lookup(e.getSymbol()) : nullptr;
        if (entry == nullptr) {
            return;
        }
        // A reference parameter stands for its argument's place; a reference that is not a
        // parameter is refused.
        if (entry->reference) {
            if (!entry->parameter) {
                throw Bug(std::string("Not Implemented: ") + __PRETTY_FUNCTION__);
            }
            collectPossibleIndex(entry->initialiser, cells);
        } else {
            cells.emplace(entry, entry->getAddress());
        }
        return;
    }
    case ZEVO::ARRAY: {
        range_t index = getRange(e[1]);
        CellSet arrays;
        collectPossibleIndex(e[0], arrays);
        for (const Cell& cell : arrays) {
            Symbol* element = cell.first->getFirstChild();
            if (element == nullptr) {
                continue;
            }
            int64_t lo = std::max(index.lower, cell.first->lower);
            int64_t hi = std::min(index.upper, cell.first->upper);
            if (lo <= hi) {
                // Charged before the loop, so an index interval wider than the limit throws before
                // its cells are enumerated.
                charge(static_cast<uint64_t>(hi - lo + 1), e);
            }
            for (int64_t i = lo; i <= hi; ++i) {
                // Element i lies at the array's address plus (i - lower) element sizes. Example:
                // base 10, lower 0, element size 2 and i = 3 give address 16.
                uint32_t address =
                    cell.second + static_cast<uint32_t>((i - cell.first->lower) * element->size);
                cells.emplace(element, address);
            }
        }
        return;
    }
    case ZEVO::DOT: {
        CellSet records;
        collectPossibleIndex(e[0], records);
        for (const Cell& cell : records) {
            Symbol* field = cell.first->findByIndex(e.getIndex());
            if (field == nullptr) {
                continue;
            }
            if (field->reference) {
                if (!field->parameter) {
                    throw Bug(std::string("Not Implemented: ") + __PRETTY_FUNCTION__);
                }
                collectPossibleIndex(field->initialiser, cells);
            } else {
                cells.emplace(field, cell.second + field->offset);
            }
        }
        return;
    }
    case ZEVO::INLINEIF: {
        CellSet first, second;
        // The condition is not a place, so only the branches' cells count, as their union.
        collectPossibleIndex(e[1], first);
        collectPossibleIndex(e[2], second);
        cells.insert(first.begin(), first.end());
        cells.insert(second.begin(), second.end());
        return;
    }
    case ZEVO::COMMA: collectPossibleIndex(e[1], cells); return;
    default: break;
    }
    // An assignment or pre-increment denotes its target.
    if ((kind >= ZEVO::ASSIGN && kind <= ZEVO::ASSRSHIFT) || kind == ZEVO::PREINCREMENT ||
        kind == ZEVO::PREDECREMENT) {
        collectPossibleIndex(e[0], cells);
        return;
    }
    bool noCells = (kind >= 0 && kind <= 14) || (kind >= 20 && kind <= 25) ||
                   (kind >= 30 && kind <= 32) || (kind >= 60 && kind <= 64) ||
                   kind == ZEVO::CONSTANT || kind == ZEVO::POSTINCREMENT ||
                   kind == ZEVO::POSTDECREMENT || kind == ZEVO::UNARY_MINUS || kind == ZEVO::LIST ||
                   (kind >= ZEVO::SYNC && kind <= ZEVO::FUNCALL);
    if (!noCells) {
        throw unsupported(kind);
    }
}

// Gives the one cell e denotes, or a null cell when it denotes none or several.
Cell ExpressionAnalyser::getUniqueIndex(const expression_t& e)
{
    CellSet cells;
    collectPossibleIndex(e, cells);
    if (cells.size() == 1) {
        return *cells.begin();
    }
    return Cell(nullptr, 0);
}

void ExpressionAnalyser::charge(uint64_t n, const expression_t& at)
{
    // The count builds up over every charge call on this analyser; past maxCollected a
    // CompileError is raised at the expression's position.
    collected += n;
    if (collected > maxCollected) {
        const ZEVO::position_t& position = at.getPosition();
        throw CompileError("Too many possible variables in expression", position.start,
                           position.end);
    }
}

void ExpressionAnalyser::addCellAddresses(const CellSet& cells, std::set<int32_t>& addresses,
                                          const expression_t& at)
{
    for (const Cell& cell : cells) {
        charge(cell.first->size, at);
        // A cell covers size consecutive addresses from its start.
        for (uint32_t i = 0; i < cell.first->size; ++i) {
            addresses.insert(static_cast<int32_t>(cell.second + i));
        }
    }
}

void ExpressionAnalyser::collectReads(const expression_t& e, std::set<int32_t>& addresses)
{
    if (e.empty()) {
        return;
    }
    // Adds the addresses of every cell x may denote. A bare name adds nothing by itself and is
    // counted here by its parent.
    auto places = [&](const expression_t& x) {
        CellSet cells;
        collectPossibleIndex(x, cells);
        addCellAddresses(cells, addresses, x);
    };
    int32_t kind = e.getKind();
    if ((kind >= 0 && kind <= 13) || (kind >= 20 && kind <= 25)) {
        collectReads(e[0], addresses);
        collectReads(e[1], addresses);
        places(e[0]);
        places(e[1]);
        return;
    }
    if (kind >= ZEVO::ASSIGN && kind <= ZEVO::ASSRSHIFT) {
        // The target's own cells are not counted as read.
        collectReads(e[0], addresses);
        collectReads(e[1], addresses);
        places(e[1]);
        return;
    }
    switch (kind) {
    case ZEVO::RATE:
    case ZEVO::NOT:
    case ZEVO::UNARY_MINUS:
    case ZEVO::POSTINCREMENT:
    case ZEVO::PREINCREMENT:
    case ZEVO::POSTDECREMENT:
    case ZEVO::PREDECREMENT:
        collectReads(e[0], addresses);
        places(e[0]);
        return;
    case ZEVO::FORALL:
    case ZEVO::EXISTS: collectQuantifiedReads(e, addresses); return;
    case ZEVO::IDENTIFIER:
    case ZEVO::CONSTANT:
    case ZEVO::FUNCALL: return;
    case ZEVO::ARRAY:
        collectReads(e[0], addresses);
        collectReads(e[1], addresses);
        // Only the index's cells are read here; the array's element cells come from the parent's
        // places call.
        places(e[1]);
        return;
    case ZEVO::DOT:
    case ZEVO::SYNC: collectReads(e[0], addresses); return;
    case ZEVO::INLINEIF:
        collectReads(e[0], addresses);
        collectReads(e[1], addresses);
        collectReads(e[2], addresses);
        // The condition's cells are read here; the branches' cells reach the parent through
        // collectPossibleIndex.
        places(e[0]);
        return;
    case ZEVO::COMMA:
        collectReads(e[0], addresses);
        collectReads(e[1], addresses);
        return;
    default: throw unsupported(kind);
    }
}

void ExpressionAnalyser::collectQuantifiedReads(const expression_t& e, std::set<int32_t>& addresses)
{
    // The body is read for every value of the bound name; the name itself
    // covers no storage.
    QuantifierScope bound(*this, e);
    // The body is read with the bound name in scope, and the cells the body itself denotes are
    // added as well.
    collectReads(e[1], addresses);
    CellSet cells;
    collectPossibleIndex(e[1], cells);
    addCellAddresses(cells, addresses, e);
}

void ExpressionAnalyser::collectQuantifiedWrites(const expression_t& e,
                                                 std::set<int32_t>& addresses)
{
    QuantifierScope bound(*this, e);
    collectWrites(e[1], addresses);
}

void ExpressionAnalyser::collectWrites(const expression_t& e, std::set<int32_t>& addresses)
{
    if (e.empty()) {
        return;
    }
    // A target is added only when it denotes exactly one cell, so the set holds only addresses
    // that are surely written.
    auto unique = [&](const expression_t& x) {
        Cell cell = getUniqueIndex(x);
        if (cell.first != nullptr) {
            charge(cell.first->size, x);
            for (uint32_t i = 0; i < cell.first->size; ++i) {
                addresses.insert(static_cast<int32_t>(cell.second + i));
            }
        }
    };
    int32_t kind = e.getKind();
    if ((kind >= 0 && kind <= 9) || kind == ZEVO::MIN || kind == ZEVO::MAX ||
        (kind >= 20 && kind <= 25) || kind == ZEVO::ARRAY || kind == ZEVO::COMMA) {
        collectWrites(e[0], addresses);
        collectWrites(e[1], addresses);
        return;
    }
    if (kind >= ZEVO::ASSIGN && kind <= ZEVO::ASSRSHIFT) {
        collectWrites(e[0], addresses);
        collectWrites(e[1], addresses);
        unique(e[0]);
        return;
    }
    switch (kind) {
    case ZEVO::AND:
    case ZEVO::OR:
        // The right operand may not run.
        collectWrites(e[0], addresses);
        return;
    case ZEVO::RATE:
    case ZEVO::NOT:
    case ZEVO::UNARY_MINUS:
    case ZEVO::DOT:
    case ZEVO::SYNC: collectWrites(e[0], addresses); return;
    case ZEVO::FORALL:
    case ZEVO::EXISTS: collectQuantifiedWrites(e, addresses); return;
    case ZEVO::POSTINCREMENT:
    case ZEVO::PREINCREMENT:
    case ZEVO::POSTDECREMENT:
    case ZEVO::PREDECREMENT:
        collectWrites(e[0], addresses);
        unique(e[0]);
        return;
    case ZEVO::INLINEIF: {
        collectWrites(e[0], addresses);
        std::set<int32_t> first, second;
        collectWrites(e[1], first);
        collectWrites(e[2], second);
        // Only addresses written on both branches are sure. Example: {3, 4} and {4, 5} add 4.
        for (int32_t address : first) {
            if (second.count(address) != 0) {
                addresses.insert(address);
            }
        }
        return;
    }
    case ZEVO::IDENTIFIER:
    case ZEVO::CONSTANT:
    case ZEVO::FUNCALL: return;
    default: throw unsupported(kind);
    }
}
