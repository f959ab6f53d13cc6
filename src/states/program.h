// The stack-machine program: the compiled code of every expression of a model.
//
// One Program holds the code of all guards, invariants, updates, functions and
// state predicates of a model, and the scratch code of compile-time
// evaluation. Code is an array of 32-bit words: an opcode word (0 to 36)
// followed by 0, 1 or 2 operand words (operandCount); an address is a word
// index, and a compiled expression is the address where its code starts.
// Every word carries the (start, end) source positions of the instruction it
// belongs to, so run-time errors point into the model text; generated code
// carries (0, -1).
//
// The machine computes on a value stack of 32-bit signed words that wrap in
// two's complement; truth values are produced as 0 and 1 and read as "not 0".
// It has no memory of its own: the variables it reads and writes are the
// objects of the bound VariableTable, by address (see states/variables.h).
// The stack starts with one word 0 at position 0; execute() answers the
// position of the top at the halt, and stackBuffer() holds positions 1 up to
// it, bottom first. The stack buffer is sized from the stack estimate (a bound
// on the depth of straight-line code, raised by every append), so a run never
// allocates; a call whose frame would not leave room for that depth (a model
// function that recurses too deep) fails with CannotEvaluateExpression.
//
// Appending runs a peephole optimiser over the window of instructions appended
// since the last label or halt (never across a jump target): constant folding,
// constant indexes and variables turned into immediates, single-element block
// moves into plain loads and stores, read-then-write pairs into block moves.
// Setting the environment variable KELVOR_DISABLE_OPTIMISER (read once at
// start-up) turns it off.
#ifndef KELVOR_STATES_PROGRAM_H
#define KELVOR_STATES_PROGRAM_H

#include <cassert>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <utility>
#include <vector>

#include "base/object.h"
#include "states/short_form.h"
#include "states/variables.h"

class PublicState;

class Program : public base::Object {
public:
    // The instructions; "x, y -> r" is the stack before and after, top last.
    enum Opcode : int32_t {
        PUSH = 0,        // push k                    -> k
        LOAD = 1,        // a -> value of variable a
        LOADN = 2,       // loadN n:  a -> values of a .. a+n-1 (n <= 0: just drops a)
        LID = 3,         // lid a:    -> value of variable a
        PLUS = 4,        // x, y -> x + y
        MULT = 5,        // x, y -> x * y
        DIV = 6,         // x, y -> x / y (toward zero); "Division by zero"
        MOD = 7,         // x, y -> x % y (sign of x); "Division by zero"
        BAND = 8,        // x, y -> x & y
        BOR = 9,         // x, y -> x | y
        BXOR = 10,       // x, y -> x ^ y
        BLSH = 11,       // x, y -> x << (y mod 32); "Left shift count is negative"
        BRSH = 12,       // x, y -> x >> (y mod 32), sign-filling; "Right shift count is negative"
        AND = 13,        // x, y -> x != 0 && y != 0
        LT = 14,         // x, y -> x < y
        LE = 15,         // x, y -> x <= y
        EQ = 16,         // x, y -> x == y
        MIN = 17,        // x, y -> the smaller
        MAX = 18,        // x, y -> the larger
        STORE = 19,      // a, v -> a; variable a := v
        STOREN = 20,     // storeN n: a, v0 .. v(n-1) -> a; variable a+i := vi
        ASSIGNN = 21,    // assignN n: d, s -> d; variable d+i := variable s+i
        INCREMENT = 22,  // a, k -> a; variable a += k
        COMPAREN = 23,   // compareN n: a, b -> variables a+i all equal b+i
        UMINUS = 24,     // x -> -x
        NOT = 25,        // x -> x == 0
        COPY = 26,       // x -> x, x
        POP = 27,        // x ->
        SWAP = 28,       // x, y -> y, x
        CEXPR = 29,      // cexpr s: i, j, c -> the zone meets x_i - x_j < c (s != 0) or <= c
        ARRAY = 30,      // array size elem: a, k -> a + k * elem; "Index out of range"
        JMP = 31,        // jmp t
        JMPZ = 32,       // jmpz t: c -> ; to t when c == 0
        HALT = 33,       // stop; execute answers the top's position
        CALL = 34,       // f -> r, p; to the entry address held by variable f
        RETURN = 35,     // back to the caller, the stack cut to below f
        NOP = 36,
    };
    static constexpr int32_t opcodeCount = 37;

    // Stack buffer words at construction.
    static constexpr uint32_t initialStackCapacity = 1024;

    // A program bound to the table (held).
    explicit Program(base::Ref<VariableTable> table);
    ~Program() override;

    // ---- Running ----------------------------------------------------------

    // Runs the code from start against the state (null: compile-time
    // evaluation, only variables that need no state) to its halt, and returns
    // the stack position of the top then. Failing instructions raise
    // CannotEvaluateExpression with their message and source positions
    // (effects already made stay); an unknown opcode raises Bug "Unsupported
    // operation". Not re-entrant: every run uses the program's one buffer.
    int32_t execute(PublicState* state, int32_t start);

    // A bound on the steps of each run that follows (0: none): a jump taken
    // or a call made is one step, and an instruction that reads or writes n
    // words (loadN, storeN, assignN, compareN) is n steps, so the bound is a
    // bound on the work of a run. Code from a model may loop forever, or
    // loop over whole arrays; a run over the bound raises
    // CannotEvaluateExpression "Evaluation takes too many steps" at the
    // instruction. By default every run is bounded by `defaultStepLimit`,
    // far beyond what a guard, invariant or update of a real model takes and
    // about a second of work at most, so that a function that never returns
    // cannot hang a search or a simulation; the compiler sets a tighter
    // bound around compile-time evaluation.
    static constexpr uint64_t defaultStepLimit = uint64_t(1) << 25;
    void setStepLimit(uint64_t limit) { stepLimit = limit; }
    uint64_t getStepLimit() const { return stepLimit; }

