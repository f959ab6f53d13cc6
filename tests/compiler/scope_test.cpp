// The scope tree: entries built from the model's frames, addresses, look-up
// and the listing.
#include <gtest/gtest.h>

#include <string>

#include "compiler/symbol.h"
#include "compiler_fixture.h"

namespace scope_test {

using compiler_test::Model;
using ZEVO::type_t;

namespace {

const char* const declarations =
    "int[0,3] x = 2;\n"
    "clock c0;\n"
    "int a[3];\n"
    "struct { int p; int q; } rr;\n"
    "int f(int v) { int loc = 1; { int inner; inner = v; } return v + loc; }\n"
    "void fr(int &z) { }\n"
    "process Q(int[0,1] id) { int own; state s; init s; }\n"
    "system Q;\n";

std::vector<std::string> childNames(const Symbol* entry)
{
    std::vector<std::string> names;
    for (const Symbol* c = entry->getFirstChild(); c != nullptr; c = c->getNextSibling()) {
        names.push_back(c->name);
    }
    return names;
}

}  // namespace

TEST(ScopeTree, EntriesOfDeclaredObjects)
{
    Model model(declarations);

    Symbol* x = model.entry("x");
    EXPECT_TRUE(x->runtimeInitialisation);
    EXPECT_EQ(x->initialiser.toString(), "2");
    EXPECT_EQ(x->getFirstChild(), nullptr);
    EXPECT_FALSE(model.entry("c0")->runtimeInitialisation);

    Symbol* a = model.entry("a");
    ASSERT_NE(a->getFirstChild(), nullptr);
    EXPECT_EQ(a->getFirstChild()->name, "");
    EXPECT_TRUE(a->getFirstChild()->type.is(ZEVO::INT));
    EXPECT_EQ(a->getFirstChild()->getNextSibling(), nullptr);

    Symbol* rr = model.entry("rr");
    EXPECT_EQ(childNames(rr), (std::vector<std::string>{"p", "q"}));
    EXPECT_EQ(rr->findByIndex(0)->name, "p");
    EXPECT_EQ(rr->findByIndex(1)->name, "q");
    EXPECT_EQ(rr->findByIndex(2), nullptr);

    // A function: its result, then its parameter and the locals of every
    // block of the body in the order the blocks are met.
    Symbol* f = model.entry("f");
    EXPECT_EQ(childNames(f), (std::vector<std::string>{"return value", "v", "loc", "inner"}));
    EXPECT_EQ(f->lookup(x->getSymbol()), x);

    // A reference parameter: the flag, and one child for the referred int.
    Symbol* z = model.entry("fr")->getFirstChild()->getNextSibling();
    EXPECT_TRUE(z->reference);
    ASSERT_NE(z->getFirstChild(), nullptr);
    EXPECT_EQ(z->getFirstChild()->name, "z");
    EXPECT_FALSE(z->getFirstChild()->type.is(ZEVO::REF));
    EXPECT_TRUE(z->getFirstChild()->type.is(ZEVO::INT));
    EXPECT_EQ(z->getFirstChild()->getNextSibling(), nullptr);

    // A process set: one nested level per unbound parameter, below it the
    // parameters (bound to no argument) and the local declarations.
    Symbol* q = model.entry("Q");
    ASSERT_NE(q->getFirstChild(), nullptr);
    Symbol* level = q->getFirstChild();
    EXPECT_EQ(level->name, "Q");
    EXPECT_EQ(childNames(level), (std::vector<std::string>{"id", "own", "s"}));
    Symbol* id = level->getFirstChild();
    EXPECT_TRUE(id->parameter);
    EXPECT_TRUE(id->runtimeInitialisation);
    EXPECT_TRUE(id->initialiser.empty());
    EXPECT_FALSE(id->getNextSibling()->parameter);
    EXPECT_EQ(id->getNextSibling()->index, 1);
}

TEST(ScopeTree, AddressesAreRelativeToTheParent)
{
    SymbolRef root(new Symbol());
    Symbol* parent = root->addChild("p", type_t());
    parent->setAddress(4);
    Symbol* child = parent->addChild("c", type_t());
    child->setAddress(10);
    EXPECT_EQ(child->offset, 6u);
    EXPECT_EQ(child->getAddress(), 10u);
    EXPECT_EQ(root->lookup(ZEVO::symbol_t()), nullptr);
}

TEST(ScopeTree, ListingIndentsChildrenByFourBlanks)
{
    SymbolRef root(new Symbol());
    Symbol* child = root->addChild("x", type_t::createPrimitive(ZEVO::CLOCK));
    child->size = 1;
    child->offset = 3;
    child->lower = 1;
    child->upper = 2;
    testing::internal::CaptureStdout();
    root->print("");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "name: '', array: 0 to 0, size: 0, offset: 0, ref: 0, type: unknown\n"
              "    name: 'x', array: 1 to 2, size: 1, offset: 3, ref: 0, type: (clock)\n");
}

