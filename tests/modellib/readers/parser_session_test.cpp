// The parse entry points beyond single calls: the stack limit, position
// entries and spans, guarded builder operations, unsupported operations,
// streams and the scanner's own failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "modellib/model/exceptions.h"
#include "modellib/readers/expression_builder.h"
#include "modellib/readers/lexer.h"
#include "modellib/readers/parser_entry.h"
#include "modellib/readers/system_builder.h"
#include "modellib/readers/xml_reader.h"
#include "recording_builder.h"

using namespace ZEVO;
using testing_readers::Entry;
using testing_readers::RecordingBuilder;

namespace {
// Concatenates `n` copies of `s`; a count of zero or less gives an empty string.
std::string repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// One parse to run: `part` goes as-is to parseFragment, `result` is the expected return (0 for a
// full read, -1 for an overflow) and `why` labels the failure.
struct DepthCase {
    int part;
    std::string text;
    int result;
    const char* why;
};

// True only when the last recorded error is the overflow message; earlier errors are ignored, and
// an empty list gives false.
bool overflowReported(const RecordingBuilder& b)
{
    return !b.errors.empty() && b.errors.back() == "parser stack overflow";
}

// A temporary stream holding `text`, rewound for reading.
FILE* streamOf(const std::string& text)
{
    // The caller owns the stream and must fclose it.
    FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    // Writing leaves the position at the end, so without the rewind the parser would read an empty
    // stream.
    std::rewind(f);
    return f;
}

// Counts overlapping matches, since each search resumes one past the last match: "aaa" holds "aa"
// twice.
int countOf(const std::string& haystack, const std::string& needle)
{
    int n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + 1))
        ++n;
    return n;
}
}

TEST(ParserStack, NestingDepthIsBoundedAt200Entries)
{
    // Each pair sits one step either side of the limit, so a grammar change that moves stack use
    // by even one entry flips a case. The last case shows that a list grown on the left reuses its
    // stack entry, so 1000 declarations cost no more depth than one.
    const DepthCase cases[] = {
        {11, repeat("(", 195) + "1" + repeat(")", 195), 0, "195 nested parentheses fit"},
        {11, repeat("(", 196) + "1" + repeat(")", 196), -1, "196 nested parentheses overflow"},
        {11, repeat("x = ", 98) + "1", 0, "98 chained assignments fit"},
        {11, repeat("x = ", 99) + "1", -1, "99 chained assignments overflow"},
        {1, "void f() { if (a) x; " + repeat("else if (a) x; ", 22) + "}", 0,
         "22 else-if branches fit"},
        {1, "void f() { if (a) x; " + repeat("else if (a) x; ", 23) + "}", -1,
         "23 else-if branches overflow"},
        {1, repeat("int x; ", 1000), 0, "long left-recursive lists take no depth"},
    };
    for (const DepthCase& c : cases) {
        RecordingBuilder builder;
        EXPECT_EQ(c.result, parseFragment(c.text.c_str(), &builder, true, c.part, "")) << c.why;
        // The overflow error appears exactly when the parse fails, so a failing case cannot pass
        // on some other error.
        EXPECT_EQ(c.result != 0, overflowReported(builder)) << c.why;
        if (c.result == 0) {
            // A case that fits must read with no error at all.
            EXPECT_TRUE(builder.errors.empty()) << c.why;
        }
    }
}

TEST(ParserStack, OverflowIsReportedAtTheLastLexeme)
{
    RecordingBuilder builder;
    std::string text = repeat("(", 196) + "1" + repeat(")", 196);
    ASSERT_EQ(-1, parseFragment(text.c_str(), &builder, true, 11, ""));
    // The overflow ends the parse, so no further errors pile up behind it.
    ASSERT_EQ(1u, builder.errors.size());
    // The push that fills the stack is the number's reduction to an
    // expression, made once the first ')' was read as lookahead.
    EXPECT_EQ(197, builder.relative(builder.errorSpans[0].start));
    // Traced: the 196 '(' fill offsets 0 to 195 and '1' is at 196, so the first ')' spans 197 to
    // 198.
    EXPECT_EQ(198, builder.relative(builder.errorSpans[0].end));
}

