/*
 * Checks the type_t handle against a table of type shapes and against targeted cases. Each Shape
 * row pairs a factory lambda with the answers expected from getKind, unknown, isPrefix, is() over
 * the probed kinds, strip, stripArray, the four predicates and toString. The helpers at the top
 * wrap the createPrimitive, createPrefix, createRange and createLabel factories, so each row reads
 * as a nested construction. The later tests cover the static isPrefix over kind values 0 to 699,
 * node identity after strip and getRange, and record and array queries through wrappers. They also
 * cover the prefix copies made by getSub, subst and rename, instance and process types, shared
 * handles and creation order.
 */
#include "modellib/model/type.h"
#include "modellib/model/expression.h"
#include "modellib/model/symbols.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace type_test {

using namespace ZEVO;

namespace {
type_t prim(kind_t kind) { return type_t::createPrimitive(kind); }
// Takes the kind second, the reverse of the createPrefix call it wraps; the "kind given first" row
// passes the arguments the other way round and expects the same answers.
type_t prefix(kind_t kind, type_t t) { return type_t::createPrefix(t, kind); }
// Both bounds become constant expressions, so a range prints with quoted bounds, as in (range
// (int) "0" "5").
type_t range(type_t base, int lower, int upper)
{
    return type_t::createRange(base, expression_t::createConstant(lower),
                               expression_t::createConstant(upper));
}
type_t label(type_t t, const std::string& name) { return type_t::createLabel(t, name); }

// What each query should say about one type shape.
struct Shape {
    const char* name;
    std::function<type_t()> make;
    int kind;  // getKind
    bool unknown;
    bool isPrefix;
    std::set<int> is;    // kinds for which is() holds among the probed ones
    int stripKind;       // getKind of strip()
    int stripArrayKind;  // getKind of stripArray()
    // Expected results of isIntegral, isInvariant, isGuard and isConstraint. The rows show these
    // nest: int passes all four, invariant passes the last three, guard the last two, constraint
    // only isConstraint.
    bool integral, invariant, guard, constraint;
    // Expected toString text; the null handle prints as unknown without parentheses, while a node
    // of kind UNKNOWN prints as (unknown).
    const char* printed;
};

// Kinds checked with is() for every row: the kinds in a row's is set must answer true and every
// other listed kind must answer false. INVARIANT_WR is not listed, so that row's empty set means
// no probed kind matches.
const int probed[] = {UNKNOWN, INT,    BOOL, CLOCK,  CONSTANT,  RANGE, LABEL,      REF,     TYPEDEF,
                      ARRAY,   RECORD, META, URGENT, INVARIANT, GUARD, CONSTRAINT, FUNCTION};
}

