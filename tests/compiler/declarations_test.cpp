// Declarations: full names, addresses, ranges and initial values of the
// registered variables, defaults, constants, channels, references, and the
// range errors at the declared type.
#include "system_fixture.h"

using namespace system_test;

namespace {

// "name lower upper initial" of every integer variable, in order.
std::string integerTable()
{
    // Reads VariableInfo::integers() by index, so the rows come out in registration order. A model
    // with no integer variables gives the empty string, which the last InitialValuesAndNames case
    // expects.
    std::string out;
    const VariableInfo& table = VariableInfo::integers();
    for (uint32_t i = 0; i < table.size(); ++i) {
        const VariableInfo::Entry& e = table[i];
        out += e.name + " " + std::to_string(e.lower) + " " + std::to_string(e.upper) + " " +
               std::to_string(e.initial) + "\n";
    }
    return out;
}

// Appended to every case's declarations so that each text is a whole system with one process and
// one location.
const char* const process = "\nprocess P() { state A; init A; }\nsystem P;\n";

}  // namespace

// Without an initialiser a variable starts at 0 if its range holds 0, and otherwise at its lower
// bound: b in [-3,5] gets 0, c in [-5,-1] gets -5 (not -1), and d in [2,2] gets 2. A plain int has
// the range -32767 to 32767. Arrays and records give one row per element, named by index and field
// in row-major order, so m[0][2] comes before m[1][0].
TEST(Declarations, InitialValuesAndNames)
{
    struct Case {
        const char* declarations;
        const char* integers;
    };
    // An array indexed by a range type is named by that range's values (w[1], w[2]), not from 0.
    // Constants, clocks and channels add no integer rows, so the last case expects the empty
    // table.
    const Case cases[] = {
        {"int[1,5] a; int[-3,5] b; int[-5,-1] c; int[2,2] d;",
         "a 1 5 1\nb -3 5 0\nc -5 -1 -5\nd 2 2 2\n"},
        {"int e = -7; int[0,9] f = 9;", "e -32767 32767 -7\nf 0 9 9\n"},
        {"bool g = true; bool h;", "g 0 1 1\nh 0 1 0\n"},
        {"int m[2][3] = {{1,2,3},{4,5,6}};",
         "m[0][0] -32767 32767 1\nm[0][1] -32767 32767 2\nm[0][2] -32767 32767 3\n"
         "m[1][0] -32767 32767 4\nm[1][1] -32767 32767 5\nm[1][2] -32767 32767 6\n"},
        {"struct { int[0,3] x; bool y; } r = {2, true};", "r.x 0 3 2\nr.y 0 1 1\n"},
        {"typedef int[1,2] I; int w[I];", "w[1] -32767 32767 0\nw[2] -32767 32767 0\n"},
        {"struct { int[4,6] p[2]; } s;", "s.p[0] 4 6 4\ns.p[1] 4 6 4\n"},
        {"const int N = 3; int[0,N] k = N; int v[N];",
         "k 0 3 3\nv[0] -32767 32767 0\nv[1] -32767 32767 0\nv[2] -32767 32767 0\n"},
        {"const int N = 5; const bool B = true; clock x; chan c;", ""},
    };
    for (const Case& c : cases) {
        CompiledModel m(std::string(c.declarations) + process);
        m.compile();
        EXPECT_EQ(integerTable(), c.integers) << c.declarations;
    }
}

// Each element and field gets its own id. The ids run consecutively in the same
// row-major-then-field order as the names. The ids are checked against m[0][0]'s id, so the test
// does not depend on where the block starts.
TEST(Declarations, ConsecutiveAddressesInDeclarationOrder)
{
    CompiledModel m(std::string("int m[2][3]; struct { int a; bool b; } r;") + process);
    m.compile();
    const char* const names[] = {"m[0][0]", "m[0][1]", "m[0][2]", "m[1][0]",
                                 "m[1][1]", "m[1][2]", "r.a",     "r.b"};
    uint32_t first = m.variable(names[0]).getId();
    for (uint32_t k = 0; k < 8; ++k) {
        EXPECT_EQ(m.variable(names[k]).getId(), first + k) << names[k];
    }
}