    // The value stack of the last run: position 0 holds 0, positions 1 up to
    // the result of execute() the values left, bottom first.
    const int32_t* stackBuffer() const { return stack.get(); }
    uint32_t stackCapacity() const { return capacity; }
    uint32_t stackEstimate() const { return estimate; }

    // ---- Short forms ------------------------------------------------------

    // Straight-line code of a few frequent forms (states/short_form.h) runs
    // without the interpreter loop, with the value, the effects and the
    // errors execute gives it, and without touching the stack buffer.
    // The form of the code from start, None when it has none of them. The
    // code must be complete up to its halt.
    ShortForm recogniseShortForm(int32_t start) const;
    // Runs code of that form on the state and sets value to its value; false,
    // with nothing done, when execute has to run it after all (the form None,
    // or a step limit so low that the jumps of the code could reach it).
    bool runShortForm(const ShortForm& form, PublicState* state, int32_t& value)
    {
        switch (form.kind) {
        case ShortForm::Constant: value = form.operands[0]; return true;
        case ShortForm::Stores: value = runStores(form, state); return true;
        case ShortForm::Terms: return runTerms(form, state, value);
        case ShortForm::None: break;
        }
        return false;
    }

    // ---- Building ---------------------------------------------------------

    // Appends one instruction with its source positions and the operands its
    // opcode takes (the others are ignored), raises the stack estimate, and
    // runs the optimiser unless it is disabled. Bug "Unsupported operation"
    // for an opcode outside 0 to 36.
    void append(int32_t start, int32_t end, int32_t opcode, int32_t operand1 = 0,
                int32_t operand2 = 0);
    // Closes the peephole window and returns the address of the next
    // instruction: every jump target is taken with it.
    int32_t label();
    // Closes the window, appends count nops and returns the first's address;
    // the words are filled in later with setWord.
    int32_t reserve(int32_t start, int32_t end, int32_t count);
    // Overwrites one code word (positions unchanged).
    void setWord(int32_t address, int32_t value) { word(address) = value; }
    int32_t& word(int32_t address)
    {
        assert(address >= 0 && static_cast<std::size_t>(address) < code.size());
        return code[static_cast<std::size_t>(address)];
    }
    int32_t word(int32_t address) const
    {
        assert(address >= 0 && static_cast<std::size_t>(address) < code.size());
        return code[static_cast<std::size_t>(address)];
    }
    // Removes the code words from address on, their positions and the window
    // entries at or above it. The stack estimate stays.
    void truncate(int32_t address);

    // The number of code words: the address of the next instruction.
    int32_t size() const { return static_cast<int32_t>(code.size()); }
    // The source positions of the word at address.
    std::pair<int32_t, int32_t> position(int32_t address) const
    {
        assert(address >= 0 && static_cast<std::size_t>(address) < positions.size());
        return positions[static_cast<std::size_t>(address)];
    }
    VariableTable& getVariableTable() const { return *table; }

    // The structure's invariants: one position pair per code word, the window
    // ascending addresses inside the code, the buffer no smaller than the
    // estimate. Checked by assertion after every append and truncate.
    bool isValid() const;

    // 0, 1 or 2; Bug "Unsupported operation" outside 0 to 36.
    static int32_t operandCount(int32_t opcode);

    // Whether appending optimises: false when KELVOR_DISABLE_OPTIMISER was set
    // at start-up. The setter is for tests and tools that compare both forms.
    static bool optimiserEnabled();
    static void setOptimiserEnabled(bool enabled);

    // ---- Listing ----------------------------------------------------------

    // The listing line of the instruction at address: "<address>: " and its
    // words each followed by a blank, tabs to column 24, the opcode's text and
    // its operands, "\n".
    void print(std::ostream& out, int32_t address) const;
    // The listing lines of all instructions from address 0.
    friend std::ostream& operator<<(std::ostream& out, const Program& program);

private:
    // The peephole optimiser over the last instructions of the window.
    void optimise();
    bool optimiseThree();
    bool optimiseTwo();
    void optimiseOne();
    int32_t windowAt(std::size_t fromEnd) const { return window[window.size() - fromEnd]; }
    int32_t opcodeAt(int32_t address) const { return code[static_cast<std::size_t>(address)]; }
    int32_t operandAt(int32_t address, int32_t k = 1) const
    {
        return code[static_cast<std::size_t>(address + k)];
    }
    // Replaces the instructions from address on by one instruction with the
    // positions of the one at address.
    void appendAt(int32_t address, int32_t opcode, int32_t operand1 = 0, int32_t operand2 = 0);
    // runShortForm of the forms that take more than a word.
    int32_t runStores(const ShortForm& form, PublicState* state);
    bool runTerms(const ShortForm& form, PublicState* state, int32_t& value);
    // truncate without the check: rewrites cut in the middle of an instruction.
    void cut(int32_t address);

    // Raises the estimate and grows the buffer to twice it when it no longer fits.
    void raiseEstimate(uint32_t words);

    base::Ref<VariableTable> table;
    std::vector<int32_t> code;
    std::vector<std::pair<int32_t, int32_t>> positions;
    std::unique_ptr<int32_t[]> stack;
    uint32_t capacity;
    uint32_t estimate = 1;
    uint64_t stepLimit = defaultStepLimit;
    std::vector<int32_t> window;
};

#endif
