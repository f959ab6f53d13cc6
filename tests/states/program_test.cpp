/*
 * Checks how a Program is built and listed. It covers one position pair per code word, each
 * opcode's operand count, Bug for opcodes outside the set, the stack estimate and the capacity
 * grown from it, and the addresses label() and reserve() answer. It also checks the listing format
 * of print() and operator<<. The last test starts a copy of this executable with the optimiser's
 * environment variable set, to see that the switch is read at start-up.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <unistd.h>

#include "fake_public_state.h"
#include "states/errors.h"
#include "states/program.h"
#include "states/variables.h"

namespace {

using P = Program;

// Each test starts from an empty program over an empty variable table. The optimiser switch is
// static, so tests whose words a rewrite could change set it themselves.
class ProgramBuilding : public EngineTablesTest {
protected:
    base::Ref<VariableTable> table{new VariableTable};
    base::Ref<Program> program{new Program(table)};
};

TEST_F(ProgramBuilding, AppendKeepsOnePositionPairPerWord)
{
    Program::setOptimiserEnabled(false);
    program->append(1, 2, P::PUSH, 5);
    program->append(3, 4, P::ARRAY, 6, 7);
    program->append(5, 6, P::HALT);
    // PUSH takes one operand and ARRAY two, giving 2 + 3 + 1 = 6 words, and every word carries the
    // pair of the instruction it belongs to.
    ASSERT_EQ(program->size(), 6);
    const int32_t words[] = {P::PUSH, 5, P::ARRAY, 6, 7, P::HALT};
    const std::pair<int32_t, int32_t> positions[] = {{1, 2}, {1, 2}, {3, 4},
                                                     {3, 4}, {3, 4}, {5, 6}};
    for (int32_t a = 0; a < 6; ++a) {
        EXPECT_EQ(program->word(a), words[a]) << a;
        EXPECT_EQ(program->position(a), positions[a]) << a;
    }
    // Operands an opcode does not take are not written.
    program->append(0, -1, P::PLUS, 9, 9);
    EXPECT_EQ(program->size(), 7);
}

TEST_F(ProgramBuilding, OperandCounts)
{
    // Walks every opcode. Only the listed ones take operands, and ARRAY alone takes two.
    for (int32_t opcode = 0; opcode < P::opcodeCount; ++opcode) {
        int32_t expected = 0;
        switch (opcode) {
        case P::PUSH:
        case P::LOADN:
        case P::LID:
        case P::STOREN:
        case P::ASSIGNN:
        case P::COMPAREN:
        case P::CEXPR:
        case P::JMP:
        case P::JMPZ: expected = 1; break;
        case P::ARRAY: expected = 2; break;
        }
        EXPECT_EQ(Program::operandCount(opcode), expected) << opcode;
    }
}

TEST_F(ProgramBuilding, OpcodesOutsideTheSetAreBugs)
{
    // Three values outside the opcode set. Each must make operandCount throw Bug with this
    // message, and append must throw before writing any word.
    for (int32_t opcode : {-1, 37, 1 << 30}) {
        try {
            Program::operandCount(opcode);
            ADD_FAILURE() << opcode;
        } catch (const Bug& e) {
            EXPECT_STREQ(e.what(), "Unsupported operation");
        }
        EXPECT_THROW(program->append(0, 0, opcode), Bug) << opcode;
        EXPECT_EQ(program->size(), 0) << opcode;
    }
    // print() checks the opcode of a patched word too: setWord puts 37 where the NOP was, and
    // listing it throws.
    program->append(0, 0, P::NOP);
    program->setWord(0, 37);
    std::ostringstream out;
    EXPECT_THROW(program->print(out, 0), Bug);
}

TEST_F(ProgramBuilding, StackEstimateCountsPushesAndNeverShrinks)
{
    Program::setOptimiserEnabled(false);
    // An empty program already estimates one slot and starts with a capacity of 1024.
    EXPECT_EQ(program->stackEstimate(), 1u);
    EXPECT_EQ(program->stackCapacity(), 1024u);
    struct Step {
        int32_t opcode;
        int32_t operand;
        uint32_t estimate;
    };
    // Expected estimate after each append: PUSH, LID and CALL add one each and LOADN 5 adds five.
    // LOADN of 0 or -3 and the other opcodes leave it at 9, so it never goes down.
    const Step steps[] = {
        {P::PUSH, 1, 2},   {P::LID, 0, 3},  {P::CALL, 0, 4}, {P::LOADN, 5, 9},  {P::LOADN, 0, 9},
        {P::LOADN, -3, 9}, {P::COPY, 0, 9}, {P::PLUS, 0, 9}, {P::STOREN, 4, 9}, {P::HALT, 0, 9},
    };
    for (const Step& step : steps) {
        program->append(0, 0, step.opcode, step.operand);
        EXPECT_EQ(program->stackEstimate(), step.estimate) << step.opcode;
    }
    // truncate() removes code but leaves the estimate at 9.
    program->truncate(0);
    EXPECT_EQ(program->stackEstimate(), 9u);

    // Folding does not give back what the folded pushes added.
    Program::setOptimiserEnabled(true);
    // The two pushes raise the estimate to 10 and then 11, and the fold to PUSH 5 gives nothing
    // back, so it stays 11 with two words.
    program->append(0, 0, P::PUSH, 2);
    program->append(0, 0, P::PUSH, 3);
    program->append(0, 0, P::PLUS);
    EXPECT_EQ(program->size(), 2);
    EXPECT_EQ(program->stackEstimate(), 11u);
}

TEST_F(ProgramBuilding, DeepStraightLineCodeRunsInAGrownBuffer)
{
    Program::setOptimiserEnabled(false);
    const int32_t n = 1500;
    for (int32_t k = 1; k <= n; ++k) {
        program->append(0, 0, P::PUSH, k);
    }
    // The estimate passed 1024 at the 1024th push: twice it then.
    EXPECT_EQ(program->stackEstimate(), uint32_t(n + 1));
    // 2050 is twice 1025, the estimate right after the 1024th push.
    EXPECT_EQ(program->stackCapacity(), 2050u);
    // The 1499 pluses reduce the 1500 values to one.
    for (int32_t k = 1; k < n; ++k) {
        program->append(0, 0, P::PLUS);
    }
    program->append(0, 0, P::HALT);
    int32_t top = program->execute(nullptr, 0);
    ASSERT_EQ(top, 1);
    // The result sits at index 1 and equals 1 + 2 + ... + 1500 = 1125750.
    EXPECT_EQ(program->stackBuffer()[1], n * (n + 1) / 2);
}

TEST_F(ProgramBuilding, LabelAndReserveAnswerTheNextAddress)
{
    Program::setOptimiserEnabled(false);
    // label() answers the current size, the address the next instruction will get: 0 when empty, 2
    // after the two-word JMP.
    EXPECT_EQ(program->label(), 0);
    program->append(0, 0, P::JMP, 0);
    EXPECT_EQ(program->label(), 2);
    // reserve() answers the first reserved address and grows the size by the count. Reserving 0
    // words just answers the size, 5.
    EXPECT_EQ(program->reserve(4, 5, 3), 2);
    EXPECT_EQ(program->size(), 5);
    EXPECT_EQ(program->reserve(4, 5, 0), 5);
}

TEST_F(ProgramBuilding, ListingLines)
{
    Program::setOptimiserEnabled(false);
    struct Case {
        const char* name;
        int32_t opcode, operand1, operand2;
        const char* line;  // the line of the instruction at address 0
    };
    // The tab count depends on the length of the word text from the address up to its trailing
    // space. Up to 7 characters get three tabs, 8 to 15 get two, and 16 or more get one. CALL is
    // listed with "call " even though it takes no operand.
    const Case cases[] = {
        {"7 characters: three tabs", P::PUSH, 5, 0, "0: 0 5 \t\t\tpush 5\n"},
        {"8 characters: two tabs", P::PUSH, 12, 0, "0: 0 12 \t\tpush 12\n"},
        {"no operand", P::PLUS, 0, 0, "0: 4 \t\t\tplus\n"},
        {"call prints no operand", P::CALL, 0, 0, "0: 34 \t\t\tcall \n"},
        {"array", P::ARRAY, 4, 2, "0: 30 4 2 \t\tarray 4 2\n"},
        {"15 characters: two tabs", P::PUSH, -12345678, 0, "0: 0 -12345678 \t\tpush -12345678\n"},
        {"16 characters: one tab", P::ARRAY, 1234567, 8, "0: 30 1234567 8 \tarray 1234567 8\n"},
        {"23 characters: one tab", P::ARRAY, -1234567890, 1234,
         "0: 30 -1234567890 1234 \tarray -1234567890 1234\n"},
        {"24 characters: one tab", P::ARRAY, -1234567890, 12345,
         "0: 30 -1234567890 12345 \tarray -1234567890 12345\n"},
        {"longer: one tab", P::ARRAY, INT32_MIN, INT32_MIN,
         "0: 30 -2147483648 -2147483648 \tarray -2147483648 -2147483648\n"},
    };
    for (const Case& c : cases) {
        program.reset(new Program(table));
        program->append(0, 0, c.opcode, c.operand1, c.operand2);
        std::ostringstream out;
        program->print(out, 0);
        EXPECT_EQ(out.str(), c.line) << c.name;
    }
}

TEST_F(ProgramBuilding, ListingOfAWholeProgram)
{
    Program::setOptimiserEnabled(false);
    const char* const texts[] = {
        "push ",  "load", "loadN ", "lid ",   "plus",    "mult",     "div",       "mod",
        "band",   "bor",  "bxor",   "blsh",   "brsh",    "and",      "lt",        "le",
        "eq",     "min",  "max",    "store",  "storeN ", "assignN ", "increment", "compareN ",
        "uminus", "not",  "copy",   "pop",    "swap",    "cexpr ",   "array ",    "jmp ",
        "jmpz ",  "halt", "call ",  "return", "nop",
    };
    std::string expected;
    for (int32_t opcode = 0; opcode < P::opcodeCount; ++opcode) {
        int32_t address = program->size();
        program->append(0, 0, opcode, 7, 8);
        std::string words = std::to_string(address) + ": " + std::to_string(opcode) + " ";
        std::string operands;
        if (opcode == P::ARRAY) {
            words += "7 8 ";
            operands = "7 8";
        } else if (Program::operandCount(opcode) == 1) {
            words += "7 ";
            operands = "7";
        }
        // For example, PUSH at address 0 gives "0: 0 7 " of 7 characters, so (23 - 7) / 8 + 1 = 3
        // tabs. ARRAY lands at address 37, after 30 opcodes and 7 operands, and gives "37: 30 7 8
        // " of 11 characters, so 2 tabs.
        expected += words + std::string((23 - words.size()) / 8 + 1, '\t') + texts[opcode] +
                    operands + "\n";
    }
    std::ostringstream out;
    // operator<< lists the whole program, one line per instruction.
    out << *program;
    EXPECT_EQ(out.str(), expected);
}

TEST_F(ProgramBuilding, ListingUsesTheStreamsIntegerFormat)
{
    program->append(0, 0, P::PUSH, 255);
    std::ostringstream out;
    // std::hex applies to the word and operand numbers alike: 255 prints as ff, and the address
    // and opcode 0 stay 0.
    out << std::hex;
    program->print(out, 0);
    EXPECT_EQ(out.str(), "0: 0 ff \t\tpush ff\n");
}

// The optimiser switch is read from the environment once, before main: a
// copy of this test program started with the variable set (to the empty
// string: only being set counts) must find the optimiser off.
TEST(OptimiserSwitch, IsReadFromTheEnvironmentAtStartUp)
{
    // Only the child started below has the variable set. It checks that the switch is off and that
    // PUSH 2, PUSH 3, PLUS keep all 5 words.
    if (std::getenv("KELVOR_DISABLE_OPTIMISER") != nullptr) {
        EXPECT_FALSE(Program::optimiserEnabled());
        base::Ref<VariableTable> table(new VariableTable);
        base::Ref<Program> program(new Program(table));
        program->append(0, 0, P::PUSH, 2);
        program->append(0, 0, P::PUSH, 3);
        program->append(0, 0, P::PLUS);
        EXPECT_EQ(program->size(), 5);
        return;
    }
    // In the parent, with the variable unset, the optimiser starts on.
    EXPECT_TRUE(Program::optimiserEnabled());
    char self[4096];
    // readlink writes no terminator, so one byte is kept free and the terminator is written below.
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    self[length] = '\0';
    // The quotes keep a path with spaces as one word. The filter makes the child run only this
    // test, so only the branch above, and its output is discarded.
    std::string command =
        std::string("KELVOR_DISABLE_OPTIMISER= '") + self +
        "' --gtest_filter=OptimiserSwitch.IsReadFromTheEnvironmentAtStartUp > /dev/null 2>&1";
    // A zero status means the child exited with 0, which Google Test does when every selected test
    // passes.
    EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
