/*
 * Checks the peephole rewriting that a Program applies to its most recent instructions as they are
 * appended, with the static optimiser switch set before each build. The fixture fills a
 * VariableTable. build() appends steps with made-up source positions and reads back every code
 * word, and wordsOf() gives the words the same steps produce when nothing is rewritten. A single
 * table of rewrites is checked both ways: with the optimiser on it must give the expected words,
 * and with it off exactly the appended ones. Further tests run code both ways and compare results,
 * and check positions, truncate() and reserve() against the rewrite window.
 */
#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include "fake_public_state.h"
#include "states/errors.h"
#include "states/program.h"
#include "states/variables.h"

namespace {

using P = Program;

// One step of building: an instruction to append, or a label.
struct Step {
    int32_t opcode;
    // Operands the opcode does not take stay 0 and are never written, because append() and
    // wordsOf() both go by operandCount.
    int32_t operand1 = 0;
    int32_t operand2 = 0;
};
// Negative, so it cannot equal a real opcode, which run from 0 up to opcodeCount.
constexpr int32_t kLabel = -100;

using Words = std::vector<int32_t>;

// Variables: 0..2 integers, 3 the constant 7, 4 clock 7, 5 a static.
class Optimiser : public EngineTablesTest {
protected:
    // Registration order fixes the indices the rewrites rely on; for example, PUSH 3, LOAD folding
    // to PUSH 7 needs the constant at index 3.
    void SetUp() override
    {
        EngineTablesTest::SetUp();
        for (const char* name : {"a", "b", "c"}) {
            table->addRegular(VariableInfo::integers().add(name, 0, 10, 0));
        }
        table->addConstant(7);
        table->addClock(7);
        table->addStatic("s", 0, 10);
    }

    // Builds the steps into a new program, instruction k at positions
    // (k, k + 100); answers the code words.
    Words build(const std::vector<Step>& steps, bool optimise)
    {
        // The switch is static, so it stays as set for the appends a test makes after build(), as
        // in the truncate and reserve tests.
        Program::setOptimiserEnabled(optimise);
        // A fresh program per build, so no rewrite window or stack estimate carries over from the
        // previous case.
        program.reset(new Program(table));
        int32_t k = 0;
        for (const Step& step : steps) {
            if (step.opcode == kLabel) {
                program->label();
            } else {
                program->append(k, k + 100, step.opcode, step.operand1, step.operand2);
            }
            // Labels use up a k as well, so positions count steps, not instructions.
            ++k;
        }
        Words words;
        // Reads back every word, operands included, so a changed operand shows up as well as a
        // dropped instruction.
        for (int32_t address = 0; address < program->size(); ++address) {
            words.push_back(program->word(address));
        }
        return words;
    }

    // Lays the steps out as an unrewritten program does: each opcode followed by as many operands
    // as operandCount gives, so {ARRAY, 4, 2} yields three words and {PLUS} one.
    static Words wordsOf(const std::vector<Step>& steps)
    {
        Words words;
        for (const Step& step : steps) {
            if (step.opcode == kLabel) {
                continue;
            }
            words.push_back(step.opcode);
            int32_t operands = Program::operandCount(step.opcode);
            if (operands >= 1) words.push_back(step.operand1);
            if (operands == 2) words.push_back(step.operand2);
        }
        return words;
    }