TEST(PositionEntries, OneAtEachTextStartAndLineStart)
{
    // `entries` lists each expected entry as position, offset, line and path.
    struct EntryCase {
        bool property;
        std::string text;
        std::vector<Entry> entries;
        const char* why;
    };
    const EntryCase cases[] = {
        {false,
         "a +\n b\r\n\r\n+ c",
         {{0, 0, 1, "/p"}, {4, 4, 2, "/p"}, {10, 10, 4, "/p"}},
         "line feeds and CR LF pairs"},
        {false,
         "a /* x\n\ny */ + \\  \n b",
         {{0, 0, 1, "/p"}, {7, 7, 2, "/p"}, {8, 8, 3, "/p"}, {19, 19, 4, "/p"}},
         "line ends inside comments and after a continuation"},
        {false,
         "a // c\n+ b",
         {{0, 0, 1, "/p"}, {7, 7, 2, "/p"}},
         "a line comment keeps its line end"},
        {true,
         "E<> a\n\n\nE<> b",
         {{0, 0, 1, ""}, {8, 8, 4, ""}},
         "three line ends: one entry, three lines"},
    };
    for (const EntryCase& c : cases) {
        RecordingBuilder builder;
        // Property strings take no path argument, so their entries carry an empty path.
        int result = c.property ? parsePropertyString(c.text.c_str(), &builder)
                                : parseFragment(c.text.c_str(), &builder, true, 11, "/p");
        EXPECT_EQ(0, result) << c.why;
        ASSERT_EQ(c.entries.size(), builder.entries.size()) << c.why;
        for (size_t i = 0; i < c.entries.size(); ++i) {
            EXPECT_EQ(c.entries[i].position, builder.entries[i].position)
                << c.why << " entry " << i;
            EXPECT_EQ(c.entries[i].offset, builder.entries[i].offset) << c.why << " entry " << i;
            EXPECT_EQ(c.entries[i].line, builder.entries[i].line) << c.why << " entry " << i;
            EXPECT_EQ(c.entries[i].path, builder.entries[i].path) << c.why << " entry " << i;
        }
    }
}

TEST(PositionEntries, TextsFollowEachOtherOnePositionApart)
{
    RecordingBuilder builder;
    // "int x;\n" is seven characters, offsets 0 to 6.
    ASSERT_EQ(0, parseFragment("int x;\n", &builder, true, 1, "/nta/declaration"));
    ASSERT_EQ(0, parseFragment("x > 1", &builder, true, 8, "/nta/template/transition/label"));
    ASSERT_EQ(3u, builder.entries.size());
    EXPECT_EQ(7, builder.entries[1].position);
    EXPECT_EQ(2, builder.entries[1].line);
    // The second text starts at 8 rather than 7, so consecutive texts sit one position apart. Its
    // offset and line start again from 0 and 1, and it takes its own path.
    EXPECT_EQ(8, builder.entries[2].position);  // one past the end of the first text
    EXPECT_EQ(0, builder.entries[2].offset);
    EXPECT_EQ(1, builder.entries[2].line);
    EXPECT_EQ("/nta/template/transition/label", builder.entries[2].path);
}

TEST(PositionEntries, EachModelKeepsItsOwnCount)
{
    // However much text was read for other models, a model's first text,
    // a system text or a document, starts at running position 1.
    const char* const system = "int x;\nsystem P;";
    const std::string document =
        "<nta><declaration>int x;</declaration><system>system P;</system></nta>";
    // The second round runs after the first round has read text for other models, so a shared
    // count would show here as a base above 1.
    for (int round = 0; round < 2; ++round) {
        RecordingBuilder text;
        ASSERT_EQ(0, parseSystemString(system, &text, true));
        EXPECT_EQ(1u, text.base) << "system string, round " << round;

        FILE* f = streamOf(system);
        RecordingBuilder stream;
        ASSERT_EQ(0, parseSystemStream(f, &stream, true));
        std::fclose(f);
        EXPECT_EQ(1u, stream.base) << "system stream, round " << round;

        RecordingBuilder xml;
        ASSERT_EQ(0, readXMLBuffer(document.c_str(), &xml, true));
        EXPECT_EQ(1u, xml.base) << "document, round " << round;
    }
}