TEST(Declarations, ConstantsChannelsAndClocks)
{
    CompiledModel m(
        std::string("const int N = 5; chan a; urgent chan u[2]; broadcast chan b; clock x, y;") +
        process);
    m.compile();
    VariableTable& table = *m.compiler->getVariables();
    // t(0) is clock 0 at address 0; N; a; u[0], u[1]; b; x; y.
    auto* n = dynamic_cast<ConstantVariable*>(&table[1]);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->getValue(), 5);
    // Addresses 2 to 5 hold a, u[0], u[1] and b. Each holds its channel number, counted from 1, so
    // each value is its address minus 1.
    for (uint32_t address = 2; address <= 5; ++address) {
        auto* channel = dynamic_cast<ConstantVariable*>(&table[address]);
        ASSERT_NE(channel, nullptr) << address;
        EXPECT_EQ(channel->getValue(), static_cast<int32_t>(address) - 1) << address;
    }
    // ChannelInfo is indexed by channel number minus 1: u[0] is entry 1. The urgent flag is set on
    // both elements of u, and the broadcast flag on b.
    ASSERT_EQ(ChannelInfo::channels.size(), 4u);
    EXPECT_EQ(ChannelInfo::channels[1].name, "u[0]");
    EXPECT_TRUE(ChannelInfo::channels[1].urgent);
    EXPECT_TRUE(ChannelInfo::channels[2].urgent);
    EXPECT_FALSE(ChannelInfo::channels[0].urgent);
    EXPECT_TRUE(ChannelInfo::channels[3].broadcast);
    // ClockInfo counts t(0) as well, so x is clock 1 and y is clock 2. The cell of y, at address
    // 7, is a ClockVariable for clock 2.
    ASSERT_EQ(ClockInfo::clocks.size(), 3u);
    EXPECT_EQ(ClockInfo::clocks[1].name, "x");
    EXPECT_EQ(ClockInfo::clocks[2].name, "y");
    auto* y = dynamic_cast<ClockVariable*>(&table[7]);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->getClock(), 2);
    EXPECT_EQ(VariableInfo::integers().size(), 0u);
}

// A reference parameter bound to a variable holds the variable's address;
// bound to a value, the address of its own constant copy of the value.
TEST(Declarations, ReferenceParameters)
{
    CompiledModel m("int[0,9] g = 4;\nprocess P(int[0,9] &r, const int &k) { state A; init A; }\n"
                    "Q = P(g, 7);\nsystem Q;\n");
    m.compile();
    VariableTable& table = *m.compiler->getVariables();
    uint32_t g = m.variable("g").getId();
    // Q is found among the root's children by name. Its first two children are the parameters r
    // and k, in declaration order.
    Symbol* q = m.compiler->getRoot()->getFirstChild();
    while (q != nullptr && q->name != "Q") {
        q = q->getNextSibling();
    }
    ASSERT_NE(q, nullptr);
    Symbol* r = q->getFirstChild();
    Symbol* k = r->getNextSibling();
    ASSERT_TRUE(r->reference && k->reference);
    // The cell of r evaluates to g's id, that is, it holds g's address. The cell of k holds the
    // address of another cell, a constant holding 7.
    EXPECT_EQ(table[r->getAddress()].evaluate(nullptr), static_cast<int32_t>(g));
    uint32_t copy = static_cast<uint32_t>(table[k->getAddress()].evaluate(nullptr));
    EXPECT_EQ(table[copy].evaluate(nullptr), 7);
    EXPECT_TRUE(table[copy].isConstant());
}

