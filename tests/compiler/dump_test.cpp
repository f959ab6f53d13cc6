// The compile-only dump of tiny models, byte for byte, with the optimiser on
// and off; every row was checked by hand against the model (addresses of the
// variables, the code of each guard, invariant, update and synchronisation,
// and the rows that point into the instruction listing). The dump is written
// through writeDump, which compileSystem also uses before it ends the
// process; that ending is checked in a child process.
#include <iostream>

#include "system_fixture.h"

using namespace system_test;

namespace {

// One process with two locations and one edge without synchronisation. No
// code is folded, so both optimiser settings give the same dump.
const char* const twoStates =
    "int[0,3] v;\nprocess P() { state A, B; init A; trans A -> B { }; }\nsystem P;\n";
// By the headers that follow: t(0) is clock 0 at index 0, and v sits at 1 with range 0 to 3 and
// initial value 0. The two locations sit at 2 and 3. The code is eight push-and-halt blocks of
// three words each, starting at 0, 3, ..., 21. The edge row 0:2:3:12:21:18 reads as process 0,
// from A (2) to B (3), guard at 12, synchronisation at 21 and update at 18. The synchronisation of
// an edge that has none is the block at 21, which pushes 0 (expression text 0); every other block
// pushes 1.
const char* const twoStatesDump = "layout\n"
                                  "#index:const:value\n"
                                  "#index:clock:nr:name\n"
                                  "#index:var:min:max:init:nr:name\n"
                                  "#index:meta:min:max:init:nr:name\n"
                                  "#index:cost\n"
                                  "#index:location:flags:name\n"
                                  "#index:static:min:max:name\n"
                                  "0:clock:0:t(0)\n"
                                  "1:var:0:3:0:0:v\n"
                                  "2:location::A\n"
                                  "3:location::B\n"
                                  "\n"
                                  "instructions\n"
                                  "#address: opcode\n"
                                  "0: 0 1 \t\t\tpush 1\n"
                                  "2: 33 \t\t\thalt\n"
                                  "3: 0 1 \t\t\tpush 1\n"
                                  "5: 33 \t\t\thalt\n"
                                  "6: 0 1 \t\t\tpush 1\n"
                                  "8: 33 \t\t\thalt\n"
                                  "9: 0 1 \t\t\tpush 1\n"
                                  "11: 33 \t\t\thalt\n"
                                  "12: 0 1 \t\tpush 1\n"
                                  "14: 33 \t\t\thalt\n"
                                  "15: 0 1 \t\tpush 1\n"
                                  "17: 33 \t\t\thalt\n"
                                  "18: 0 1 \t\tpush 1\n"
                                  "20: 33 \t\t\thalt\n"
                                  "21: 0 0 \t\tpush 0\n"
                                  "23: 33 \t\t\thalt\n"
                                  "\n"
                                  "processes\n"
                                  "#index:initial:name\n"
                                  "0:2:P\n"
                                  "\n"
                                  "locations\n"
                                  "#index:process:invariant\n"
                                  "2:0:3\n"
                                  "3:0:9\n"
                                  "\n"
                                  "edges\n"
                                  "#process:source:target:guard:sync:update\n"
                                  "0:2:3:12:21:18\n"
                                  "\n"
                                  "expressions\n"
                                  "#address:reads:writes:text\n"
                                  "0:::1\n"
                                  "3:::1\n"
                                  "6:::1\n"
                                  "9:::1\n"
                                  "12:::1\n"
                                  "15:::1\n"
                                  "18:::1\n"
                                  "21:::0\n";

// A function, a clock invariant, a guard mixing integers and clocks, a
// synchronisation and an update calling the function, in an instance of a
// template with a constant parameter.
const char* const withFunction =
    "clock x;\nint[0,3] v;\nchan c;\nint f(int a) { return a + 1; }\n"
    "process P(const int[0,1] k) { state A { x <= 2 }; init A;\n"
    "trans A -> A { guard v < k + 1 && x > 1; sync c!; assign v = f(v), x = 0; }; }\n"
    "Q = P(1);\nsystem Q;\n";
// Both optimiser settings share this layout. The guard v < k + 1 && x > 1 reads exactly 1, 2 and
// 7, so 1 is the clock x, 2 is v, and 7 is the constant 1 bound to k. The code at address 0 is the
// body of f: it loads 5 and 6 and stores into 5. So 5 is the return variable of f, 6 is its
// parameter a, and 4 holds 0, the body's start address. Location A sits at 8.
const std::string withFunctionLayout = "layout\n"
                                       "#index:const:value\n"
                                       "#index:clock:nr:name\n"
                                       "#index:var:min:max:init:nr:name\n"
                                       "#index:meta:min:max:init:nr:name\n"
                                       "#index:cost\n"
                                       "#index:location:flags:name\n"
                                       "#index:static:min:max:name\n"
                                       "0:clock:0:t(0)\n"
                                       "1:clock:1:x\n"
                                       "2:var:0:3:0:0:v\n"
                                       "3:const:1\n"
                                       "4:const:0\n"
                                       "5:static:-2147483648:2147483647:return\n"
                                       "6:static:-32767:32767:a\n"
                                       "7:const:1\n"
                                       "8:location::A\n"
                                       "9:static:-32767:32767:return return value\n"
                                       "\n";

// Reads variables with lid, where the plain code uses push and loadN 1. The body of f is therefore
// two words shorter, and later addresses move, for example the invariant to 18 instead of 22. k +
// 1 is folded to push 2. The guard keeps short-circuit order: lid 2, push 2, lt computes v < 2. If
// that is 0, copy and jmpz 44 leave the 0 and jump to the halt at 44. Otherwise x > 1, as 0-1<-1
// (push 0, push 1, push -1, cexpr 1), is combined with and.
const std::string withFunctionOptimised = withFunctionLayout +
                                          "instructions\n"
                                          "#address: opcode\n"
                                          "0: 3 5 \t\t\tlid 5\n"
                                          "2: 3 6 \t\t\tlid 6\n"
                                          "4: 0 1 \t\t\tpush 1\n"
                                          "6: 4 \t\t\tplus\n"
                                          "7: 19 \t\t\tstore\n"
                                          "8: 35 \t\t\treturn\n"
                                          "9: 0 1 \t\t\tpush 1\n"
                                          "11: 33 \t\t\thalt\n"
                                          "12: 0 0 \t\tpush 0\n"
                                          "14: 33 \t\t\thalt\n"
                                          "15: 0 2 \t\tpush 2\n"
                                          "17: 33 \t\t\thalt\n"
                                          "18: 0 1 \t\tpush 1\n"
                                          "20: 0 0 \t\tpush 0\n"
                                          "22: 0 2 \t\tpush 2\n"
                                          "24: 29 0 \t\tcexpr 0\n"
                                          "26: 33 \t\t\thalt\n"
                                          "27: 3 2 \t\tlid 2\n"
                                          "29: 0 2 \t\tpush 2\n"
                                          "31: 14 \t\t\tlt\n"
                                          "32: 26 \t\t\tcopy\n"
                                          "33: 32 44 \t\tjmpz 44\n"
                                          "35: 0 0 \t\tpush 0\n"
                                          "37: 0 1 \t\tpush 1\n"
                                          "39: 0 -1 \t\tpush -1\n"
                                          "41: 29 1 \t\tcexpr 1\n"
                                          "43: 13 \t\t\tand\n"
                                          "44: 33 \t\t\thalt\n"
                                          "45: 0 1 \t\tpush 1\n"
                                          "47: 33 \t\t\thalt\n"
                                          "48: 0 0 \t\tpush 0\n"
                                          "50: 33 \t\t\thalt\n"
                                          "51: 0 1 \t\tpush 1\n"
                                          "53: 33 \t\t\thalt\n"
                                          "54: 0 2 \t\tpush 2\n"
                                          "56: 0 4 \t\tpush 4\n"
                                          "58: 0 5 \t\tpush 5\n"
                                          "60: 0 9 \t\tpush 9\n"
                                          "62: 19 \t\t\tstore\n"
                                          "63: 27 \t\t\tpop\n"
                                          "64: 26 \t\t\tcopy\n"
                                          "65: 0 2 \t\tpush 2\n"
                                          "67: 4 \t\t\tplus\n"
                                          "68: 0 2 \t\tpush 2\n"
                                          "70: 21 1 \t\tassignN 1\n"
                                          "72: 27 \t\t\tpop\n"
                                          "73: 34 \t\t\tcall \n"
                                          "74: 3 9 \t\tlid 9\n"
                                          "76: 19 \t\t\tstore\n"
                                          "77: 27 \t\t\tpop\n"
                                          "78: 0 1 \t\tpush 1\n"
                                          "80: 0 0 \t\tpush 0\n"
                                          "82: 19 \t\t\tstore\n"
                                          "83: 33 \t\t\thalt\n"
                                          "84: 0 1 \t\tpush 1\n"
                                          "86: 33 \t\t\thalt\n"
                                          "\n"
                                          "processes\n"
                                          "#index:initial:name\n"
                                          "0:8:Q\n"
                                          "\n"
                                          "locations\n"
                                          "#index:process:invariant\n"
                                          "8:0:18\n"
                                          "\n"
                                          "edges\n"
                                          "#process:source:target:guard:sync:update\n"
                                          "0:8:8:27:84:54\n"
                                          "\n"
                                          "expressions\n"
                                          "#address:reads:writes:text\n"
                                          "9:1::x\n"
                                          "15:::2\n"
                                          "18:1::x <= 2\n"
                                          "27:1,2,7::v < k + 1 && x > 1\n"
                                          "45:1::x\n"
                                          "51:::1\n"
                                          "54::1,2:v = f(v), x = 0\n"
                                          "84:::c!\n";

// Nothing is folded here. Every read is a push of the address followed by loadN 1, so k + 1 is
// computed at run time from address 7 plus 1. The bound -1 is built as push 1 and uminus, and c!
// loads address 3, whose constant 1 the optimised code pushes directly. Only the pointers in the
// rows change: the invariant of A is at 22, and the guard, synchronisation and update are at 33,
// 104 and 72. The expression texts and the read and write sets stay the same.
const std::string withFunctionPlain = withFunctionLayout +
                                      "instructions\n"
                                      "#address: opcode\n"
                                      "0: 3 5 \t\t\tlid 5\n"
                                      "2: 0 6 \t\t\tpush 6\n"
                                      "4: 2 1 \t\t\tloadN 1\n"
                                      "6: 0 1 \t\t\tpush 1\n"
                                      "8: 4 \t\t\tplus\n"
                                      "9: 19 \t\t\tstore\n"
                                      "10: 35 \t\t\treturn\n"
                                      "11: 0 1 \t\tpush 1\n"
                                      "13: 2 1 \t\tloadN 1\n"
                                      "15: 33 \t\t\thalt\n"
                                      "16: 0 0 \t\tpush 0\n"
                                      "18: 33 \t\t\thalt\n"
                                      "19: 0 2 \t\tpush 2\n"
                                      "21: 33 \t\t\thalt\n"
                                      "22: 0 1 \t\tpush 1\n"
                                      "24: 2 1 \t\tloadN 1\n"
                                      "26: 0 0 \t\tpush 0\n"
                                      "28: 0 2 \t\tpush 2\n"
                                      "30: 29 0 \t\tcexpr 0\n"
                                      "32: 33 \t\t\thalt\n"
                                      "33: 0 2 \t\tpush 2\n"
                                      "35: 2 1 \t\tloadN 1\n"
                                      "37: 0 7 \t\tpush 7\n"
                                      "39: 2 1 \t\tloadN 1\n"
                                      "41: 0 1 \t\tpush 1\n"
                                      "43: 4 \t\t\tplus\n"
                                      "44: 14 \t\t\tlt\n"
                                      "45: 26 \t\t\tcopy\n"
                                      "46: 32 60 \t\tjmpz 60\n"
                                      "48: 0 0 \t\tpush 0\n"
                                      "50: 0 1 \t\tpush 1\n"
                                      "52: 2 1 \t\tloadN 1\n"
                                      "54: 0 1 \t\tpush 1\n"
                                      "56: 24 \t\t\tuminus\n"
                                      "57: 29 1 \t\tcexpr 1\n"
                                      "59: 13 \t\t\tand\n"
                                      "60: 33 \t\t\thalt\n"
                                      "61: 0 1 \t\tpush 1\n"
                                      "63: 2 1 \t\tloadN 1\n"
                                      "65: 33 \t\t\thalt\n"
                                      "66: 0 0 \t\tpush 0\n"
                                      "68: 33 \t\t\thalt\n"
                                      "69: 0 1 \t\tpush 1\n"
                                      "71: 33 \t\t\thalt\n"
                                      "72: 0 2 \t\tpush 2\n"
                                      "74: 0 4 \t\tpush 4\n"
                                      "76: 0 5 \t\tpush 5\n"
                                      "78: 0 9 \t\tpush 9\n"
                                      "80: 19 \t\t\tstore\n"
                                      "81: 27 \t\t\tpop\n"
                                      "82: 26 \t\t\tcopy\n"
                                      "83: 0 2 \t\tpush 2\n"
                                      "85: 4 \t\t\tplus\n"
                                      "86: 0 2 \t\tpush 2\n"
                                      "88: 21 1 \t\tassignN 1\n"
                                      "90: 27 \t\t\tpop\n"
                                      "91: 34 \t\t\tcall \n"
                                      "92: 0 9 \t\tpush 9\n"
                                      "94: 2 1 \t\tloadN 1\n"
                                      "96: 19 \t\t\tstore\n"
                                      "97: 27 \t\t\tpop\n"
                                      "98: 0 1 \t\tpush 1\n"
                                      "100: 0 0 \t\tpush 0\n"
                                      "102: 19 \t\tstore\n"
                                      "103: 33 \t\thalt\n"
                                      "104: 0 3 \t\tpush 3\n"
                                      "106: 2 1 \t\tloadN 1\n"
                                      "108: 33 \t\thalt\n"
                                      "\n"
                                      "processes\n"
                                      "#index:initial:name\n"
                                      "0:8:Q\n"
                                      "\n"
                                      "locations\n"
                                      "#index:process:invariant\n"
                                      "8:0:22\n"
                                      "\n"
                                      "edges\n"
                                      "#process:source:target:guard:sync:update\n"
                                      "0:8:8:33:104:72\n"
                                      "\n"
                                      "expressions\n"
                                      "#address:reads:writes:text\n"
                                      "11:1::x\n"
                                      "19:::2\n"
                                      "22:1::x <= 2\n"
                                      "33:1,2,7::v < k + 1 && x > 1\n"
                                      "61:1::x\n"
                                      "69:::1\n"
                                      "72::1,2:v = f(v), x = 0\n"
                                      "104:::c!\n";

// A process set: one process, location and parameter constant per value.
const char* const processSet = "process P(const int[0,1] k) { state A; init A; }\nsystem P;\n";
// A constant parameter with range 0 to 1 gives two instances, P(0) and P(1). Each has its own
// parameter constant (0 at 1, 1 at 3) and its own location A (at 2 and at 4), and each processes
// row names its instance's initial location. Neither instance has an edge, so the edges section
// holds only its header. The two invariant rows point at the blocks at 3 and 9 among the four push
// 1 and halt blocks.
const char* const processSetDump = "layout\n"
                                   "#index:const:value\n"
                                   "#index:clock:nr:name\n"
                                   "#index:var:min:max:init:nr:name\n"
                                   "#index:meta:min:max:init:nr:name\n"
                                   "#index:cost\n"
                                   "#index:location:flags:name\n"
                                   "#index:static:min:max:name\n"
                                   "0:clock:0:t(0)\n"
                                   "1:const:0\n"
                                   "2:location::A\n"
                                   "3:const:1\n"
                                   "4:location::A\n"
                                   "\n"
                                   "instructions\n"
                                   "#address: opcode\n"
                                   "0: 0 1 \t\t\tpush 1\n"
                                   "2: 33 \t\t\thalt\n"
                                   "3: 0 1 \t\t\tpush 1\n"
                                   "5: 33 \t\t\thalt\n"
                                   "6: 0 1 \t\t\tpush 1\n"
                                   "8: 33 \t\t\thalt\n"
                                   "9: 0 1 \t\t\tpush 1\n"
                                   "11: 33 \t\t\thalt\n"
                                   "\n"
                                   "processes\n"
                                   "#index:initial:name\n"
                                   "0:2:P(0)\n"
                                   "1:4:P(1)\n"
                                   "\n"
                                   "locations\n"
                                   "#index:process:invariant\n"
                                   "2:0:3\n"
                                   "4:1:9\n"
                                   "\n"
                                   "edges\n"
                                   "#process:source:target:guard:sync:update\n"
                                   "\n"
                                   "expressions\n"
                                   "#address:reads:writes:text\n"
                                   "0:::1\n"
                                   "3:::1\n"
                                   "6:::1\n"
                                   "9:::1\n";

// Builds a fresh model for each call, so one case's program and layout do not leak into the next.
std::string dumpOf(const char* model, bool optimise)
{
    Modes modes(true, optimise);
    CompiledModel m(model);
    m.compile();
    // The returned text is the whole dump: the layout, instructions, processes, locations, edges
    // and expressions sections, compared byte for byte, tabs and trailing blank line included.
    return m.dump();
}

}  // namespace