TEST(PositionEntries, TextsOfAModelFollowItWhateverOtherModelsRead)
{
    // A model, then a property read against it, then other models read in
    // full (one of them into the same kind of builder), then another
    // property against the first model: each of its texts begins past
    // everything read for it before, never below.
    TimedAutomataSystem kept;
    {
        SystemBuilder builder(&kept);
        ASSERT_EQ(0, parseSystemString("int x;\nsystem P;", &builder, true));
    }
    // Traced: "int x;" is 6 characters, the newline 1 and "system P;" 9, making 16.
    const uint32_t afterModel = kept.runningPosition();
    const size_t errors = kept.getErrors().size();
    EXPECT_EQ(17u, afterModel) << "one past the 16 characters of the system text";
    {
        ExpressionBuilder builder(&kept);
        ASSERT_EQ(0, parseFragment("x + 1", &builder, true, PART_EXPRESSION, ""));
    }
    // Traced: the 5-character expression starts one past the model's end, so 17 becomes 23.
    EXPECT_EQ(afterModel + 1 + 5, kept.runningPosition()) << "an expression follows its model";

    for (const char* other : {"int y;", "int y\n\n;"}) {
        TimedAutomataSystem refused;
        SystemBuilder builder(&refused);
        parseSystemString(other, &builder, true);
        // Each of these separate systems, failing or not, starts its own count at position 1,
        // whatever the kept model has read.
        EXPECT_EQ(1u, refused.findPosition(0).position) << other;
    }
    const uint32_t before = kept.runningPosition();
    {
        ExpressionBuilder builder(&kept);
        ASSERT_EQ(0, parseFragment("x > 1", &builder, true, PART_EXPRESSION, ""));
    }
    // The new expression's entry lies one past everything read for the kept model, including the
    // first property.
    EXPECT_EQ(before + 1, kept.findPosition(UINT32_MAX).position) << "the last entry";
    // Reading more texts into the kept model adds no error to it.
    EXPECT_EQ(errors, kept.getErrors().size());
}

TEST(PositionEntries, AModelTooLongForTheCountIsAnError)
{
    struct Case {
        uint32_t before;  // running position left by earlier texts of the model
        const char* why;
    };
    const Case cases[] = {
        {PositionCounter::limit - 4, "a token would pass the limit"},
        {PositionCounter::limit, "the text itself cannot begin"},
    };
    for (const Case& c : cases) {
        RecordingBuilder builder;
        // Presetting `running` stands for earlier texts of the same model without reading them.
        builder.running = c.before;
        int result = 0;
        // Passing the limit must come back as a return value and an error, not as an exception.
        EXPECT_NO_THROW(result = parseFragment("int abcdefgh;", &builder, true, 1, "")) << c.why;
        EXPECT_EQ(-1, result) << c.why;
        ASSERT_FALSE(builder.errors.empty()) << c.why;
        EXPECT_EQ("Model text too long", builder.errors.back()) << c.why;
        // The count stays within the limit even after the failure.
        EXPECT_LE(builder.running, PositionCounter::limit) << c.why;
    }
    // The next model reads as usual.
    RecordingBuilder next;
    // A fresh builder starts its own count, so the overlong model leaves nothing behind.
    EXPECT_EQ(0, parseSystemString("int x; system P;", &next, true));
    EXPECT_TRUE(next.errors.empty());
}