    base::Ref<VariableTable> table{new VariableTable};
    // Holds the program of the last build(), which later tests inspect and append to directly.
    base::Ref<Program> program;
};

// One case: the steps to build and the words expected with the optimiser on.
struct Rewrite {
    const char* name;
    std::vector<Step> input;
    Words expected;
};

// Each input is built into an empty program. The expectations show that folding wraps like 32-bit
// arithmetic (INT_MAX + 1 gives INT_MIN, 65536 * 65536 gives 0). Operators that can fail, such as
// div, mod and the shifts, are left alone. A constant ARRAY index i with operands (4, 2) becomes
// PUSH i*2, PLUS only while 0 <= i < 4.
const Rewrite rewrites[] = {
    // Constant folding of the operators that cannot fail.
    {"plus folds", {{P::PUSH, 2}, {P::PUSH, 3}, {P::PLUS}}, {P::PUSH, 5}},
    {"plus folds wrapping", {{P::PUSH, INT_MAX}, {P::PUSH, 1}, {P::PLUS}}, {P::PUSH, INT_MIN}},
    {"mult folds wrapping", {{P::PUSH, 65536}, {P::PUSH, 65536}, {P::MULT}}, {P::PUSH, 0}},
    {"band folds", {{P::PUSH, 12}, {P::PUSH, 10}, {P::BAND}}, {P::PUSH, 8}},
    {"bor folds", {{P::PUSH, 12}, {P::PUSH, 10}, {P::BOR}}, {P::PUSH, 14}},
    {"bxor folds", {{P::PUSH, 12}, {P::PUSH, 10}, {P::BXOR}}, {P::PUSH, 6}},
    {"and folds to 1", {{P::PUSH, 2}, {P::PUSH, 3}, {P::AND}}, {P::PUSH, 1}},
    {"and folds to 0", {{P::PUSH, 2}, {P::PUSH, 0}, {P::AND}}, {P::PUSH, 0}},
    {"lt folds", {{P::PUSH, -3}, {P::PUSH, 5}, {P::LT}}, {P::PUSH, 1}},
    {"le folds", {{P::PUSH, 5}, {P::PUSH, 5}, {P::LE}}, {P::PUSH, 1}},
    {"eq folds", {{P::PUSH, 5}, {P::PUSH, 4}, {P::EQ}}, {P::PUSH, 0}},
    {"min folds", {{P::PUSH, 5}, {P::PUSH, -4}, {P::MIN}}, {P::PUSH, -4}},
    {"max folds", {{P::PUSH, 5}, {P::PUSH, -4}, {P::MAX}}, {P::PUSH, 5}},
    {"folding cascades",
     {{P::PUSH, 2}, {P::PUSH, 3}, {P::PLUS}, {P::PUSH, 4}, {P::MULT}},
     {P::PUSH, 20}},
    {"div stays", {{P::PUSH, 2}, {P::PUSH, 3}, {P::DIV}}, {P::PUSH, 2, P::PUSH, 3, P::DIV}},
    {"div by zero stays", {{P::PUSH, 2}, {P::PUSH, 0}, {P::DIV}}, {P::PUSH, 2, P::PUSH, 0, P::DIV}},
    {"mod stays", {{P::PUSH, 7}, {P::PUSH, 2}, {P::MOD}}, {P::PUSH, 7, P::PUSH, 2, P::MOD}},
    {"blsh stays", {{P::PUSH, 1}, {P::PUSH, -1}, {P::BLSH}}, {P::PUSH, 1, P::PUSH, -1, P::BLSH}},
    {"brsh stays", {{P::PUSH, 8}, {P::PUSH, 1}, {P::BRSH}}, {P::PUSH, 8, P::PUSH, 1, P::BRSH}},
    {"no fold across a label",
     {{P::PUSH, 2}, {kLabel}, {P::PUSH, 1}, {P::PLUS}},
     {P::PUSH, 2, P::PUSH, 1, P::PLUS}},
    {"no fold across a halt",
     {{P::PUSH, 2}, {P::HALT}, {P::PUSH, 1}, {P::PLUS}},
     {P::PUSH, 2, P::HALT, P::PUSH, 1, P::PLUS}},
    // Swaps of immediates.
    {"lid lid swap", {{P::LID, 1}, {P::LID, 2}, {P::SWAP}}, {P::LID, 2, P::LID, 1}},
    {"push lid swap", {{P::PUSH, 9}, {P::LID, 2}, {P::SWAP}}, {P::LID, 2, P::PUSH, 9}},
    {"swap then fold", {{P::PUSH, 1}, {P::PUSH, 2}, {P::SWAP}, {P::LT}}, {P::PUSH, 0}},
    {"swap of a load stays",
     {{P::PUSH, 1}, {P::LOAD}, {P::LOAD}, {P::SWAP}},
     {P::LID, 1, P::LOAD, P::SWAP}},
    // Double negations after truth values.
    {"lt not not", {{P::LT}, {P::NOT}, {P::NOT}}, {P::LT}},
    {"and not not", {{P::AND}, {P::NOT}, {P::NOT}}, {P::AND}},
    {"not not not", {{P::NOT}, {P::NOT}, {P::NOT}}, {P::NOT}},
    {"load not not stays", {{P::LOAD}, {P::NOT}, {P::NOT}}, {P::LOAD, P::NOT, P::NOT}},
    {"plus not not stays", {{P::PLUS}, {P::NOT}, {P::NOT}}, {P::PLUS, P::NOT, P::NOT}},
    // Pairs.
    {"load store", {{P::LOAD}, {P::STORE}}, {P::ASSIGNN, 1}},
    {"loadN storeN", {{P::LOADN, 3}, {P::STOREN, 3}}, {P::ASSIGNN, 3}},
    {"loadN storeN of other counts", {{P::LOADN, 3}, {P::STOREN, 2}}, {P::LOADN, 3, P::STOREN, 2}},
    {"push load", {{P::PUSH, 1}, {P::LOAD}}, {P::LID, 1}},
    {"push load of a constant", {{P::PUSH, 3}, {P::LOAD}}, {P::PUSH, 7}},
    {"push load of a clock", {{P::PUSH, 4}, {P::LOAD}}, {P::PUSH, 7}},
    {"push load of a static", {{P::PUSH, 5}, {P::LOAD}}, {P::LID, 5}},
    {"push uminus", {{P::PUSH, 6}, {P::UMINUS}}, {P::PUSH, -6}},
    {"push uminus of min", {{P::PUSH, INT_MIN}, {P::UMINUS}}, {P::PUSH, INT_MIN}},
    {"push not of 0", {{P::PUSH, 0}, {P::NOT}}, {P::PUSH, 1}},
    {"push not of -5", {{P::PUSH, -5}, {P::NOT}}, {P::PUSH, 0}},
    {"push 0 plus", {{P::LID, 1}, {P::PUSH, 0}, {P::PLUS}}, {P::LID, 1}},
    {"push 1 mult", {{P::LID, 1}, {P::PUSH, 1}, {P::MULT}}, {P::LID, 1}},
    {"push 2 mult stays", {{P::LID, 1}, {P::PUSH, 2}, {P::MULT}}, {P::LID, 1, P::PUSH, 2, P::MULT}},
    {"push 1 plus stays", {{P::LID, 1}, {P::PUSH, 1}, {P::PLUS}}, {P::LID, 1, P::PUSH, 1, P::PLUS}},
    {"constant index", {{P::PUSH, 3}, {P::ARRAY, 4, 2}}, {P::PUSH, 6, P::PLUS}},
    {"constant index onto a constant base",
     {{P::PUSH, 10}, {P::PUSH, 3}, {P::ARRAY, 4, 2}},
     {P::PUSH, 16}},
    {"constant index 0 disappears", {{P::LID, 1}, {P::PUSH, 0}, {P::ARRAY, 4, 2}}, {P::LID, 1}},
    {"index at the size stays", {{P::PUSH, 4}, {P::ARRAY, 4, 2}}, {P::PUSH, 4, P::ARRAY, 4, 2}},
    {"index -1 stays", {{P::PUSH, -1}, {P::ARRAY, 4, 2}}, {P::PUSH, -1, P::ARRAY, 4, 2}},
    {"push copy", {{P::PUSH, 7}, {P::COPY}}, {P::PUSH, 7, P::PUSH, 7}},
    {"push copy plus", {{P::PUSH, 7}, {P::COPY}, {P::PLUS}}, {P::PUSH, 14}},
    // Single instructions.
    {"lid of a constant", {{P::LID, 3}}, {P::PUSH, 7}},
    {"lid of a clock", {{P::LID, 4}}, {P::PUSH, 7}},
    {"lid of an integer stays", {{P::LID, 0}}, {P::LID, 0}},
    {"loadN 1", {{P::LOADN, 1}}, {P::LOAD}},
    {"storeN 1", {{P::STOREN, 1}}, {P::STORE}},
    {"push loadN 1", {{P::PUSH, 2}, {P::LOADN, 1}}, {P::LID, 2}},
    {"push loadN 1 of a constant", {{P::PUSH, 3}, {P::LOADN, 1}}, {P::PUSH, 7}},
    {"loadN 1 storeN 1", {{P::LOADN, 1}, {P::STOREN, 1}}, {P::ASSIGNN, 1}},
    {"loadN 2 stays", {{P::LOADN, 2}}, {P::LOADN, 2}},
    // A guard and an update as the compiler writes them: a[1] < 3, a[i] := 2.
    {"guard",
     {{P::PUSH, 0}, {P::PUSH, 1}, {P::ARRAY, 3, 1}, {P::LOAD}, {P::PUSH, 3}, {P::LT}},
     {P::LID, 1, P::PUSH, 3, P::LT}},
    {"update",
     {{P::PUSH, 0}, {P::LID, 2}, {P::ARRAY, 3, 1}, {P::PUSH, 2}, {P::STORE}, {P::POP}},
     {P::PUSH, 0, P::LID, 2, P::ARRAY, 3, 1, P::PUSH, 2, P::STORE, P::POP}},
};

TEST_F(Optimiser, RewritesTheLastInstructions)
{
    for (const Rewrite& r : rewrites) {
        // All cases run in one test, so a failing one names itself through the streamed r.name.
        EXPECT_EQ(build(r.input, true), r.expected) << r.name;
    }
}

TEST_F(Optimiser, DisabledKeepsExactlyWhatWasAppended)
{
    for (const Rewrite& r : rewrites) {
        // With the switch off every appended word must come back unchanged, which also checks
        // plain appending for the whole table.
        EXPECT_EQ(build(r.input, false), wordsOf(r.input)) << r.name;
    }
}

// The rewritten code computes what the original computes.
TEST_F(Optimiser, RewrittenCodeComputesTheSameValues)
{
    // Each program leaves one value on the stack and mixes several rewrites. The second reads
    // integer 2 (set to 9 below) through ARRAY with index 2 and size 3. The last goes through the
    // loadN/storeN-to-assignN rewrite before reading integer 1 back.
    const std::vector<std::vector<Step>> programs = {
        {{P::PUSH, 2}, {P::PUSH, 3}, {P::PLUS}, {P::PUSH, 4}, {P::MULT}, {P::PUSH, -30}, {P::MAX}},
        {{P::PUSH, 0},
         {P::PUSH, 2},
         {P::ARRAY, 3, 1},
         {P::LOAD},
         {P::PUSH, 1},
         {P::MULT},
         {P::PUSH, 0},
         {P::PLUS}},
        {{P::PUSH, 9}, {P::LID, 2}, {P::SWAP}, {P::LT}, {P::NOT}, {P::NOT}},
        {{P::PUSH, 3}, {P::LOAD}, {P::PUSH, 4}, {P::LOADN, 1}, {P::PLUS}, {P::UMINUS}},
        {{P::PUSH, 5}, {P::COPY}, {P::MULT}, {P::PUSH, 0}, {P::NOT}, {P::PLUS}},
        {{P::PUSH, 1}, {P::PUSH, 0}, {P::LOADN, 1}, {P::STOREN, 1}, {P::LID, 1}},
    };
    FakePublicState state;
    state.integers[0] = 4;
    state.integers[2] = 9;
    for (std::size_t k = 0; k < programs.size(); ++k) {
        std::vector<Step> code = programs[k];
        // Added so execute() stops after the last step.
        code.push_back({P::HALT});
        // Indexed by the bool: values[0] comes from the plain build, values[1] from the optimised
        // one.
        int32_t values[2];
        for (bool optimise : {false, true}) {
            // Each run gets its own copy, so stores made in the first run cannot change what the
            // second reads.
            FakePublicState copy = state;
            build(code, optimise);
            // execute() answers the index of the stack top in stackBuffer(); the value there is
            // the program's result.
            int32_t top = program->execute(&copy, 0);
            values[optimise] = program->stackBuffer()[top];
        }
        EXPECT_EQ(values[0], values[1]) << "program " << k;
    }
}

// A rewrite gives every word it emits the position pair of the first instruction it consumes.
TEST_F(Optimiser, RewrittenInstructionsKeepThePositionsOfTheFirstTheyReplace)
{
    // PUSH 2 is step 0 with (0, 100), and the folded PUSH 5 keeps that pair on both its words.
    build({{P::PUSH, 2}, {P::PUSH, 3}, {P::PLUS}}, true);
    EXPECT_EQ(program->position(0), std::make_pair(0, 100));
    EXPECT_EQ(program->position(1), std::make_pair(0, 100));

    // LOAD (step 1) and STORE merge into ASSIGNN 1 at address 2, taking the load's (1, 101), not
    // the store's (2, 102).
    build({{P::LID, 1}, {P::LOAD}, {P::STORE}}, true);
    ASSERT_EQ(program->word(2), P::ASSIGNN);
    EXPECT_EQ(program->position(2), std::make_pair(1, 101));

    // PUSH 3 (step 1) and ARRAY become PUSH 6, PLUS at addresses 2 to 4, and all three words take
    // the push's pair.
    build({{P::LID, 1}, {P::PUSH, 3}, {P::ARRAY, 4, 2}}, true);
    ASSERT_EQ(program->size(), 5);
    EXPECT_EQ(program->position(2), std::make_pair(1, 101));  // the push of the offset
    EXPECT_EQ(program->position(4), std::make_pair(1, 101));  // the plus

    // PUSH 1 stays, and LID 3 (step 1) alone becomes PUSH 7 at address 2, so the pair is its own.
    build({{P::PUSH, 1}, {P::LID, 3}}, true);
    EXPECT_EQ(program->position(2), std::make_pair(1, 101));
}

TEST_F(Optimiser, TruncateDropsWindowEntriesAtAndAboveTheCut)
{
    // Leaves PUSH 2, PUSH 3 as four words, both pushes still open to folding.
    build({{P::PUSH, 2}, {P::PUSH, 3}}, true);
    // Cuts at address 2, dropping PUSH 3. Were its window entry kept, the next plus could pair
    // with a push that is no longer in the code.
    program->truncate(2);
    program->append(5, 6, P::PUSH, 4);
    program->append(5, 6, P::PLUS);
    // PUSH 2 and PUSH 4 fold to PUSH 6, so the program is back to two words.
    EXPECT_EQ(program->size(), 2);
    EXPECT_EQ(program->word(1), 6);

    // A cut below the whole window leaves nothing to merge with.
    build({{P::PUSH, 2}, {P::PUSH, 3}}, true);
    // With everything cut, PLUS has nothing before it and is appended unchanged.
    program->truncate(0);
    program->append(5, 6, P::PLUS);
    EXPECT_EQ(program->size(), 1);
}

TEST_F(Optimiser, ReservedWordsAreNotMerged)
{
    build({{P::PUSH, 2}}, true);
    // Reserves two words at address 2 with position (7, 8); they read as NOP until patched.
    EXPECT_EQ(program->reserve(7, 8, 2), 2);
    program->append(1, 1, P::PUSH, 3);
    program->append(1, 1, P::PLUS);
    // Seven words: PUSH 2, two reserved words, PUSH 3, PLUS. The reserved words stand between the
    // pushes, so PUSH 2 and PUSH 3 never fold.
    EXPECT_EQ(program->size(), 7);
    EXPECT_EQ(program->word(2), P::NOP);
    EXPECT_EQ(program->position(3), std::make_pair(7, 8));
    // setWord patches the reserved words in place, here into JMP 6, and leaves their positions
    // alone.
    program->setWord(2, P::JMP);
    program->setWord(3, 6);
    EXPECT_EQ(program->word(3), 6);
    EXPECT_EQ(program->position(3), std::make_pair(7, 8));
}

}  // namespace
