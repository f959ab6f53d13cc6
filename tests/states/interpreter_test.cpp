/*
 * Exercises a stack-machine interpreter: code is appended word by word to a Program bound to a
 * variable table, executed against a fake public state, and its result read from the stack buffer
 * at the returned top index. A fixture registers integers, a constant, a clock, statics and a meta
 * whose table addresses follow the Address enum, and it tags each appended instruction with a
 * source span, so that a failure's span leads back to the failing instruction. Separate groups
 * cover values, failures and their spans, writes, jumps, step limits, calls and recursion; others
 * compare the interpreter with exact 64-bit arithmetic, with the optimised form of the same code,
 * and with the short forms that ProgramExpression evaluates.
 */
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <random>
#include <string>
#include <vector>

#include "fake_public_state.h"
#include "states/errors.h"
#include "states/program.h"
#include "states/symbolic_state_access.h"
#include "states/variables.h"
#include "states/zone_block.h"
#include "zones/dbm.h"

namespace {

using P = Program;

// An instruction takes one code word for the opcode plus P::operandCount(opcode) operand words;
// unused operands stay 0.
struct Instruction {
    int32_t opcode;
    int32_t operand1 = 0;
    int32_t operand2 = 0;
};
using Code = std::vector<Instruction>;

constexpr int32_t kMin = INT32_MIN;
constexpr int32_t kMax = INT32_MAX;

// Variables by address: three integers x [0, 3], y [-5, 5], z [0, 100]; a
// constant 7; clock 1; two statics s, t in [-10, 10]; a meta m [0, 2].
enum Address : int32_t { X = 0, Y, Z, SEVEN, CLOCK, S, T, M };

class Interpreter : public EngineTablesTest {
protected:
    void SetUp() override
    {
        EngineTablesTest::SetUp();
        // The optimiser is switched off in every test by default; the optimiser test enables it
        // itself, and SetUp resets it.
        Program::setOptimiserEnabled(false);  // the code runs exactly as written
        VariableInfo::integers().add("x", 0, 3, 0);
        VariableInfo::integers().add("y", -5, 5, 0);
        VariableInfo::integers().add("z", 0, 100, 0);
        VariableInfo::metas().add("m", 0, 2, 0);
        // The order of these additions fixes the addresses: X = 0, Y = 1, Z = 2, SEVEN = 3, CLOCK
        // = 4, S = 5, T = 6, M = 7, so it must stay in step with the Address enum.
        table->addRegular(0);
        table->addRegular(1);
        table->addRegular(2);
        table->addConstant(7);
        table->addClock(1);
        table->addStatic("s", -10, 10);
        table->addStatic("t", -10, 10);
        table->addMeta(0);
        // The starting values x = 1, y = -2, z = 50 are the ones the expected results below are
        // computed from.
        state.integers[0] = 1;
        state.integers[1] = -2;
        state.integers[2] = 50;
    }

    // Appends the code, instruction k at positions (100 + k, 200 + k), and a
    // halt; returns the start address.
    int32_t assemble(const Code& code)
    {
        // label() gives the address where the next code goes, so every assembled piece starts
        // after all earlier code and earlier pieces stay runnable.
        int32_t start = program->label();
        for (std::size_t k = 0; k < code.size(); ++k) {
            int32_t at = static_cast<int32_t>(k);
            // Instruction k gets the span (100 + k, 200 + k), which the failure tests invert to
            // find which instruction failed.
            program->append(100 + at, 200 + at, code[k].opcode, code[k].operand1, code[k].operand2);
        }
        program->append(0, -1, P::HALT);
        return start;
    }

    // The top value the code leaves (0 when it leaves nothing).
    int32_t run(const Code& code)
    {
        // execute returns the index of the top of the stack; with nothing pushed this is 0, and
        // buffer slot 0 reads 0.
        int32_t top = program->execute(&state, assemble(code));
        return program->stackBuffer()[top];
    }