// A constant reference parameter bound to an expression over variables
// refers to a constant copy of the value the expression has at the start, or
// to the place the expression chooses at the start.
TEST(Declarations, ConstantReferencesToExpressionsOverVariables)
{
    const struct {
        const char* argument;
        const char* place;  // the variable referred to, or "" for a copy
        int32_t value;
    } cases[] = {
        {"g + 1", "", 5},
        {"arr[g - 3]", "arr[1]", 6},
        {"b ? g : h", "h", 2},
        {"b ? g : 7", "", 7},
        {"g", "g", 4},
        {"arr[g - 2] * 2", "", 14},
        {"!b ? arr[0] : h", "arr[0]", 5},
    };
    // g is 4 and b is false, since b has no initialiser. So arr[g - 3] is arr[1], b ? g : h picks
    // h, and !b ? arr[0] : h picks arr[0]. Arguments that compute a value bind to a constant copy:
    // g + 1 = 5, arr[g - 2] * 2 = 7 * 2 = 14, and b ? g : 7 = 7.
    for (const auto& c : cases) {
        CompiledModel m("int[0,9] g = 4; int h = 2; bool b; int arr[3] = {5, 6, 7};\n"
                        "process P(const int &k) { state A; init A; }\nQ = P(" +
                        std::string(c.argument) + ");\nsystem Q;\n");
        m.compile();
        VariableTable& table = *m.compiler->getVariables();
        Symbol* q = m.compiler->getRoot()->getFirstChild();
        while (q != nullptr && q->name != "Q") {
            q = q->getNextSibling();
        }
        ASSERT_NE(q, nullptr);
        Symbol* k = q->getFirstChild();
        ASSERT_TRUE(k->reference);
        uint32_t referred = static_cast<uint32_t>(table[k->getAddress()].evaluate(nullptr));
        if (*c.place != '\0') {
            EXPECT_EQ(referred, m.variable(c.place).getId()) << c.argument;
        } else {
            EXPECT_TRUE(table[referred].isConstant()) << c.argument;
            EXPECT_EQ(table[referred].evaluate(nullptr), c.value) << c.argument;
        }
    }
}

// Range errors point at the declared type, not at the initialiser: int[0,3] x = 4 points at
// int[0,3]. Arithmetic errors point at their expression, and a negative array size points at the
// bracketed size. In the case with int g[0], that declaration is accepted and the error falls on
// h's [-1]; an array local to a function is checked as well.
TEST(Declarations, RangeErrorsAtTheType)
{
    struct Case {
        const char* declaration;
        const char* message;
        const char* span;  // the model text the error points at
    };
    const Case cases[] = {
        {"int[0,3] x = 4;", "Initial value out of range", "int[0,3]"},
        {"int[0,3] x = -1;", "Initial value out of range", "int[0,3]"},
        {"const int L = 3; int[L,L+2] x = 6;", "Initial value out of range", "int[L,L+2]"},
        {"int[0,3] a[2] = {1, 5};", "Initial value out of range", "int[0,3]"},
        {"struct { int[1,2] f; } s = {0};", "Initial value out of range", "int[1,2]"},
        {"const int Z = 0; int x = 1 / Z;", "Division by zero", "1 / Z"},
        {"const int Z = 0; const int a[2] = {0, 1}; int x = a[2 + Z];", "Index out of range",
         "a[2 + Z]"},
        // An array of no elements is valid; of fewer, its size is named.
        {"int a[-1];", "Array size is negative", "[-1]"},
        {"const int N = -2; bool b[N];", "Array size is negative", "[N]"},
        {"struct { int f[-3]; } s;", "Array size is negative", "[-3]"},
        {"int g[0]; int h[2][-1];", "Array size is negative", "[-1]"},
        {"void f() { int c[-4]; }", "Array size is negative", "[-4]"},
    };
    for (const Case& c : cases) {
        const std::string text = std::string(c.declaration) + process;
        CompiledModel m(text);
        try {
            m.compile();
            ADD_FAILURE() << "no error: " << c.declaration;
        } catch (const CompileError& error) {
            EXPECT_STREQ(error.what(), c.message) << c.declaration;
            EXPECT_EQ(spanText(text, error), c.span) << c.declaration;
        }
    }
}