// A scope with very many entries is released without one nested call per
// entry.
TEST(ScopeTree, ManyEntriesAreReleasedWithoutDeepRecursion)
{
    SymbolRef root(new Symbol());
    type_t type = type_t::createPrimitive(ZEVO::INT);
    for (int i = 0; i < 300000; ++i) {
        root->addChild("v", type);
    }
    root.reset();
    SUCCEED();
}

// Look-up against a plain walk of the children, in scopes small enough to be
// searched child by child and large enough to be indexed, while entries are
// added and given (or given other) symbols after the index was built: the
// first child standing for a symbol wins, and a nested scope falls back to
// its parents.
TEST(ScopeTree, LookUpAgreesWithAWalkOfTheChildren)
{
    ZEVO::frame_t frame = ZEVO::frame_t::createFrame();
    std::vector<ZEVO::symbol_t> symbols;
    for (int i = 0; i < 60; ++i) {
        symbols.push_back(frame.addSymbol("s" + std::to_string(i), type_t(), nullptr));
    }
    auto walk = [](Symbol* scope, const ZEVO::symbol_t& wanted) -> Symbol* {
        for (; scope != nullptr; scope = scope->getParent()) {
            for (Symbol* c = scope->getFirstChild(); c != nullptr; c = c->getNextSibling()) {
                if (c->getSymbol() == wanted) {
                    return c;
                }
            }
        }
        return nullptr;
    };
    for (int children : {5, 40}) {
        SymbolRef root(new Symbol());
        Symbol* nested = root->addChild("n", type_t());
        nested->setSymbol(symbols[59]);
        Symbol* inner = nested->addChild("i", type_t());
        inner->setSymbol(symbols[0]);
        auto checkAll = [&](const char* when) {
            for (const ZEVO::symbol_t& s : symbols) {
                ASSERT_EQ(root->lookup(s), walk(root.get(), s)) << when << ' ' << s.getName();
                ASSERT_EQ(nested->lookup(s), walk(nested, s)) << when << ' ' << s.getName();
            }
        };
        std::vector<Symbol*> added;
        for (int i = 0; i < children; ++i) {
            added.push_back(root->addChild("c", type_t()));
            // Every seventh child has no symbol yet; symbol i % 20 repeats.
            if (i % 7 != 3) {
                added.back()->setSymbol(symbols[i % 20]);
            }
        }
        checkAll("built");
        // A later child given the symbol of an earlier one, then the earlier
        // child without a symbol given one that a later child already has.
        Symbol* late = root->addChild("late", type_t());
        late->setSymbol(symbols[1]);
        added[3]->setSymbol(symbols[25]);
        Symbol* later = root->addChild("later", type_t());
        later->setSymbol(symbols[25]);
        checkAll("added");
        EXPECT_EQ(root->lookup(symbols[25]), added[3]);
        // An entry that comes to stand for another symbol is no longer found
        // under the old one.
        added[0]->setSymbol(symbols[40]);
        checkAll("changed");
        EXPECT_EQ(root->lookup(symbols[40]), added[0]);
        EXPECT_EQ(root->lookup(ZEVO::symbol_t()), nullptr);
    }
}

}  // namespace scope_test