TEST(PositionEntries, ABuilderThatRefusesAnEntryGetsAnError)
{
    // A position table that refuses an entry (here one that already holds
    // a later position) makes an error of the model, not an exception out
    // of the reader.
    TimedAutomataSystem system;
    // The entry at 1000 is already later than any position this short text can take, so its first
    // entry is refused.
    system.addPosition(1000, 0, 1, "");
    SystemBuilder builder(&system);
    int result = 0;
    EXPECT_NO_THROW(result = parseSystemString("int z;", &builder, true));
    EXPECT_EQ(-1, result);
    ASSERT_FALSE(system.getErrors().empty());
    // The refusal reaches the model as this error, and the parse returns -1.
    EXPECT_EQ("Positions must be monotonically increasing", system.getErrors().back().message);
}

TEST(PositionEntries, AModelReadTwiceIntoOneSystemContinuesItsCount)
{
    TimedAutomataSystem system;
    SystemBuilder builder(&system);
    ASSERT_EQ(0, parseSystemString("int x;\nint y;\nsystem P;", &builder, true));
    const uint32_t end = system.runningPosition();
    const size_t errors = system.getErrors().size();
    EXPECT_EQ(0, parseFragment("int z;", &builder, true, PART_DECLARATIONS, ""));
    // The second text continues the count of the first: its last entry lies one past where the
    // first text ended, with no new error.
    EXPECT_EQ(end + 1, system.findPosition(UINT32_MAX).position);
    EXPECT_EQ(errors, system.getErrors().size());
}

TEST(ErrorSpans, MessagesSitAtTheirTokens)
{
    // `throwing` names one builder operation made to raise; an empty string means none. `start`
    // and `end` are offsets into the text.
    struct SpanCase {
        int part;
        const char* text;
        const char* throwing;
        int start, end;  // relative span of the first error
        const char* why;
    };
    const SpanCase cases[] = {
        {1, "int x y;", "", 6, 7, "syntax error at the offending token"},
        {11, "a ~", "", 2, 3, "unknown symbol at its character"},
        {11, "x /* ab", "", 6, 7, "unclosed comment at the last lexeme inside it"},
        {1, "int x", "", 4, 5, "end of input at the last lexeme"},
        {1, "int x   ", "", 5, 8, "the last lexeme may be white space"},
        {8, "", "", 0, 0, "an empty text errs at its start"},
        {1, "int x = a;", "exprId", 8, 9, "a raised message at the operation's span"},
        {1, "int x = 1;", "declVar", 4, 9, "declVar spans the name to the initialiser"},
        {11, "a imply b", "exprBinary", 7, 7, "imply's disjunction sits at the marker"},
        {11, "f(1)", "exprCallBegin", 0, 2, "call marker spans callee and parenthesis"},
        {1, "int a[T][2];", "typeArrayOfType", 5, 8, "a dimension spans its brackets"},
    };
    for (const SpanCase& c : cases) {
        RecordingBuilder builder;
        // The first character tests for an empty name without building a string.
        if (*c.throwing) builder.throwing.insert(c.throwing);
        // Declaring "T" as a type name lets "int a[T][2]" read T as a type, so typeArrayOfType is
        // called.
        builder.types = {"T"};
        parseFragment(c.text, &builder, true, c.part, "");
        ASSERT_FALSE(builder.errors.empty()) << c.why;
        EXPECT_EQ(c.start, builder.relative(builder.errorSpans[0].start)) << c.why;
        // Traced: in "int x y;" the 'y' is at 6, so the span is 6 to 7; in "int a[T][2];" the '['
        // is at 5 and its ']' at 7, so the span 5 to 8 covers "[T]"; in "f(1)" the span 0 to 2
        // covers "f(".
        EXPECT_EQ(c.end, builder.relative(builder.errorSpans[0].end)) << c.why;
    }
}

TEST(ErrorSpans, EmptyElsePartHasNoPlace)
{
    RecordingBuilder builder;
    builder.throwing.insert("ifEnd");
    // An error raised by an operation is recorded, yet the parse still returns 0.
    ASSERT_EQ(0, parseFragment("void f() { if (a) x; }", &builder, true, 1, ""));
    ASSERT_EQ(1u, builder.errors.size());
    EXPECT_EQ(0, builder.errorSpans[0].start);
    // These values are read as recorded, not through `relative`: an else part that is absent has
    // no text to point at.
    EXPECT_EQ(-1, builder.errorSpans[0].end);
}