TEST(Type, ShapesAgainstQueries)
{
    type_t intType = prim(INT);
    // Shared index range 0 to 3 for the array rows, captured by value in their lambdas.
    type_t I = range(prim(INT), 0, 3);
    // One row per shape.
    // clang-format off
    Shape shapes[] = {
        {"null", [] { return type_t(); }, UNKNOWN, true, false, {UNKNOWN}, UNKNOWN, UNKNOWN,
         false, false, false, false, "unknown"},
        {"unknown node", [] { return prim(UNKNOWN); }, UNKNOWN, true, false, {UNKNOWN}, UNKNOWN, UNKNOWN,
         false, false, false, false, "(unknown)"},
        {"int", [] { return prim(INT); }, INT, false, false, {INT}, INT, INT, true, true, true, true, "(int)"},
        {"const(range(int,0,5))", [] { return prefix(CONSTANT, range(prim(INT), 0, 5)); }, CONSTANT, false, true,
         {CONSTANT, RANGE, INT}, INT, INT, true, true, true, true, "(const (range (int) \"0\" \"5\"))"},
        {"label(range(int,0,5))", [] { return label(range(prim(INT), 0, 5), "T"); }, LABEL, false, false,
         {LABEL, RANGE, INT}, INT, INT, true, true, true, true, "(label T:(range (int) \"0\" \"5\"))"},
        {"ref(int)", [] { return prefix(REF, prim(INT)); }, REF, false, false, {REF, INT}, INT, INT,
         true, true, true, true, "(ref (int))"},
        {"typedef(int)", [] { return type_t::createTypeDef("T", prim(INT)); }, TYPEDEF, false, false, {TYPEDEF},
         TYPEDEF, TYPEDEF, false, false, false, false, "(def T:(int))"},
        {"array(int, I)", [I] { return type_t::createArray(prim(INT), I); }, ARRAY, false, false, {ARRAY},
         ARRAY, INT, false, false, false, false, "(array (int) (range (int) \"0\" \"3\"))"},
        {"const(array(array(bool,I),I))",
         [I] { return prefix(CONSTANT, type_t::createArray(type_t::createArray(prim(BOOL), I), I)); }, CONSTANT,
         false, true, {CONSTANT, ARRAY}, ARRAY, BOOL, false, false, false, false,
         "(const (array (array (bool) (range (int) \"0\" \"3\")) (range (int) \"0\" \"3\")))"},
        {"meta(bool)", [] { return prefix(META, prim(BOOL)); }, META, false, true, {META, BOOL}, BOOL, BOOL,
         true, true, true, true, "(type(667) (bool))"},
        {"urgent(clock)", [] { return prefix(URGENT, prim(CLOCK)); }, URGENT, false, true, {URGENT, CLOCK},
         CLOCK, CLOCK, false, false, false, false, "(urgent (clock))"},
        {"const(bool), kind given first", [] { return type_t::createPrefix(CONSTANT, prim(BOOL)); }, CONSTANT,
         false, true, {CONSTANT, BOOL}, BOOL, BOOL, true, true, true, true, "(const (bool))"},
        {"guard", [] { return prim(GUARD); }, GUARD, false, false, {GUARD}, GUARD, GUARD, false, false, true,
         true, "(guard)"},
        {"invariant", [] { return prim(INVARIANT); }, INVARIANT, false, false, {INVARIANT}, INVARIANT, INVARIANT,
         false, true, true, true, "(invariant)"},
        {"constraint", [] { return prim(CONSTRAINT); }, CONSTRAINT, false, false, {CONSTRAINT}, CONSTRAINT,
         CONSTRAINT, false, false, false, true, "(constraint)"},
        {"invariant with rate", [] { return prim(INVARIANT_WR); }, INVARIANT_WR, false, false, {}, INVARIANT_WR,
         INVARIANT_WR, false, false, false, false, "(type(610))"},
        {"struct{int x; bool b}",
         [] { return type_t::createRecord({prim(INT), prim(BOOL)}, {"x", "b"}); }, RECORD, false, false,
         {RECORD}, RECORD, RECORD, false, false, false, false, "(struct x:(int) b:(bool))"},
        {"function int(ref int a)",
         [] { return type_t::createFunction(prim(INT), {prefix(REF, prim(INT))}, {"a"}); }, FUNCTION, false,
         false, {FUNCTION}, FUNCTION, FUNCTION, false, false, false, false, "(function (int) a:(ref (int)))"},
    };
    // clang-format on
    for (const Shape& s : shapes) {
        // Tags any failure in this iteration with the row's name.
        SCOPED_TRACE(s.name);
        type_t t = s.make();
        EXPECT_EQ(t.getKind(), s.kind);
        EXPECT_EQ(t.unknown(), s.unknown);
        EXPECT_EQ(t.isPrefix(), s.isPrefix);
        // Cross-checks is() against the row's set. A prefix, label, ref or range answers true for
        // its own kind and for each kind down to the leaf; const(range(int,0,5)) matches CONSTANT,
        // RANGE and INT. Typedef, array, record and function match only their own kind.
        for (int k : probed) {
            EXPECT_EQ(t.is(static_cast<kind_t>(k)), s.is.count(k) == 1) << "is(" << k << ")";
        }
        // strip goes through const, label, ref, range, meta and urgent to the leaf, but stops at
        // typedef, array, record and function.
        EXPECT_EQ(t.strip().getKind(), s.stripKind);
        // stripArray also goes through arrays: array(int, I) strips to INT and the two-level bool
        // array strips to BOOL.
        EXPECT_EQ(t.stripArray().getKind(), s.stripArrayKind);
        EXPECT_EQ(t.isIntegral(), s.integral);
        EXPECT_EQ(t.isInvariant(), s.invariant);
        EXPECT_EQ(t.isGuard(), s.guard);
        EXPECT_EQ(t.isConstraint(), s.constraint);
        EXPECT_EQ(t.toString(), s.printed);
    }
}