    base::Ref<VariableTable> table{new VariableTable};
    base::Ref<Program> program{new Program(table)};
    FakePublicState state;
};

TEST_F(Interpreter, HaltAloneLeavesPositionZero)
{
    // An empty program leaves the top at index 0; one push moves it to 1, so pushed values start
    // at slot 1.
    EXPECT_EQ(program->execute(&state, assemble({})), 0);
    EXPECT_EQ(program->stackBuffer()[0], 0);
    EXPECT_EQ(program->execute(&state, assemble({{P::PUSH, 5}})), 1);
    EXPECT_EQ(program->stackBuffer()[1], 5);
}

TEST_F(Interpreter, ValuesOfInstructionSequences)
{
    struct Case {
        const char* name;
        Code code;
        int32_t expected;
    };
    // Arithmetic wraps in two's complement (kMax + 1 is kMin, kMin / -1 is kMin), division
    // truncates toward zero and mod takes the sign of the left operand. loadN n reads n words from
    // the address upwards: from X with x, y, z = 1, -2, 50, loadN 3 and two pluses give 49. array
    // pushes base + index * element size, so 10 + 3 * 2 = 16. Shift counts are reduced modulo 32:
    // brsh by 63 is a shift by 31, taking kMax to 0.
    const Case cases[] = {
        {"push", {{P::PUSH, 5}}, 5},
        {"plus wraps", {{P::PUSH, kMax}, {P::PUSH, 1}, {P::PLUS}}, kMin},
        {"plus of negatives wraps", {{P::PUSH, kMin}, {P::PUSH, -1}, {P::PLUS}}, kMax},
        {"mult", {{P::PUSH, -6}, {P::PUSH, 7}, {P::MULT}}, -42},
        {"mult wraps to 0", {{P::PUSH, 65536}, {P::PUSH, 65536}, {P::MULT}}, 0},
        {"mult wraps to min", {{P::PUSH, 0x40000000}, {P::PUSH, 2}, {P::MULT}}, kMin},
        {"mult of min by -1 wraps", {{P::PUSH, kMin}, {P::PUSH, -1}, {P::MULT}}, kMin},
        {"div truncates", {{P::PUSH, 7}, {P::PUSH, 2}, {P::DIV}}, 3},
        {"div truncates toward zero", {{P::PUSH, -7}, {P::PUSH, 2}, {P::DIV}}, -3},
        {"div by negative", {{P::PUSH, 7}, {P::PUSH, -2}, {P::DIV}}, -3},
        {"div of min by -1 wraps", {{P::PUSH, kMin}, {P::PUSH, -1}, {P::DIV}}, kMin},
        {"div of max by -1", {{P::PUSH, kMax}, {P::PUSH, -1}, {P::DIV}}, -kMax},
        {"div of min by 1", {{P::PUSH, kMin}, {P::PUSH, 1}, {P::DIV}}, kMin},
        {"mod has the sign of x", {{P::PUSH, -7}, {P::PUSH, 2}, {P::MOD}}, -1},
        {"mod by negative", {{P::PUSH, 7}, {P::PUSH, -2}, {P::MOD}}, 1},
        {"mod of min by -1", {{P::PUSH, kMin}, {P::PUSH, -1}, {P::MOD}}, 0},
        {"mod of min by max", {{P::PUSH, kMin}, {P::PUSH, kMax}, {P::MOD}}, -1},
        {"band", {{P::PUSH, 12}, {P::PUSH, 10}, {P::BAND}}, 8},
        {"bor", {{P::PUSH, 12}, {P::PUSH, 10}, {P::BOR}}, 14},
        {"bxor", {{P::PUSH, 12}, {P::PUSH, 10}, {P::BXOR}}, 6},
        {"and of non-zero values is 1", {{P::PUSH, 2}, {P::PUSH, 3}, {P::AND}}, 1},
        {"and with 0", {{P::PUSH, 0}, {P::PUSH, 3}, {P::AND}}, 0},
        {"and of negatives", {{P::PUSH, -1}, {P::PUSH, kMin}, {P::AND}}, 1},
        {"lt", {{P::PUSH, -3}, {P::PUSH, 2}, {P::LT}}, 1},
        {"lt of equals", {{P::PUSH, 2}, {P::PUSH, 2}, {P::LT}}, 0},
        {"lt of extremes", {{P::PUSH, kMax}, {P::PUSH, kMin}, {P::LT}}, 0},
        {"le of equals", {{P::PUSH, 2}, {P::PUSH, 2}, {P::LE}}, 1},
        {"le", {{P::PUSH, 3}, {P::PUSH, 2}, {P::LE}}, 0},
        {"eq", {{P::PUSH, -4}, {P::PUSH, -4}, {P::EQ}}, 1},
        {"eq of different", {{P::PUSH, -4}, {P::PUSH, 4}, {P::EQ}}, 0},
        {"min", {{P::PUSH, -4}, {P::PUSH, 3}, {P::MIN}}, -4},
        {"max", {{P::PUSH, -4}, {P::PUSH, 3}, {P::MAX}}, 3},
        {"min of equals", {{P::PUSH, 6}, {P::PUSH, 6}, {P::MIN}}, 6},
        {"max of equals", {{P::PUSH, 6}, {P::PUSH, 6}, {P::MAX}}, 6},
        {"uminus", {{P::PUSH, 6}, {P::UMINUS}}, -6},
        {"uminus of min wraps", {{P::PUSH, kMin}, {P::UMINUS}}, kMin},
        {"not of 5", {{P::PUSH, 5}, {P::NOT}}, 0},
        {"not of 0", {{P::PUSH, 0}, {P::NOT}}, 1},
        {"copy", {{P::PUSH, 3}, {P::COPY}, {P::PLUS}}, 6},
        {"pop", {{P::PUSH, 3}, {P::PUSH, 4}, {P::POP}}, 3},
        {"swap", {{P::PUSH, 1}, {P::PUSH, 2}, {P::SWAP}, {P::LT}}, 0},
        {"load", {{P::PUSH, Y}, {P::LOAD}}, -2},
        {"lid of an integer", {{P::LID, Z}}, 50},
        {"lid of a constant", {{P::LID, SEVEN}}, 7},
        {"lid of a clock is its index", {{P::LID, CLOCK}}, 1},
        {"lid of a meta", {{P::LID, M}}, 0},
        {"loadN 0 only drops the address", {{P::PUSH, 9}, {P::PUSH, X}, {P::LOADN, 0}}, 9},
        {"loadN reads upwards", {{P::PUSH, X}, {P::LOADN, 2}, {P::LT}}, 0},
        {"loadN 3", {{P::PUSH, X}, {P::LOADN, 3}, {P::PLUS}, {P::PLUS}}, 49},
        {"loadN 3 keeps what lies below",
         {{P::PUSH, 9}, {P::PUSH, X}, {P::LOADN, 3}, {P::POP}, {P::POP}, {P::POP}},
         9},
        {"store leaves the address", {{P::PUSH, Z}, {P::PUSH, 60}, {P::STORE}}, Z},
        {"storeN leaves the address",
         {{P::PUSH, X}, {P::PUSH, 2}, {P::PUSH, 3}, {P::STOREN, 2}},
         X},
        {"storeN 0 leaves the address", {{P::PUSH, X}, {P::STOREN, 0}}, X},
        {"assignN leaves the destination", {{P::PUSH, S}, {P::PUSH, X}, {P::ASSIGNN, 2}}, S},
        {"increment leaves the address", {{P::PUSH, Y}, {P::PUSH, 3}, {P::INCREMENT}}, Y},
        {"compareN 0 is 1", {{P::PUSH, X}, {P::PUSH, Y}, {P::COMPAREN, 0}}, 1},
        {"compareN after assignN",
         {{P::PUSH, S}, {P::PUSH, X}, {P::ASSIGNN, 2}, {P::PUSH, X}, {P::COMPAREN, 2}},
         1},
        {"compareN of the first elements only", {{P::PUSH, X}, {P::PUSH, Y}, {P::COMPAREN, 1}}, 0},
        {"compareN of different runs", {{P::PUSH, X}, {P::PUSH, Y}, {P::COMPAREN, 2}}, 0},
        {"compareN of a run with itself", {{P::PUSH, X}, {P::PUSH, X}, {P::COMPAREN, 3}}, 1},
        {"array", {{P::PUSH, 10}, {P::PUSH, 3}, {P::ARRAY, 4, 1}}, 13},
        {"array with element size", {{P::PUSH, 10}, {P::PUSH, 3}, {P::ARRAY, 4, 2}}, 16},
        {"array index 0", {{P::PUSH, 10}, {P::PUSH, 0}, {P::ARRAY, 1, 5}}, 10},
        {"cexpr without a symbolic state",
         {{P::PUSH, 1}, {P::PUSH, 0}, {P::PUSH, -5}, {P::CEXPR, 1}},
         1},
        {"nop", {{P::PUSH, 4}, {P::NOP}}, 4},
        // Shift counts are taken modulo 32.
        {"blsh 1 by 31", {{P::PUSH, 1}, {P::PUSH, 31}, {P::BLSH}}, kMin},
        {"blsh 1 by 32", {{P::PUSH, 1}, {P::PUSH, 32}, {P::BLSH}}, 1},
        {"blsh 1 by 33", {{P::PUSH, 1}, {P::PUSH, 33}, {P::BLSH}}, 2},
        {"blsh 3 by 31 drops the top bit", {{P::PUSH, 3}, {P::PUSH, 31}, {P::BLSH}}, kMin},
        {"blsh of a negative", {{P::PUSH, -1}, {P::PUSH, 4}, {P::BLSH}}, -16},
        {"blsh by max count", {{P::PUSH, 5}, {P::PUSH, kMax}, {P::BLSH}}, kMin},
        {"blsh by 0", {{P::PUSH, 0x12345678}, {P::PUSH, 0}, {P::BLSH}}, 0x12345678},
        {"blsh by 4", {{P::PUSH, 0x12345678}, {P::PUSH, 4}, {P::BLSH}}, 0x23456780},
        {"brsh fills with the sign", {{P::PUSH, -16}, {P::PUSH, 2}, {P::BRSH}}, -4},
        {"brsh rounds down", {{P::PUSH, -7}, {P::PUSH, 1}, {P::BRSH}}, -4},
        {"brsh of min by 31", {{P::PUSH, kMin}, {P::PUSH, 31}, {P::BRSH}}, -1},
        {"brsh of min by 32", {{P::PUSH, kMin}, {P::PUSH, 32}, {P::BRSH}}, kMin},
        {"brsh of max by 30", {{P::PUSH, kMax}, {P::PUSH, 30}, {P::BRSH}}, 1},
        {"brsh by 33", {{P::PUSH, 5}, {P::PUSH, 33}, {P::BRSH}}, 2},
        {"brsh by 63", {{P::PUSH, kMax}, {P::PUSH, 63}, {P::BRSH}}, 0},
    };
    // Each case starts from the fixture's state because some cases write (store z := 60); statics
    // written by assignN live in the table and are not restored by this copy.
    const FakePublicState initial = state;
    for (const Case& c : cases) {
        state = initial;
        EXPECT_EQ(run(c.code), c.expected) << c.name;
    }
}

TEST_F(Interpreter, FailuresCarryTheFailingInstructionsPositions)
{
    struct Case {
        const char* name;
        Code code;
        const char* message;
        int32_t failing;  // the failing instruction's place in the code
    };
    const Case cases[] = {
        {"div by zero", {{P::PUSH, 7}, {P::PUSH, 0}, {P::DIV}}, "Division by zero", 2},
        {"div of min by zero", {{P::PUSH, kMin}, {P::PUSH, 0}, {P::DIV}}, "Division by zero", 2},
        {"mod by zero", {{P::PUSH, 7}, {P::PUSH, 0}, {P::MOD}}, "Division by zero", 2},
        {"blsh by -1", {{P::PUSH, 1}, {P::PUSH, -1}, {P::BLSH}}, "Left shift count is negative", 2},
        {"blsh by min",
         {{P::PUSH, 1}, {P::PUSH, kMin}, {P::BLSH}},
         "Left shift count is negative",
         2},
        {"brsh by -1",
         {{P::PUSH, 1}, {P::PUSH, -1}, {P::BRSH}},
         "Right shift count is negative",
         2},
        {"brsh by -32",
         {{P::PUSH, 1}, {P::PUSH, -32}, {P::BRSH}},
         "Right shift count is negative",
         2},
        {"store above the range",
         {{P::PUSH, X}, {P::PUSH, 4}, {P::STORE}},
         "Assignment is out of range",
         2},
        {"store below the range",
         {{P::PUSH, Y}, {P::PUSH, -6}, {P::STORE}},
         "Assignment is out of range",
         2},
        {"store to a static",
         {{P::PUSH, S}, {P::PUSH, 11}, {P::STORE}},
         "Assignment is out of range",
         2},
        {"store to a meta",
         {{P::PUSH, M}, {P::PUSH, 3}, {P::STORE}},
         "Assignment is out of range",
         2},
        {"negative clock reset",
         {{P::PUSH, CLOCK}, {P::PUSH, -1}, {P::STORE}},
         "Assignment is out of range",
         2},
        {"storeN",
         {{P::PUSH, X}, {P::PUSH, 1}, {P::PUSH, 6}, {P::STOREN, 2}},
         "Assignment is out of range",
         3},
        {"assignN", {{P::PUSH, X}, {P::PUSH, Y}, {P::ASSIGNN, 1}}, "Assignment is out of range", 2},
        {"increment",
         {{P::PUSH, X}, {P::PUSH, 3}, {P::INCREMENT}},
         "Assignment is out of range",
         2},
        {"increment wrapping",
         {{P::PUSH, Z}, {P::PUSH, kMax}, {P::INCREMENT}},
         "Assignment is out of range",
         2},
        {"index at the size",
         {{P::PUSH, 0}, {P::PUSH, 4}, {P::ARRAY, 4, 1}},
         "Index out of range",
         2},
        {"index -1", {{P::PUSH, 0}, {P::PUSH, -1}, {P::ARRAY, 4, 1}}, "Index out of range", 2},
        {"index into an empty array",
         {{P::PUSH, 0}, {P::PUSH, 0}, {P::ARRAY, 0, 1}},
         "Index out of range",
         2},
        {"failure after other work",
         {{P::PUSH, 1}, {P::PUSH, 2}, {P::PLUS}, {P::PUSH, 0}, {P::MOD}},
         "Division by zero",
         4},
    };
    // Every case is appended after the code of the previous ones, and the state carries over
    // between them; none of the writes that happen before a failure changes what a later case
    // expects.
    for (const Case& c : cases) {
        int32_t start = assemble(c.code);
        try {
            program->execute(&state, start);
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const CannotEvaluateExpression& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.name;
            // The span identifies the failing instruction: for storeN with values 1 and 6 it is
            // instruction 3, because y := 6 leaves y's range [-5, 5] after x := 1 succeeded. The
            // statics' range [-10, 10], the meta's [0, 2] and the clock's need for a non-negative
            // value give the other range failures.
            EXPECT_EQ(e.getSpan(), SourceSpan(100 + c.failing, 200 + c.failing)) << c.name;
        }
    }
}

TEST_F(Interpreter, WritesReachTheStateAndStayAfterAFailure)
{
    // store writes straight into the state's integers.
    run({{P::PUSH, Z}, {P::PUSH, 60}, {P::STORE}});
    EXPECT_EQ(state.integers[2], 60);

    // storeN writes from offset 0 upwards: x := 2 stays when y := 6 fails.
    EXPECT_THROW(run({{P::PUSH, X}, {P::PUSH, 2}, {P::PUSH, 6}, {P::PUSH, 7}, {P::STOREN, 3}}),
                 CannotEvaluateExpression);
    EXPECT_EQ(state.integers[0], 2);
    EXPECT_EQ(state.integers[1], -2);
    EXPECT_EQ(state.integers[2], 60);

    // With valid values all three integers are written, and the rest of the 16 slots of the fake
    // state stay 0.
    run({{P::PUSH, X}, {P::PUSH, 3}, {P::PUSH, -5}, {P::PUSH, 0}, {P::STOREN, 3}});
    EXPECT_EQ(state.integers,
              (std::vector<int32_t>{3, -5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    // assignN copies s := x, t := y.
    run({{P::PUSH, S}, {P::PUSH, X}, {P::ASSIGNN, 2}});
    EXPECT_EQ((*table)[S].evaluate(nullptr), 3);
    EXPECT_EQ((*table)[T].evaluate(nullptr), -5);

    // The refused increment leaves the old value.
    EXPECT_THROW(run({{P::PUSH, X}, {P::PUSH, 1}, {P::INCREMENT}}), CannotEvaluateExpression);
    EXPECT_EQ(state.integers[0], 3);
    run({{P::PUSH, Y}, {P::PUSH, 10}, {P::INCREMENT}});
    EXPECT_EQ(state.integers[1], 5);

    // A clock assignment is a reset.
    run({{P::PUSH, CLOCK}, {P::PUSH, 4}, {P::STORE}});
    EXPECT_EQ(state.resets, (std::vector<std::pair<uint32_t, int32_t>>{{1, 4}}));

    run({{P::PUSH, M}, {P::PUSH, 2}, {P::STORE}});
    EXPECT_EQ(state.metas[0], 2);
}

TEST_F(Interpreter, JumpsGoToAbsoluteAddresses)
{
    // if (x == c) 10 else 20, for c = 1 and c = 2.
    for (int32_t c : {1, 2}) {
        int32_t start = program->label();
        // The code is if (x == c) 10 else 20; x is 1, so c = 1 takes the then branch.
        program->append(1, 1, P::LID, X);
        program->append(1, 1, P::PUSH, c);
        program->append(1, 1, P::EQ);
        // size() before the append is the address of the jmpz opcode, so jmpz + 1 is its operand
        // word, patched below once the target label is known.
        int32_t jmpz = program->size();
        program->append(1, 1, P::JMPZ, 0);
        program->append(1, 1, P::PUSH, 10);
        int32_t jmp = program->size();
        program->append(1, 1, P::JMP, 0);
        // Jump operands are absolute addresses: the else branch starts at the label taken right
        // here.
        program->setWord(jmpz + 1, program->label());
        program->append(1, 1, P::PUSH, 20);
        program->setWord(jmp + 1, program->label());
        program->append(1, 1, P::HALT);
        int32_t top = program->execute(&state, start);
        // EQ leaves one value and JMPZ pops it, so only the branch's value remains at index 1.
        EXPECT_EQ(top, 1) << c;  // jmpz popped its condition
        EXPECT_EQ(program->stackBuffer()[top], c == 1 ? 10 : 20) << c;
    }
}

TEST_F(Interpreter, ALoopThatNeverEndsFailsAtItsJumpAndTheProgramRunsOn)
{
    // while (true) {}: bounded by default, so a model function that never
    // returns cannot hang the search that evaluates it.
    EXPECT_EQ(program->getStepLimit(), Program::defaultStepLimit);
    // Loops are bounded by steps, so the run fails instead of hanging; the program was created
    // with the default limit.
    program->setStepLimit(1000);
    int32_t start = program->label();
    program->append(5, 6, P::JMP, start);
    program->append(0, -1, P::HALT);
    try {
        program->execute(&state, start);
        ADD_FAILURE() << "the loop ended";
    } catch (const CannotEvaluateExpression& e) {
        EXPECT_STREQ(e.what(), "Evaluation takes too many steps");
        // The failure carries the span of the jump that ran out of steps, (5, 6).
        EXPECT_EQ(e.getSpan(), SourceSpan(5, 6));
    }
    // run appends new code after the loop, and it still executes, so a failed run leaves the
    // program usable.
    EXPECT_EQ(run({{P::PUSH, 4}}), 4);
}

// The step bound counts the words an instruction reads or writes: an
// instruction over n words takes n steps, so a run that loops over whole
// arrays is bounded by its work, not by its jumps alone. Each code runs under
// a bound of exactly its words (refused at that instruction), one more
// (runs), and none.
TEST_F(Interpreter, InstructionsOverManyWordsTakeOneStepPerWord)
{
    struct Case {
        const char* name;
        Code code;
        int32_t words;
        std::size_t at;  // the instruction over the words
    };
    const Case cases[] = {
        {"compareN", {{P::PUSH, X}, {P::PUSH, X}, {P::COMPAREN, 3}}, 3, 2},
        {"loadN", {{P::PUSH, X}, {P::LOADN, 3}}, 3, 1},
        {"storeN", {{P::PUSH, S}, {P::PUSH, 1}, {P::PUSH, 2}, {P::STOREN, 2}}, 2, 3},
        {"assignN", {{P::PUSH, S}, {P::PUSH, S}, {P::ASSIGNN, 2}}, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A limit equal to the words of the many-word instruction is refused exactly there; the
        // pushes before it do not use the budget up first.
        program->setStepLimit(uint64_t(c.words));
        try {
            run(c.code);
            ADD_FAILURE() << "ran within a bound of its words";
        } catch (const CannotEvaluateExpression& e) {
            EXPECT_STREQ(e.what(), "Evaluation takes too many steps");
            int32_t k = static_cast<int32_t>(c.at);
            EXPECT_EQ(e.getSpan(), SourceSpan(100 + k, 200 + k));
        }
        // A limit of one more word lets the code run, and a limit of 0 means no limit at all.
        for (uint64_t limit : {uint64_t(c.words) + 1, uint64_t(0)}) {
            program->setStepLimit(limit);
            EXPECT_NO_THROW(run(c.code)) << limit;
        }
    }
    // None of these cases writes x: storeN and assignN write into the statics, which is why the
    // loop below resets s first.
    EXPECT_EQ(state.integers[0], 1);

    // A loop comparing three words per round under a bound of 1000 steps
    // stops after 1000 / (3 + 1) rounds, not after 1000.
    run({{P::PUSH, S}, {P::PUSH, 0}, {P::STORE}});
    program->setStepLimit(1000);
    int32_t start = program->label();
    program->append(1, 2, P::PUSH, X);
    program->append(1, 2, P::PUSH, X);
    // compareN pushes its answer; the statement after it computes s := (s + 1) % 10, and store
    // leaves the address, so the two pops clear the address and the compare result and the stack
    // does not grow from round to round.
    program->append(3, 4, P::COMPAREN, 3);
    program->append(5, 6, P::PUSH, S);
    program->append(5, 6, P::LID, S);
    program->append(5, 6, P::PUSH, 1);
    program->append(5, 6, P::PLUS);
    program->append(5, 6, P::PUSH, 10);
    program->append(5, 6, P::MOD);
    program->append(5, 6, P::STORE);
    program->append(5, 6, P::POP);
    program->append(5, 6, P::POP);
    program->append(7, 8, P::JMP, start);
    program->append(0, -1, P::HALT);
    EXPECT_THROW(program->execute(&state, start), CannotEvaluateExpression);
    // s counted the rounds modulo 10: 249 full rounds and the compare of
    // the 250th, which has 1000 - 249 * 4 = 4 steps left, so its jump fails.
    EXPECT_EQ(table->data()[S]->evaluate(&state), 250 % 10);
}

TEST_F(Interpreter, UnknownOpcodeIsABug)
{
    for (int32_t opcode : {37, -1, 1000}) {
        int32_t start = program->label();
        // PUSH takes two words, so the NOP's opcode sits at start + 2 and is overwritten below
        // with an opcode the interpreter does not know.
        program->append(3, 4, P::PUSH, 1);
        program->append(3, 4, P::NOP);
        program->setWord(start + 2, opcode);
        program->append(0, -1, P::HALT);
        try {
            program->execute(&state, start);
            ADD_FAILURE() << opcode;
        } catch (const Bug& e) {
            // An unknown opcode is an internal error, reported as Bug and not as
            // CannotEvaluateExpression.
            EXPECT_STREQ(e.what(), "Unsupported operation") << opcode;
        }
    }
}

// Model functions: variable F holds the entry address of a function.
class Calls : public Interpreter {
protected:
    void SetUp() override
    {
        Interpreter::SetUp();
        // The constant is added at address F = M + 1 right after the fixture's variables; its
        // value 0 stands until defineFunction knows the entry.
        function = table->addConstant(0);  // its value is set once the entry is known
    }

    // Code at the entry, then returns the entry address; F's constant is
    // replaced to hold it.
    int32_t defineFunction(const Code& body)
    {
        // The body starts at the current label, with spans (300 + k, 400 + k) set apart from the
        // caller's 100 and 200 series.
        int32_t entry = program->label();
        for (std::size_t k = 0; k < body.size(); ++k) {
            int32_t at = static_cast<int32_t>(k);
            program->append(300 + at, 400 + at, body[k].opcode, body[k].operand1, body[k].operand2);
        }
        // The table is truncated back to F and the constant added again, so it lands at address F
        // once more, now holding the entry address; a CALL of address F reads the entry from this
        // variable.
        table->truncate(F);
        function = table->addConstant(entry);
        return entry;
    }

    static constexpr int32_t F = M + 1;
    ConstantVariable* function = nullptr;
};

TEST_F(Calls, ReturnRestoresTheCallersStackWhateverTheCalleeLeft)
{
    // The callee writes s := 5 and leaves three values on its stack.
    defineFunction(
        {{P::PUSH, S}, {P::PUSH, 5}, {P::STORE}, {P::PUSH, 8}, {P::PUSH, 9}, {P::RETURN}});
    int32_t top =
        program->execute(&state, assemble({{P::PUSH, 42}, {P::PUSH, 43}, {P::PUSH, F}, {P::CALL}}));
    // CALL pops the pushed F, and RETURN drops whatever the callee left (the address kept by
    // STORE, 8 and 9), so the caller's 42 and 43 remain with the top at 2; the callee's write s :=
    // 5 persists.
    EXPECT_EQ(top, 2);
    EXPECT_EQ(program->stackBuffer()[1], 42);
    EXPECT_EQ(program->stackBuffer()[2], 43);
    EXPECT_EQ((*table)[S].evaluate(nullptr), 5);
}

TEST_F(Calls, NestedCallsRestoreEachFrame)
{
    // g: t := t + 1; f: s := s + 1, call g, call g, return.
    defineFunction({{P::PUSH, T}, {P::PUSH, 1}, {P::INCREMENT}, {P::RETURN}});
    // Calls go through variables: gAddress is the table address F, whose constant holds g's entry,
    // not a code address.
    int32_t gAddress = F;
    // f is reached through a second constant after F.
    int32_t f = program->label();
    program->append(1, 1, P::PUSH, S);
    program->append(1, 1, P::PUSH, 1);
    program->append(1, 1, P::INCREMENT);
    program->append(1, 1, P::PUSH, gAddress);
    program->append(1, 1, P::CALL);
    program->append(1, 1, P::PUSH, gAddress);
    program->append(1, 1, P::CALL);
    program->append(1, 1, P::RETURN);
    // f's entry is made into a constant too, and its table address is what callers push.
    int32_t fAddress = static_cast<int32_t>(table->addConstant(f)->getId());

    int32_t top = program->execute(
        &state,
        assemble({{P::PUSH, 7}, {P::PUSH, fAddress}, {P::CALL}, {P::PUSH, fAddress}, {P::CALL}}));
    // f runs twice and calls g twice each time, so s = 2 and t = 4, and only the caller's 7 is
    // left on the stack.
    EXPECT_EQ(top, 1);
    EXPECT_EQ(program->stackBuffer()[1], 7);
    EXPECT_EQ((*table)[S].evaluate(nullptr), 2);
    EXPECT_EQ((*table)[T].evaluate(nullptr), 4);
}

TEST_F(Calls, RecursionWithinTheBufferRunsAndTooDeepFailsAtTheCall)
{
    // f: if (n != 0) { n := n - 1; f(); } -- the counter n is a static.
    int32_t n = static_cast<int32_t>(table->addStatic("n", 0, 1000)->getId());
    int32_t entry = program->label();
    program->append(300, 400, P::LID, n);
    int32_t jmpz = program->size();
    // The jmpz target is patched below to the RETURN, so a zero n returns without recursing.
    program->append(301, 401, P::JMPZ, 0);
    program->append(302, 402, P::PUSH, n);
    program->append(303, 403, P::PUSH, -1);
    program->append(304, 404, P::INCREMENT);
    // INCREMENT leaves n's address on the stack; it is popped so each level adds no more than the
    // call itself.
    program->append(305, 405, P::POP);
    int32_t fAddress = static_cast<int32_t>(table->addConstant(entry)->getId());
    program->append(306, 406, P::PUSH, fAddress);
    program->append(307, 407, P::CALL);
    program->setWord(jmpz + 1, program->label());
    program->append(308, 408, P::RETURN);

    int32_t start = assemble({{P::PUSH, 42}, {P::PUSH, fAddress}, {P::CALL}});
    // Each level takes two words of the 1024-word buffer.
    ASSERT_EQ(program->stackCapacity(), 1024u);
    (*table)[static_cast<uint32_t>(n)].setValue(nullptr, 400);
    // 400 levels at two words each take 800 of the 1024 words and fit; the recursion counts n down
    // to 0.
    int32_t top = program->execute(&state, start);
    EXPECT_EQ(top, 1);
    EXPECT_EQ(program->stackBuffer()[1], 42);
    EXPECT_EQ((*table)[static_cast<uint32_t>(n)].evaluate(nullptr), 0);

    (*table)[static_cast<uint32_t>(n)].setValue(nullptr, 1000);
    try {
        // 1000 levels would need 2000 words, so the run fails at a CALL instruction, span (307,
        // 407).
        program->execute(&state, start);
        ADD_FAILURE() << "no failure";
    } catch (const CannotEvaluateExpression& e) {
        EXPECT_EQ(e.getSpan(), SourceSpan(307, 407));
    }
    // The program still runs afterwards.
    (*table)[static_cast<uint32_t>(n)].setValue(nullptr, 3);
    EXPECT_EQ(program->stackBuffer()[program->execute(&state, start)], 42);
}

}  // namespace

namespace {

// The clock constraint test against brute force: on random closed zones of
// two clocks, x_i - x_j < c (or <= c) is answered 1 exactly when some point
// of the zone satisfies it. Points on a quarter grid suffice: the bounds are
// whole numbers and strict ones leave room of at least a half.
TEST(ClockConstraintTest, AgreesWithPointsOfTheZone)
{
    // A fixed seed keeps the zones and queries the same from run to run.
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> constant(0, 6);
    std::uniform_int_distribution<int32_t> clock(0, 2);
    std::uniform_int_distribution<int32_t> test(-8, 8);
    const uint32_t d = 3;
    int zones = 0;
    while (zones < 80) {
        ZoneBlock* zone = ZoneBlock::create(d, true);
        bool nonEmpty = true;
        for (int k = 0; k < 3 && nonEmpty; ++k) {
            uint32_t i = uint32_t(clock(random)), j = uint32_t(clock(random));
            if (i != j) {
                // When i is the reference clock the entry is a lower bound, so the constant is
                // negated: 0 - x_j <= -c means x_j >= c.
                int32_t c = i == 0 ? -constant(random) : constant(random);
                // A zone that becomes empty is destroyed and a new one drawn; only the 80
                // non-empty zones count.
                nonEmpty = zone->constrain(i, j, c, random() % 2 == 0);
            }
        }
        if (!nonEmpty) {
            ZoneBlock::destroy(zone);
            continue;
        }
        ++zones;
        // The points of the zone with both clocks in [0, 16], in quarters.
        std::vector<std::array<double, 3>> points;
        // Bounds go no higher than 6, so the grid over [0, 16] in steps of 0.25 (65 by 65 points)
        // covers every point of a bounded zone and a long stretch of an unbounded one.
        for (int a = 0; a <= 64; ++a) {
            for (int b = 0; b <= 64; ++b) {
                std::array<double, 3> v = {0, a / 4.0, b / 4.0};
                bool inside = true;
                for (uint32_t i = 0; i < d && inside; ++i) {
                    for (uint32_t j = 0; j < d && inside; ++j) {
                        raw_t raw = zone->get(i, j);
                        // Infinite entries bound nothing; every other entry is checked with its
                        // own strictness.
                        if (raw == dbmInfinity) continue;
                        double difference = v[i] - v[j];
                        double c = dbmRawConstant(raw);
                        inside = dbmRawIsStrict(raw) ? difference < c : difference <= c;
                    }
                }
                if (inside) points.push_back(v);
            }
        }
        ASSERT_FALSE(points.empty());
        for (int t = 0; t < 20; ++t) {
            // Test constants run over [-8, 8], past the zone bounds, and i may equal j, where the
            // difference is 0.
            int32_t i = clock(random), j = clock(random), c = test(random);
            bool strict = random() % 2 == 0;
            bool some = false;
            for (const auto& v : points) {
                double difference = v[size_t(i)] - v[size_t(j)];
                some = some || (strict ? difference < c : difference <= c);
            }
            EXPECT_EQ(someValuationSatisfies(*zone, i, j, c, strict), some)
                << "zone " << zones << ": x" << i << " - x" << j << (strict ? " < " : " <= ") << c;
        }
        ZoneBlock::destroy(zone);
    }
}

TEST(ClockConstraintTest, HandWorkedCases)
{
    // 0 <= x <= 5 (clock 1).
    ZoneBlock* zone = ZoneBlock::create(2, true);
    // Clock 1 lies in [0, 5] in a two-clock zone.
    ASSERT_TRUE(zone->constrain(1, 0, 5, false));
    EXPECT_TRUE(someValuationSatisfies(*zone, 1, 0, 5, true));    // x < 5
    EXPECT_FALSE(someValuationSatisfies(*zone, 0, 1, -5, true));  // x > 5
    EXPECT_TRUE(someValuationSatisfies(*zone, 0, 1, -5, false));  // x >= 5
    EXPECT_TRUE(someValuationSatisfies(*zone, 1, 0, 0, false));   // x <= 0
    EXPECT_FALSE(someValuationSatisfies(*zone, 1, 0, 0, true));   // x < 0
    // The extreme constants are answered without overflow: x <= INT32_MAX holds, while x <=
    // INT32_MIN and x > -INT32_MIN do not.
    EXPECT_TRUE(someValuationSatisfies(*zone, 1, 0, INT32_MAX, false));
    EXPECT_FALSE(someValuationSatisfies(*zone, 1, 0, INT32_MIN, false));
    EXPECT_FALSE(someValuationSatisfies(*zone, 0, 1, INT32_MIN, true));
    ZoneBlock::destroy(zone);
}

}  // namespace

namespace {

// 64-bit computations of what the 32-bit instructions must give: the exact
// result reduced modulo 2^32 into the signed range.
int32_t reduce(int64_t exact)
{
    // The remainder is first moved into [0, 2^32) and then into the signed range: 2147483648,
    // which is kMax + 1, maps to kMin.
    int64_t r = exact % 4294967296LL;
    if (r < 0) r += 4294967296LL;
    return r >= 2147483648LL ? int32_t(r - 4294967296LL) : int32_t(r);
}

int64_t floorDivide(int64_t x, int64_t y)
{
    int64_t q = x / y;
    // Truncating division corrected downward when there is a remainder and the signs differ: -7 /
    // 2 gives -3 and remainder -1, so the answer is -4, matching arithmetic right shift by 1.
    return (x % y != 0 && (x < 0) != (y < 0)) ? q - 1 : q;
}

TEST_F(Interpreter, ArithmeticAgreesWithExactComputationReducedTo32Bits)
{
    std::mt19937 random(11);
    // The fixed values cover signs, the ends of the range, shift counts around 32 and 64, and
    // 65536, whose square wraps to 0.
    std::vector<int32_t> values = {0,  1,  -1,   2,        -2,   3,        31,    32,    33,
                                   63, 64, kMin, kMin + 1, kMax, kMax - 1, 65536, -65536};
    std::uniform_int_distribution<int32_t> any(kMin, kMax);
    for (int k = 0; k < 40; ++k) {
        values.push_back(any(random));
    }
    for (int32_t x : values) {
        for (int32_t y : values) {
            // Inside the loop X and Y are the 64-bit copies of the operands and hide the Address
            // enumerators; every product of two of them fits in 64 bits.
            int64_t X = x, Y = y;
            struct Expected {
                int32_t opcode;
                int32_t value;
            };
            std::vector<Expected> expected = {
                {P::PLUS, reduce(X + Y)}, {P::MULT, reduce(X * Y)},          {P::BAND, x & y},
                {P::LT, X < Y},           {P::MIN, int32_t(std::min(X, Y))},
            };
            // Division by zero is a failure, checked elsewhere, so DIV and MOD are only expected
            // for non-zero y.
            if (y != 0) {
                expected.push_back({P::DIV, reduce(X / Y)});
                expected.push_back({P::MOD, reduce(X % Y)});
            }
            if (y >= 0) {
                // Shift counts are taken modulo 32, so a left shift is a product with 2^(y % 32)
                // reduced to 32 bits, and a right shift is a floor division by it; negative counts
                // fail and are left out.
                int64_t power = int64_t(1) << (y % 32);
                expected.push_back({P::BLSH, reduce(X * power)});
                expected.push_back({P::BRSH, int32_t(floorDivide(X, power))});
            }
            for (const Expected& e : expected) {
                EXPECT_EQ(run({{P::PUSH, x}, {P::PUSH, y}, {e.opcode}}), e.value)
                    << x << " op " << e.opcode << " " << y;
            }
        }
        // uminus of kMin wraps back to kMin through the reduction of 2^31.
        EXPECT_EQ(run({{P::PUSH, x}, {P::UMINUS}}), reduce(-int64_t(x))) << x;
    }
}

// Random straight-line code run as appended and as optimised gives the same
// value, or the same failure.
TEST_F(Interpreter, OptimisedRandomCodeComputesTheSame)
{
    std::mt19937 random(5);
    const int32_t binary[] = {P::PLUS, P::MULT, P::DIV, P::MOD, P::BAND, P::BOR, P::BXOR, P::BLSH,
                              P::BRSH, P::AND,  P::LT,  P::LE,  P::EQ,   P::MIN, P::MAX};
    const int32_t constants[] = {0, 1, -1, 2, 3, 7, -5, 33, kMin, kMax};
    const int32_t readable[] = {X, Y, Z, SEVEN, CLOCK, S};
    auto pick = [&random](auto& array) {
        return array[random() % (sizeof array / sizeof array[0])];
    };

    for (int round = 0; round < 1500; ++round) {
        std::vector<Code> pieces;  // each piece is appended as a unit; labels go between pieces
        int depth = 0;
        // depth tracks how many values the piece sequence leaves on the stack, so no operator runs
        // short of operands.
        int length = 3 + int(random() % 12);
        for (int k = 0; k < length; ++k) {
            int choice = int(random() % 10);
            // With fewer than two values only pushes may follow, so swap, copy, unary and binary
            // operators always find their operands; pushes are the only choices when the stack is
            // empty.
            if (depth < 2 && choice >= 4) choice = int(random() % 4);
            if (depth < 1) choice = int(random() % 3);
            switch (choice) {
            case 0:
                pieces.push_back({{P::PUSH, pick(constants)}});
                ++depth;
                break;
            case 1:
                pieces.push_back({{P::LID, pick(readable)}});
                ++depth;
                break;
            case 2:
                pieces.push_back(
                    {{P::PUSH, pick(readable)}, {random() % 2 ? P::LOAD : P::LOADN, 1}});
                ++depth;
                break;
            case 3:
                // Pushes an index in [-1, 4] with the base 0 under it, so an array of size 4
                // sometimes receives an index out of range and fails.
                pieces.push_back({{P::PUSH, int32_t(random() % 6) - 1},
                                  {P::PUSH, 0},
                                  {P::SWAP},
                                  {P::ARRAY, 4, int32_t(random() % 3)}});
                ++depth;
                break;
            case 4: pieces.push_back({{random() % 2 ? P::UMINUS : P::NOT}}); break;
            case 5:
                pieces.push_back({{P::COPY}});
                ++depth;
                break;
            case 6: pieces.push_back({{P::SWAP}}); break;
            default:
                pieces.push_back({{pick(binary)}});
                --depth;
                break;
            }
        }
        std::vector<bool> labels;
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            // About one piece in five gets a label placed before it.
            labels.push_back(random() % 5 == 0);
        }

        std::string outcome[2];
        for (bool optimise : {false, true}) {
            Program::setOptimiserEnabled(optimise);
            // A fresh program per setting, over the shared table, starts its code at address 0,
            // the address run below.
            base::Ref<Program> fresh(new Program(table));
            for (std::size_t k = 0; k < pieces.size(); ++k) {
                if (labels[k]) fresh->label();
                for (const Instruction& i : pieces[k]) {
                    // The span's first value is the piece index, so a failure is compared by the
                    // piece that raised it.
                    fresh->append(int32_t(k), 0, i.opcode, i.operand1, i.operand2);
                }
            }
            fresh->append(0, -1, P::HALT);
            try {
                int32_t top = fresh->execute(&state, 0);
                // The outcome holds the top index and the value there, or the message and the
                // failing piece, so both runs must agree on either.
                outcome[optimise] =
                    std::to_string(top) + ":" + std::to_string(fresh->stackBuffer()[top]);
            } catch (const CannotEvaluateExpression& e) {
                outcome[optimise] =
                    std::string(e.what()) + " at " + std::to_string(e.getSpan().first);
            }
        }
        ASSERT_EQ(outcome[0], outcome[1]) << "round " << round;
    }
}

// Code of the short forms (and near misses of them) against the interpreter:
// an expression runs its short form, execute runs the same code on a copy
// of the state, and both give the same value or failure, the same writes and
// the same resets, under step limits down to 1.
TEST_F(Interpreter, ShortFormsAgreeWithTheInterpreter)
{
    std::mt19937 random(11);
    const int32_t constants[] = {0, 1, -1, 2, 3, 4, -5, 6, 101, kMin, kMax};
    const int32_t readable[] = {X, Y, Z, SEVEN, CLOCK, S, M};
    const int32_t writable[] = {X, Y, Z, CLOCK, M};
    const int32_t comparisons[] = {P::EQ, P::LT, P::LE};
    auto pick = [&random](auto& array) {
        return array[random() % (sizeof array / sizeof array[0])];
    };
    auto operand = [&]() -> Instruction {
        return random() % 2 ? Instruction{P::LID, pick(readable)}
                            : Instruction{P::PUSH, pick(constants)};
    };
    // A term is a variable read, a comparison of two operands, or a CEXPR over pushed values.
    auto term = [&]() -> Code {
        switch (random() % 3) {
        case 0: return {{P::LID, pick(readable)}};
        case 1: return {operand(), operand(), {pick(comparisons)}};
        default:
            return {{P::PUSH, int32_t(random() % 3)},
                    {P::PUSH, int32_t(random() % 3)},
                    {P::PUSH, pick(constants)},
                    {P::CEXPR, int32_t(random() % 2)}};
        }
    };
    // Code words of the instructions, to place jump targets.
    auto words = [](const Code& code) {
        int32_t n = 0;
        // Each instruction takes its opcode word plus P::operandCount(opcode) operand words.
        for (const Instruction& i : code) n += 1 + P::operandCount(i.opcode);
        return n;
    };

    for (int round = 0; round < 3000; ++round) {
        Code code;
        // Terms is the default kind; the constant and stores shapes set their own kinds.
        ShortForm::Kind kind = ShortForm::Terms;
        const int shape = int(random() % 4);
        const int32_t start = program->label();
        if (shape == 0) {
            code = {{P::PUSH, pick(constants)}};
            kind = ShortForm::Constant;
        } else if (shape == 1) {
            kind = ShortForm::Stores;
            // One to three stores, with a POP between them to drop the address the previous store
            // left; values in [-2, 5] may leave a variable's range and fail.
            for (int n = 1 + int(random() % 3); n > 0; --n) {
                if (!code.empty()) code.push_back({P::POP});
                code.push_back({P::PUSH, pick(writable)});
                code.push_back({P::PUSH, int32_t(random() % 8) - 2});
                code.push_back({P::STORE});
            }
        } else {
            code = term();
            std::vector<int32_t> nearMisses;  // the proper targets of the jumps to the halt
            for (int n = int(random() % 3); n > 0; --n) {
                Code next = term();
                // The jump leads past the and; a near miss jumps to the
                // halt (the same value) and is no short form unless the
                // halt follows the and.
                int32_t target = start + words(code) + 3 + words(next) + 1;
                if (random() % 8 == 0) {
                    nearMisses.push_back(target);
                    // The target becomes -1 and is patched to the halt once the full length is
                    // known.
                    target = -1;
                }
                code.push_back({P::COPY});
                code.push_back({P::JMPZ, target});
                code.insert(code.end(), next.begin(), next.end());
                code.push_back({P::AND});
            }
            if (random() % 2) code.push_back({P::NOT});
            for (int32_t proper : nearMisses) {
                // A near miss stays a short form only when the proper target is itself the halt,
                // that is, when its and is last and no NOT follows.
                if (proper != start + words(code)) kind = ShortForm::None;
            }
        }
        const int32_t halt = start + words(code);
        for (Instruction& i : code) {
            // Only the near misses carry -1; every proper target was already absolute.
            if (i.opcode == P::JMPZ && i.operand1 == -1) i.operand1 = halt;
        }
        ASSERT_EQ(assemble(code), start);
        // One round in four runs with a limit from 0 to 3, where 0 means no limit.
        program->setStepLimit(random() % 4 == 0 ? random() % 4 : Program::defaultStepLimit);

        // The initial values stay within each variable's range: x in [0, 3], y in [-5, 5], z among
        // 0, 50 and 100, m in [0, 2].
        FakePublicState initial;
        initial.integers[0] = int32_t(random() % 4);
        initial.integers[1] = int32_t(random() % 11) - 5;
        initial.integers[2] = int32_t(random() % 3) * 50;
        initial.metas[0] = int32_t(random() % 3);
        std::string outcome[2];
        FakePublicState after[2] = {initial, initial};
        base::Ref<ProgramExpression> expression(new ProgramExpression(program, start));
        for (int shortened : {0, 1}) {
            try {
                int32_t value;
                if (shortened) {
                    value = expression->evaluate(&after[1]);
                } else {
                    int32_t top = program->execute(&after[0], start);
                    // A run that leaves nothing has top 0, read as the value 0.
                    value = top == 0 ? 0 : program->stackBuffer()[top];
                }
                outcome[shortened] = std::to_string(value);
            } catch (const CannotEvaluateExpression& e) {
                outcome[shortened] = std::string(e.what()) + " at " +
                                     std::to_string(e.getSpan().first) + "-" +
                                     std::to_string(e.getSpan().second);
            }
        }
        // Each round must agree on the kind of short form, the value or failure with its span, the
        // integer and meta writes, and the clock resets.
        ASSERT_EQ(expression->getShortForm().kind, kind) << "round " << round;
        ASSERT_EQ(outcome[1], outcome[0]) << "round " << round;
        ASSERT_EQ(after[1].integers, after[0].integers) << "round " << round;
        ASSERT_EQ(after[1].metas, after[0].metas) << "round " << round;
        ASSERT_EQ(after[1].resets, after[0].resets) << "round " << round;
    }
    // The default limit is put back so that a small limit set in the last round does not stay in
    // force.
    program->setStepLimit(Program::defaultStepLimit);
}

}  // namespace