TEST(GuardedOperations, RaisedMessagesAreReportedAsTextAndParsingGoesOn)
{
    RecordingBuilder builder;
    builder.throwing.insert("exprId");
    // The "%d%s" reaches the error unchanged, so the raised text is passed on as text, not as a
    // format.
    builder.throwText = "Unknown identifier: %d%s";
    ASSERT_EQ(0, parseFragment("int x = a; int y;", &builder, true, 1, ""));
    // The declaration of x still completes after the error, and y is read in full.
    EXPECT_EQ(
        "typeInt(0) typeDuplicate exprId(a) error(Unknown identifier: %d%s) declVar(x,1) typePop "
        "typeInt(0) typeDuplicate declVar(y,0) typePop",
        builder.calls);
}

TEST(GuardedOperations, TheRestOfAnActionIsSkipped)
{
    // The transition's action sets the last edge source before its
    // procEdgeEnd; a failing procEdgeEnd still leaves the source for the
    // shorthand edge.
    RecordingBuilder builder;
    builder.throwing.insert("procEdgeEnd");
    ASSERT_EQ(0, parseFragment("process P() { state a, b; init a; trans b -> a { }, -> b { }; }",
                               &builder, true, 1, ""));
    // The second edge "-> b" takes b as its source from the first edge, though that edge's
    // procEdgeEnd raised, so the source is set before procEdgeEnd is called.
    EXPECT_EQ("procBegin(P) procState(a,0) procState(b,0) procStateInit(a) procEdgeBegin(b,a,1) "
              "procEdgeEnd(b,a) error(procEdgeEnd fails) procEdgeBegin(b,b,1) procEdgeEnd(b,b) "
              "error(procEdgeEnd fails) procEnd",
              builder.calls);
}

TEST(UnsupportedOperations, EndTheParseAsAnErrorAtTheCurrentSpan)
{
    struct UnsupportedCase {
        const char* operation;
        const char* text;
        const char* calls;
        int start, end;
    };
    const UnsupportedCase cases[] = {
        {"typeInt", "int x; int y;", "typeInt error(typeInt is not supported)", 0, 3},
        {"blockBegin", "void f() { { } }",
         "typeVoid declFuncBegin(f) blockBegin error(procBegin is not supported)", 11, 12},
        {"exprBinary", "bool b = 1 < 2;",
         "typeBool(0) typeDuplicate exprNar(1) exprNar(2) exprBinary error(exprBinary is not "
         "supported)",
         9, 14},
    };
    for (const UnsupportedCase& c : cases) {
        RecordingBuilder builder;
        // Unlike a raised operation, an unsupported one ends the parse at its first call.
        builder.unsupported.insert(c.operation);
        EXPECT_EQ(-1, parseFragment(c.text, &builder, true, 1, "")) << c.operation;
        // The call lists stop at the error, so nothing after the unsupported operation is read: in
        // the first case "int y" never reaches the builder.
        EXPECT_EQ(c.calls, builder.calls) << c.operation;
        ASSERT_EQ(1u, builder.errorSpans.size());
        EXPECT_EQ(c.start, builder.relative(builder.errorSpans[0].start)) << c.operation;
        // Traced for "bool b = 1 < 2;": '1' is at 9 and '2' at 13, so the span 9 to 14 covers the
        // whole comparison.
        EXPECT_EQ(c.end, builder.relative(builder.errorSpans[0].end)) << c.operation;
    }
    // The scanner is ready for the next parse.
    RecordingBuilder next;
    // A fresh parse after the aborted one reads normally, so the scanner leaves no state behind.
    EXPECT_EQ(0, parseFragment("int z;", &next, true, 1, ""));
    EXPECT_EQ("typeInt(0) typeDuplicate declVar(z,0) typePop", next.calls);
}