TEST(Type, PrefixKindsAreExactlyTheOnesNotExcluded)
{
    // Kinds the static isPrefix must reject, in addition to the contiguous run UNKNOWN through
    // CONSTRAINT that the loop below adds.
    std::set<int> notPrefix = {RATE,    ARRAY,   RANGE,      LABEL,    RECORD,  REF,
                               TYPEDEF, PROCESS, PROCESSSET, INSTANCE, FUNCTION};
    for (int k = UNKNOWN; k <= CONSTRAINT; k++) {
        notPrefix.insert(k);
    }
    // Probes every value below 700, so any value outside the rejected set must count as a prefix,
    // including values past the named kinds.
    for (int k = 0; k < 700; k++) {
        EXPECT_EQ(type_t::isPrefix(static_cast<kind_t>(k)), notPrefix.count(k) == 0) << k;
    }
}

TEST(Type, StripGivesTheSameNode)
{
    type_t inner = prim(INT);
    type_t t = prefix(CONSTANT, label(type_t::createRange(inner, expression_t::createConstant(0),
                                                          expression_t::createConstant(5)),
                                      "T"));
    // strip returns the inner node itself, not an equal copy; == compares nodes, as
    // OrderFollowsCreation shows with two separately made int types that differ.
    EXPECT_TRUE(t.strip() == inner);
    // Stripping the null handle yields the null handle.
    EXPECT_TRUE(type_t().strip() == type_t());
}

TEST(Type, GetRangeGivesTheBoundNodes)
{
    expression_t lower = expression_t::createConstant(2);
    expression_t upper = expression_t::createConstant(7);
    type_t t = prefix(CONSTANT, type_t::createRange(prim(INT), lower, upper));
    // getRange looks through the const prefix to the range node and returns its two bound
    // expressions as a pair, lower first.
    auto bounds = t.getRange();
    EXPECT_TRUE(bounds.first == lower);
    EXPECT_TRUE(bounds.second == upper);
    // Every level passes, arrays and labels included.
    type_t arr = label(type_t::createArray(t, prim(INT)), "A");
    EXPECT_TRUE(arr.getRange().first == lower);
}

TEST(Type, RecordQueriesLookThroughPrefixLabelAndRefOnly)
{
    type_t record = type_t::createRecord({prim(INT), prim(BOOL)}, {"a", "ab"});
    type_t named = prefix(CONSTANT, label(record, "R"));
    // Size and label lookups reach the record through const and label: two entries, and the label
    // of entry 1 is ab.
    EXPECT_EQ(named.getRecordSize(), 2u);
    EXPECT_EQ(named.getRecordLabel(1), "ab");
    // getRecordIndex matches whole labels only: a gives 0 and is not taken as the start of ab, and
    // b gives -1.
    EXPECT_EQ(named.getRecordIndex("a"), 0);
    EXPECT_EQ(named.getRecordIndex("ab"), 1);
    EXPECT_EQ(named.getRecordIndex("b"), -1);
    // The null handle has no entries, so the lookup answers -1 rather than failing.
    EXPECT_EQ(type_t().getRecordIndex("a"), -1);
    // A range is a leaf for the record queries: its three entries show.
    EXPECT_EQ(prefix(CONSTANT, range(prim(INT), 0, 1)).getRecordSize(), 3u);

    type_t index = range(prim(INT), 0, 9);
    type_t arr = prefix(REF, label(type_t::createArray(prim(INT), index), "A"));
    // getArraySize goes through ref and label and returns the index type node itself.
    EXPECT_TRUE(arr.getArraySize() == index);
}

