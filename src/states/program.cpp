// Program construction, the peephole optimiser and the listing.
#include "states/program.h"

#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>

#include "states/errors.h"

namespace {

// Only whether the variable is set counts; read once during static
// initialisation.
bool optimiserOn = std::getenv("KELVOR_DISABLE_OPTIMISER") == nullptr;

// Indexed by opcode. The texts of instructions that take operands end in a blank, because print
// writes the operands straight after them.
const char* const listingTexts[Program::opcodeCount] = {
    "push ",  "load", "loadN ", "lid ",   "plus",    "mult",     "div",       "mod",
    "band",   "bor",  "bxor",   "blsh",   "brsh",    "and",      "lt",        "le",
    "eq",     "min",  "max",    "store",  "storeN ", "assignN ", "increment", "compareN ",
    "uminus", "not",  "copy",   "pop",    "swap",    "cexpr ",   "array ",    "jmp ",
    "jmpz ",  "halt", "call ",  "return", "nop",
};

// The opcodes are exactly 0 to opcodeCount - 1, matching the enum.
bool isValidOpcode(int32_t opcode) { return opcode >= 0 && opcode < Program::opcodeCount; }

// The operators that constant folding computes: those that cannot fail.
bool isFoldable(int32_t opcode)
{
    switch (opcode) {
    case Program::PLUS:
    case Program::MULT:
    case Program::BAND:
    case Program::BOR:
    case Program::BXOR:
    case Program::AND:
    case Program::LT:
    case Program::LE:
    case Program::EQ:
    case Program::MIN:
    case Program::MAX: return true;
    default: return false;
    }
}

// Instructions that leave 0 or 1, so that a double negation after them
// changes nothing.
bool leavesTruthValue(int32_t opcode)
{
    return opcode == Program::AND || opcode == Program::LT || opcode == Program::LE ||
           opcode == Program::EQ || opcode == Program::NOT;
}

bool isImmediateLoad(int32_t opcode) { return opcode == Program::PUSH || opcode == Program::LID; }

// Only reached for opcodes isFoldable accepts, so the default throws only if the two switches
// disagree. AND and the comparisons give 0 or 1.
int32_t fold(int32_t opcode, int32_t x, int32_t y)
{
    switch (opcode) {
    case Program::PLUS: return wrappingAdd(x, y);
    case Program::MULT: return wrappingMultiply(x, y);
    case Program::BAND: return x & y;
    case Program::BOR: return x | y;
    case Program::BXOR: return x ^ y;
    case Program::AND: return x != 0 && y != 0 ? 1 : 0;
    case Program::LT: return x < y ? 1 : 0;
    case Program::LE: return x <= y ? 1 : 0;
    case Program::EQ: return x == y ? 1 : 0;
    case Program::MIN: return x < y ? x : y;
    case Program::MAX: return x > y ? x : y;
    default: throw Bug("Unexpected operator");
    }
}

}  // namespace

// The buffer starts as initialStackCapacity words, all zero; the estimate starts at 1 for the word
// 0 at position 0.
Program::Program(base::Ref<VariableTable> table)
    : table(std::move(table)), stack(new int32_t[initialStackCapacity]()),
      capacity(initialStackCapacity)
{}

Program::~Program() = default;

bool Program::optimiserEnabled() { return optimiserOn; }

// Writes the same flag that was read at start-up, so it affects only later appends.
void Program::setOptimiserEnabled(bool enabled) { optimiserOn = enabled; }

// One operand for an immediate, an address, a count n, cexpr's flag or a jump target; two for
// array's size and element size. Other values are checked here, so append throws before writing
// anything.
int32_t Program::operandCount(int32_t opcode)
{
    switch (opcode) {
    case PUSH:
    case LOADN:
    case LID:
    case STOREN:
    case ASSIGNN:
    case COMPAREN:
    case CEXPR:
    case JMP:
    case JMPZ: return 1;
    case ARRAY: return 2;
    default:
        if (!isValidOpcode(opcode)) {
            throw Bug("Unsupported operation");
        }
        return 0;
    }
}

void Program::raiseEstimate(uint32_t words)
{
    // The sum is taken in 64 bits so it cannot wrap before the check, and the limit keeps 2 *
    // estimate within uint32_t.
    uint64_t raised = static_cast<uint64_t>(estimate) + words;
    if (raised > UINT32_MAX / 2) {
        // A buffer of twice this many words could not be addressed by a
        // stack position; no compiled model comes near it.
        throw RuntimeError("Program stack estimate too large");
    }
    estimate = static_cast<uint32_t>(raised);
    // For example, estimate 1025 over capacity 1024 gives a fresh buffer of 2050 words, all zero.
    if (estimate > capacity) {
        // No run is in progress while code is appended: the contents go.
        capacity = 2 * estimate;
        stack.reset(new int32_t[capacity]());
    }
}