TEST(Streams, SystemAndPropertyStreamsAreReadInBlocks)
{
    // Over two stream buffers of declarations, and one name longer than a
    // buffer, which makes the buffer grow.
    std::string longName(20000, 'n');
    // 4000 copies of "int x; " give 28000 characters before the 20000-character name.
    std::string text = repeat("int x; ", 4000) + "int " + longName + "; system P;";
    FILE* f = streamOf(text);
    RecordingBuilder builder;
    EXPECT_EQ(0, parseSystemStream(f, &builder, true));
    std::fclose(f);
    EXPECT_EQ(4000, countOf(builder.calls, "declVar(x,0)"));
    EXPECT_EQ(1, countOf(builder.calls, "declVar(" + longName + ",0)"));
    // The last 16 characters show the system line and the closing call were reached after the long
    // name.
    EXPECT_EQ(" process(P) done", builder.calls.substr(builder.calls.size() - 16));
    EXPECT_TRUE(builder.errors.empty());

    // A CR LF pair ends the first property just as a plain line feed ends the second.
    FILE* p = streamOf("E<> a\r\nA[] b\n");
    RecordingBuilder properties;
    EXPECT_EQ(0, parsePropertyStream(p, &properties));
    std::fclose(p);
    EXPECT_EQ("exprId(a) property(EF) exprId(b) property(AG)", properties.calls);
}

TEST(Streams, OlderSyntaxFromAStringAndAStream)
{
    const char* text = "const N 1; process P { state s; init s; } p := P(); system p;";
    RecordingBuilder fromString;
    // The `false` flag selects the older syntax, in which "const N 1" and ":=" parse.
    EXPECT_EQ(0, parseSystemString(text, &fromString, false));
    FILE* f = streamOf(text);
    RecordingBuilder fromStream;
    EXPECT_EQ(0, parseSystemStream(f, &fromStream, false));
    std::fclose(f);
    // The stream path must drive the builder through the same call sequence as the string path.
    EXPECT_EQ(fromString.calls, fromStream.calls);
    EXPECT_EQ(
        "typeInt(1) typeDuplicate exprNar(1) declVar(N,1) typePop procBegin(P) procState(s,0) "
        "procStateInit(s) procEnd instantiationBegin(p,0,P) instantiationEnd(p,0,P,0) process(p) "
        "done",
        fromString.calls);
}

TEST(Streams, AFailedReadIsAnErrorOfTheModel)
{
    FILE* f = std::tmpfile();
    std::string path = "/proc/self/fd/" + std::to_string(fileno(f));
    // Reopening the temporary file's descriptor write-only through /proc gives a stream every read
    // from fails.
    FILE* writeOnly = std::fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, writeOnly);
    RecordingBuilder builder;
    int result = 0;
    EXPECT_NO_THROW(result = parseSystemStream(writeOnly, &builder, true));
    std::fclose(writeOnly);
    std::fclose(f);
    EXPECT_EQ(-1, result);
    // The failed read reaches the builder as the scanner's own message, not as an exception.
    EXPECT_EQ(std::vector<std::string>{"input in flex scanner failed"}, builder.errors);

    RecordingBuilder next;
    // The failed read does not stop the next parse from reading normally.
    EXPECT_EQ(0, parseFragment("x", &next, true, 11, ""));
    EXPECT_EQ("exprId(x)", next.calls);
}

TEST(Streams, AnUnclosedCommentDoesNotLeakIntoTheNextParse)
{
    RecordingBuilder first;
    parseFragment("a /* b", &first, true, 11, "");
    // Reading stops at the open comment with a single error after `a`.
    EXPECT_EQ("exprId(a) error(Unclosed comment.)", first.calls);
    RecordingBuilder second;
    EXPECT_EQ(0, parseFragment("c + 1", &second, true, 11, ""));
    // The second parse starts outside any comment, so "c + 1" reads as a normal sum.
    EXPECT_EQ("exprId(c) exprNar(1) exprBinary(PLUS)", second.calls);
}