// The two twoStates cases expect one and the same dump, so any change the optimiser makes to that
// model fails one of them. The withFunction pair is where the two settings are meant to differ.
TEST(Dump, ByteForByte)
{
    struct Case {
        const char* name;
        const char* model;
        bool optimise;
        // A std::string, so both the const char* dumps and the withFunction texts built by
        // concatenating onto the shared layout fit the one field.
        std::string dump;
    };
    const Case cases[] = {
        {"two states, optimised", twoStates, true, twoStatesDump},
        {"two states, plain", twoStates, false, twoStatesDump},
        {"function, optimised", withFunction, true, withFunctionOptimised},
        {"function, plain", withFunction, false, withFunctionPlain},
        {"process set", processSet, true, processSetDump},
    };
    for (const Case& c : cases) {
        // The case name is streamed on failure so that a mismatch says which model and setting
        // broke.
        EXPECT_EQ(dumpOf(c.model, c.optimise), c.dump) << c.name;
    }
}

// Outside compile-only mode no rows are collected, and constant guards,
// invariants and synchronisations need no code: only the edge's update (the
// constant 1) has code, push 1 and halt.
TEST(Dump, NoRowsOutsideCompileOnlyMode)
{
    // The optimiser is on but compile-only mode is off, the reverse of the dump cases.
    Modes modes(false, true);
    CompiledModel m(twoStates);
    m.compile();
    // The three row streams are static on Compiler, so they are read without an instance. They are
    // expected empty here because nothing collects them outside compile-only mode.
    EXPECT_EQ(Compiler::locationRows().str(), "");
    EXPECT_EQ(Compiler::edgeRows().str(), "");
    EXPECT_EQ(Compiler::expressionRows().str(), "");
    // 3 words: push 1 takes two (opcode and operand) and halt one. The same model takes 24 words
    // in compile-only mode, where every guard, invariant and synchronisation gets its own block.
    EXPECT_EQ(m.compiler->getProgram()->size(), 3);
}

// compileSystem in compile-only mode writes the dump to standard output and
// ends the process with status 0. The child's standard output is sent to its
// standard error, which the death test matches.
TEST(DumpDeathTest, CompileOnlyEndsTheProcess)
{
    // The threadsafe style makes the child re-run the test binary for this test alone instead of
    // forking the running process, so the child builds its own model and tables.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // Inside the child, std::cout is pointed at the buffer of std::cerr because EXPECT_EXIT
    // matches its pattern against the child's standard error. The expected text is the edges
    // section of twoStatesDump. std::exit(3) is reached only if compileSystem returns, and status
    // 3 then fails the ExitedWithCode(0) check.
    EXPECT_EXIT(
        {
            std::cout.rdbuf(std::cerr.rdbuf());
            Modes modes(true, true);
            CompiledModel m(twoStates);
            resetProcessWideTables();
            m.compiler->compileSystem();
            std::exit(3);
        },
        testing::ExitedWithCode(0),
        "edges\n#process:source:target:guard:sync:update\n0:2:3:12:21:18\n");
}