TEST(Type, GetSubKeepsPrefixesAndDropsLabels)
{
    type_t element = prim(INT);
    type_t constArray = prefix(CONSTANT, type_t::createArray(element, prim(INT)));
    // getFirstSub on a prefixed array returns a new CONSTANT node over the element, so the prefix
    // carries over to the element.
    type_t first = constArray.getFirstSub();
    EXPECT_EQ(first.getKind(), CONSTANT);
    // The result is a node distinct from constArray, and it has no place of its own: start 0, end
    // -1.
    EXPECT_FALSE(first == constArray);
    EXPECT_EQ(first.getPosition().start, 0);
    EXPECT_EQ(first.getPosition().end, -1);
    // The new prefix wraps the original element node, not a copy of it.
    EXPECT_TRUE(first[0] == element);

    type_t boolType = prim(BOOL);
    // A label, unlike a prefix, is not carried over: the sub is the bare bool node.
    EXPECT_TRUE(label(type_t::createArray(boolType, prim(INT)), "A").getFirstSub() == boolType);

    type_t record = type_t::createRecord({prim(INT), boolType}, {"x", "y"});
    // getSub(1) goes through META and REF but keeps only META, so the result is META directly over
    // the record's second field.
    type_t sub = prefix(META, prefix(REF, record)).getSub(1);
    EXPECT_EQ(sub.getKind(), META);
    EXPECT_TRUE(sub[0] == boolType);
}

TEST(Type, SubstAndRenameCopyDeeply)
{
    frame_t frame = frame_t::createFrame();
    // The frame gives N a symbol, so the upper bound can be an identifier expression that subst
    // can replace.
    symbol_t n = frame.addSymbol("N", prim(INT));
    type_t t = label(type_t::createRange(prim(INT), expression_t::createConstant(0),
                                         expression_t::createIdentifier(n)),
                     "T");
    EXPECT_EQ(t.toString(), "(label T:(range (int) \"0\" \"N\"))");
    // subst builds a new tree with N replaced by 4; t still prints with N afterwards, so the nodes
    // of t are not edited in place.
    type_t s = t.subst(n, expression_t::createConstant(4));
    EXPECT_EQ(s.toString(), "(label T:(range (int) \"0\" \"4\"))");
    EXPECT_EQ(t.toString(), "(label T:(range (int) \"0\" \"N\"))");
    EXPECT_FALSE(s == t);

    // rename changes only a label equal to its first argument; with a name that does not occur,
    // the result prints the same as t.
    type_t r = t.rename("T", "U");
    EXPECT_EQ(r.toString(), "(label U:(range (int) \"0\" \"N\"))");
    EXPECT_EQ(t.rename("X", "U").toString(), t.toString());
}

TEST(Type, InstanceProcessAndProcessSet)
{
    frame_t params = frame_t::createFrame();
    params.addSymbol("a", prim(INT));
    params.addSymbol("c", prim(CHANNEL));
    // The instance takes the frame's symbols as labelled entries, in the order they were added, as
    // the printed text shows.
    type_t instance = type_t::createInstance(params);
    EXPECT_EQ(instance.toString(), "(instance a:(int) c:(channel))");
    EXPECT_EQ(type_t::createProcess(params).toString(), "(process a:(int) c:(channel))");
    // The process set built from the instance shares its entry nodes: entry 1 is the very
    // c:(channel) node, with label c.
    type_t set = type_t::createProcessSet(instance);
    EXPECT_EQ(set.getKind(), PROCESSSET);
    EXPECT_TRUE(set[1] == instance[1]);
    EXPECT_EQ(set.getLabel(1), "c");
}

TEST(Type, HandlesShareAndReleaseNodes)
{
    type_t field = prim(INT);
    {
        type_t record = type_t::createRecord({field, prim(BOOL)}, {"x", "y"});
        type_t copy = record;
        copy = copy;  // self-assignment keeps the node
        EXPECT_TRUE(copy == record);
        // Assigning a handle from inside its own node must not free the sub
        // before it is taken.
        copy = copy[1];
        EXPECT_EQ(copy.getKind(), BOOL);
        // Releasing record leaves copy's bool node alive and printable, since copy now holds that
        // node on its own.
        record = type_t();
        EXPECT_EQ(copy.toString(), "(bool)");
    }
    EXPECT_EQ(field.toString(), "(int)");  // the field survives its record
}

TEST(Type, OrderFollowsCreation)
{
    type_t a = prim(INT), b = prim(INT), c = prim(INT);
    // Types order by creation: a, b and c made in sequence compare as a < b < c, and no node
    // orders before itself.
    EXPECT_TRUE(a < b && b < c && a < c);
    EXPECT_FALSE(b < a || a < a);
    // The null handle orders before any node.
    EXPECT_TRUE(type_t() < a);
    // Equal content does not make equal handles: a and b are separate int nodes.
    EXPECT_FALSE(a == b);
}

}  // namespace type_test