void Program::append(int32_t start, int32_t end, int32_t opcode, int32_t operand1, int32_t operand2)
{
    int32_t operands = operandCount(opcode);
    // The instruction's address is the code size before its words are pushed.
    window.push_back(size());
    code.push_back(opcode);
    positions.emplace_back(start, end);
    if (operands >= 1) {
        code.push_back(operand1);
        positions.emplace_back(start, end);
    }
    if (operands == 2) {
        code.push_back(operand2);
        positions.emplace_back(start, end);
    }

    // push, lid and call raise the estimate by one word, and loadN n raises it by n.
    if (opcode == PUSH || opcode == LID || opcode == CALL) {
        raiseEstimate(1);
    } else if (opcode == LOADN && operand1 > 0) {
        raiseEstimate(static_cast<uint32_t>(operand1));
    }
    // After a halt the window is empty, so the next instruction is never combined with code before
    // it.
    if (opcode == HALT) {
        window.clear();
    }
    if (optimiserOn) {
        optimise();
    }
    assert(isValid());
}

int32_t Program::label()
{
    window.clear();
    return size();
}

// Every nop is one word, so count words are reserved. No optimiser rule matches a nop, so they
// stay in place for setWord.
int32_t Program::reserve(int32_t start, int32_t end, int32_t count)
{
    window.clear();
    int32_t first = size();
    for (int32_t i = 0; i < count; ++i) {
        append(start, end, NOP);
    }
    return first;
}

void Program::truncate(int32_t address)
{
    cut(address);
    assert(isValid());
}

// Only shrinks the code; an address at or past the end leaves the code as it is. Window entries at
// or above the address go, so the window never names removed code.
void Program::cut(int32_t address)
{
    assert(address >= 0);
    auto cut = static_cast<std::size_t>(address);
    if (cut < code.size()) {
        code.resize(cut);
        positions.resize(cut);
    }
    while (!window.empty() && window.back() >= address) {
        window.pop_back();
    }
}

bool Program::isValid() const
{
    if (positions.size() != code.size() || stack == nullptr || estimate > capacity) {
        return false;
    }
    int32_t previous = -1;
    for (int32_t start : window) {
        if (start <= previous || start >= size()) {
            return false;
        }
        previous = start;
    }
    return true;
}

void Program::appendAt(int32_t address, int32_t opcode, int32_t operand1, int32_t operand2)
{
    // The positions are read before cut removes them, so the new instruction inherits them.
    std::pair<int32_t, int32_t> at = position(address);
    cut(address);
    append(at.first, at.second, opcode, operand1, operand2);
}

// Rewrites the last instructions of the window by the first rule that
// matches: rules on three instructions, then on two, then on one. "Again"
// runs the optimiser once more after a rewrite; rewrites that append get that
// run from append itself.
void Program::optimise()
{
    // Longer patterns are tried first, and each level stops at its first rewrite.
    std::size_t n = window.size();
    if (n >= 3 && optimiseThree()) {
        return;
    }
    if (n >= 2 && optimiseTwo()) {
        return;
    }
    if (n >= 1) {
        optimiseOne();
    }
}

bool Program::optimiseThree()
{
    int32_t a = windowAt(3), b = windowAt(2), c = windowAt(1);
    int32_t opA = opcodeAt(a), opB = opcodeAt(b), opC = opcodeAt(c);

    // For example, push 2, push 3, plus becomes push 5. The second push and the operator are cut,
    // and the optimiser runs again, since push 5 may now combine with what comes before it.
    if (opA == PUSH && opB == PUSH && isFoldable(opC)) {
        word(a + 1) = fold(opC, operandAt(a), operandAt(b));
        cut(b);
        optimise();
        return true;
    }
    if (isImmediateLoad(opA) && isImmediateLoad(opB) && opC == SWAP) {
        // Both take one operand: exchange the two-word instructions.
        cut(c);
        std::swap(word(a), word(b));
        std::swap(word(a + 1), word(b + 1));
        optimise();
        return true;
    }
    // For example, lt, not, not becomes lt.
    if (leavesTruthValue(opA) && opB == NOT && opC == NOT) {
        cut(b);
        return true;
    }
    return false;
}

bool Program::optimiseTwo()
{
    int32_t a = windowAt(2), b = windowAt(1);
    int32_t opA = opcodeAt(a), opB = opcodeAt(b);

    // Stack d, s: load then store leaves d with variable d holding variable s, which is what
    // assignN 1 does.
    if (opA == LOAD && opB == STORE) {
        appendAt(a, ASSIGNN, 1);
        return true;
    }
    // The count n stays in the operand word at a + 1; only the opcode changes, and storeN is cut.
    if (opA == LOADN && opB == STOREN && operandAt(a) == operandAt(b)) {
        word(a) = ASSIGNN;
        cut(b);
        return true;
    }
    // The remaining rules start with push k: push k then load becomes lid k; uminus or not is
    // folded into the push.
    if (opA != PUSH) {
        return false;
    }
    int32_t k = operandAt(a);
    switch (opB) {
    case LOAD:
        word(a) = LID;
        cut(b);
        optimise();
        return true;
    case UMINUS:
    case NOT:
        word(a + 1) = opB == UMINUS ? wrappingNegate(k) : (k == 0 ? 1 : 0);
        cut(b);
        optimise();
        return true;
    case PLUS:
    case MULT:
        // Adding 0 or multiplying by 1 leaves x unchanged, so both the push and the operator are
        // cut.
        if ((opB == PLUS && k == 0) || (opB == MULT && k == 1)) {
            cut(a);
            return true;
        }
        return false;
    case ARRAY: {
        int32_t arraySize = operandAt(b, 1);
        int32_t elementSize = operandAt(b, 2);
        if (k < 0 || k >= arraySize) {
            // Left to the run-time check, which reports it.
            return true;
        }
        // A constant index becomes an offset: with k = 2 and element size 3, push 2 and array
        // become push 6 and plus.
        std::pair<int32_t, int32_t> at = position(a);
        cut(a);
        append(at.first, at.second, PUSH, wrappingMultiply(k, elementSize));
        append(at.first, at.second, PLUS);
        return true;
    }
    // Push k then copy becomes push k, push k.
    case COPY: appendAt(b, PUSH, k); return true;
    default: return false;
    }
}

void Program::optimiseOne()
{
    int32_t d = windowAt(1);
    switch (opcodeAt(d)) {
    case LID: {
        int32_t address = operandAt(d);
        // A lid of a constant variable inside the table becomes a push of its value, evaluated
        // with no state.
        if (address >= 0 && static_cast<uint32_t>(address) < table->size()) {
            Variable& variable = (*table)[static_cast<uint32_t>(address)];
            if (variable.isConstant()) {
                appendAt(d, PUSH, variable.evaluate(nullptr));
            }
        }
        break;
    }
    case LOADN:
        // A one-word block move becomes plain load or store: the operand word is cut and the
        // opcode overwritten. The optimiser runs again, so push k, loadN 1 ends as lid k.
        if (operandAt(d) == 1) {
            cut(d + 1);
            word(d) = LOAD;
            optimise();
        }
        break;
    case STOREN:
        if (operandAt(d) == 1) {
            cut(d + 1);
            word(d) = STORE;
            optimise();
        }
        break;
    default: break;
    }
}

void Program::print(std::ostream& out, int32_t address) const
{
    int32_t opcode = word(address);
    int32_t operands = operandCount(opcode);

    std::ostringstream text;
    // The line is built in a string stream that takes out's flags, so the address and words follow
    // out's number base; the prefix is built first to measure its length.
    text.flags(out.flags());
    text << address << ": ";
    for (int32_t k = 0; k <= operands; ++k) {
        text << word(address + k) << ' ';
    }
    std::string prefix = text.str();
    // Tabs are 8 columns wide and reach column 24. For example, "12: 0 5 " is 8 characters and
    // gets (23 - 8) / 8 + 1 = 2 tabs, to column 16 and then 24. A prefix longer than 23 characters
    // gets one tab.
    std::size_t tabs = prefix.size() <= 23 ? (23 - prefix.size()) / 8 + 1 : 1;

    out << prefix << std::string(tabs, '\t') << listingTexts[opcode];
    if (opcode == ARRAY) {
        out << word(address + 1) << ' ' << word(address + 2);
    } else if (operands == 1) {
        out << word(address + 1);
    }
    out << '\n';
}

std::ostream& operator<<(std::ostream& out, const Program& program)
{
    // Steps by each instruction's length, 1 + operandCount, so addresses land on opcodes only.
    for (int32_t address = 0; address < program.size();
         address += 1 + Program::operandCount(program.word(address))) {
        program.print(out, address);
    }
    return out;
}
