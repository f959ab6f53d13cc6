// The XML model reader over the system builder: element paths, name checks,
// missing elements, structural problems recorded as errors, texts whose
// first node is a comment, and texts taken whole across processing
// instructions and entity references.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "modellib/readers/system_builder.h"
#include "modellib/readers/xml_reader.h"

namespace xml_reader_test {

using namespace ZEVO;

namespace {
// The full text form of every error of a system.
std::vector<std::string> errorTexts(TimedAutomataSystem& system)
{
    std::vector<std::string> texts;
    for (const ZEVO::error_t& error : system.getErrors()) {
        std::ostringstream out;
        // The stream operator writes the whole record: the message, then the element path, then
        // the span of lines and columns inside that element's own text. The tests compare these
        // full strings.
        out << error;
        texts.push_back(out.str());
    }
    return texts;
}

// Reads one document held in memory. The builder lives only while the constructor runs; the
// system, with everything read into it, stays with the Read so the test can look at it afterwards.
struct Read {
    TimedAutomataSystem system;
    // The value readXMLBuffer returned. Problems in the model go to the system's error list, not
    // here.
    int result;
    std::vector<std::string> errors;

    explicit Read(const std::string& document)
    {
        SystemBuilder builder(&system);
        // The size is passed rather than a C string, so NUL bytes inside the document are kept.
        // The UTF-16, UTF-32 and NUL tests below depend on this.
        result = readXMLBuffer(document.data(), document.size(), &builder, true);
        errors = errorTexts(system);
    }
};

std::string nta(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta>" + body + "</nta>";
}

// A template with one location "a" (id "a") as initial location, the
// given extra content after the location, and the system line.
std::string oneTemplate(const std::string& name, const std::string& extra = "")
{
    // The template is instantiated by "system P;". A name that does not read as P leaves that
    // system line unresolved.
    return nta("<template><name>" + name +
               "</name><location id=\"a\"><name>a</name></location>"
               "<init ref=\"a\"/>" +
               extra + "</template><system>system P;</system>");
}

bool declared(TimedAutomataSystem& system, const std::string& name)
{
    // The symbol found is thrown away; only whether resolve succeeds in the frame of the global
    // declarations matters here.
    symbol_t symbol;
    return system.getGlobals().frame.resolve(name, symbol);
}
}

TEST(XMLReader, NameChecks)
{
    struct Case {
        const char* name;
        std::vector<std::string> errors;
    };
    // Each span covers the whole written name, blanks included: "1abc" gives columns 0 to 4 and
    // three blanks give 0 to 3. The name "  P\n" is accepted once its surrounding blanks are
    // dropped.
    const Case cases[] = {
        {"P", {}},
        {"  P\n", {}},
        {"select", {}},  // a keyword of the current syntax only
        {"1abc",
         {"Invalid identifier in /nta/template[1]/name at line 1 column 0 to line 1 column 4"}},
        {"P Q",
         {"Invalid identifier in /nta/template[1]/name at line 1 column 0 to line 1 column 3"}},
        {"   ",
         {"Identifier expected in /nta/template[1]/name at line 1 column 0 to line 1 column 3"}},
        {"trans",
         {"Keywords are not allowed here in /nta/template[1]/name at line 1 column 0 to line 1 "
          "column 5"}},
        {"int",
         {"Keywords are not allowed here in /nta/template[1]/name at line 1 column 0 to line 1 "
          "column 3"}},
    };
    for (const Case& c : cases) {
        Read read(oneTemplate(c.name));
        // Every case returns 0, even those that record errors.
        EXPECT_EQ(read.result, 0);
        // A rejected name leaves the template unnamed, so "system P;" fails
        // too; only the name's own report is looked at here.
        std::vector<std::string> nameErrors;
        for (const std::string& error : read.errors) {
            // Matching "/name " with its trailing blank keeps only errors whose path ends at a
            // name element. The follow-on error of the system line, placed at /nta/system, is left
            // out.
            if (error.find("/name ") != std::string::npos) {
                nameErrors.push_back(error);
            }
        }
        EXPECT_EQ(nameErrors, c.errors) << "name \"" << c.name << "\"";
    }
}

TEST(XMLReader, LocationNamesAndDefaults)
{
    // Location id0 keeps its name, select. Location id1 has no name, and id2's name int is
    // refused, so both get an underscore followed by their id. The init and transition refs still
    // find them by id.
    Read read(nta("<template><name>P</name>"
                  "<location id=\"id0\"><name>select</name></location>"
                  "<location id=\"id1\"/>"
                  "<location id=\"id2\"><name>int</name></location>"
                  "<init ref=\"id1\"/>"
                  "<transition><source ref=\"id0\"/><target ref=\"id2\"/></transition>"
                  "</template><system>system P;</system>"));
    EXPECT_EQ(read.errors,
              std::vector<std::string>{
                  "Keywords are not allowed here in "
                  "/nta/template[1]/location[3]/name at line 1 column 0 to line 1 column 3"});
    template_t& p = read.system.getTemplates().front();
    std::vector<std::string> names;
    for (state_t& state : p.states) {
        names.push_back(state.uid.getName());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"select", "_id1", "_id2"}));
    EXPECT_EQ(p.init.getName(), "_id1");
    ASSERT_EQ(p.edges.size(), 1u);
    // The edge points at the stored state, so its name shows that the ref id2 resolved to the
    // location whose name was refused.
    EXPECT_EQ(p.edges.front().dst->uid.getName(), "_id2");
}

TEST(XMLReader, MissingInitialStateAndSystemTag)
{
    struct Case {
        const char* why;
        std::string document;
        std::vector<std::string> errors;
    };
    // Compare "init without ref" with "no init". A missing initial state is reported, yet the
    // system element after the template is still read. Only the second-label case loses a system
    // line that is present.
    const Case cases[] = {
        {"no init",
         nta("<template><name>P</name><location id=\"a\"/></template><imports/>"),
         {"Missing initial state in /nta/template[1] at line 1 column 0 to line 1 column 1",
          "Missing system tag in /nta at line 1 column 0 to line 1 column 1"}},
        {"init without ref",
         nta("<template><name>P</name><location id=\"a\"/><init/></template>"
             "<system>system P;</system>"),
         {"Missing initial state in /nta/template[1] at line 1 column 0 to line 1 column 1"}},
        // A second label ends the reading of the location's template and of
        // everything after it.
        {"second label",
         nta("<template><name>P</name><location id=\"a\">"
             "<label kind=\"comments\">c</label><label kind=\"invariant\">true</label>"
             "</location><init ref=\"a\"/></template><system>system P;</system>"),
         {"Missing initial state in /nta/template[1] at line 1 column 0 to line 1 column 1",
          "Missing system tag in /nta at line 1 column 0 to line 1 column 1"}},
        // The look for the system element stops at the end of nta, whatever
        // nta holds before it.
        {"no system after the globals",
         nta("<declaration>int g;</declaration>"),
         {"Missing system tag in /nta at line 1 column 0 to line 1 column 1"}},
        {"no system after an instantiation",
         nta("<template><name>P</name><location id=\"a\"/><init ref=\"a\"/></template>"
             "<instantiation>Q = P();</instantiation>"),
         {"Missing system tag in /nta at line 1 column 0 to line 1 column 1"}},
        {"no init, no system",
         nta("<template><name>P</name><location id=\"a\"/></template>"),
         {"Missing initial state in /nta/template[1] at line 1 column 0 to line 1 column 1",
          "Missing system tag in /nta at line 1 column 0 to line 1 column 1"}},
        {"a template that is its own end",
         nta("<template></template>"),
         {"Missing initial state in /nta/template[1] at line 1 column 0 to line 1 column 1",
          "Missing system tag in /nta at line 1 column 0 to line 1 column 1"}},
        {"empty nta",
         nta(""),
         {"Missing system tag in /nta at line 1 column 0 to line 1 column 1"}},
        {"empty nta element",
         "<?xml version=\"1.0\"?>\n<nta/><!-- after the root -->",
         {"Missing system tag in /nta at line 1 column 0 to line 1 column 1"}},
    };
    for (const Case& c : cases) {
        Read read(c.document);
        EXPECT_EQ(read.result, 0) << c.why;
        // Whole vectors are compared, so the order of errors is checked too: the template's report
        // comes before the one at /nta.
        EXPECT_EQ(read.errors, c.errors) << c.why;
    }
}

TEST(XMLReader, StructuralProblemsAreErrorsOfTheModel)
{
    // g is declared first in every document except the no-nta case. Whether g is declared
    // afterwards shows how far reading got before the problem.
    const std::string globals = "<declaration>int g;</declaration>";
    const std::string location = "<location id=\"a\"/><init ref=\"a\"/>";
    struct Case {
        const char* why;
        std::string document;
        std::string error;
    };
    const Case cases[] = {
        // libxml2 finds this one before it hands out the first nodes.
        {"not well formed", nta(globals + "<template><name>P</name></nta>"),
         "Opening and ending tag mismatch: template line 2 and nta in XML document at line 2 "
         "column 69 in /nta at line 1 column 0 to line 1 column 1"},
        {"no system before the end", nta(globals),
         "Missing system tag in /nta at line 1 column 0 to line 1 column 1"},
        {"unknown element", nta(globals + "<template><name>P</name><foo/></template>"),
         "Unknown tag in XML file in /nta/template[1] at line 1 column 0 to line 1 column 1"},
        {"no nta", "<system>" + globals + "</system>",
         "Missing nta element in /nta at line 1 column 0 to line 1 column 1"},
        {"no source",
         nta(globals + "<template>" + location +
             "<transition><target ref=\"a\"/></transition>"
             "</template>"),
         "Missing source element in /nta/template[1]/transition[1] at line 1 column 0 to line 1 "
         "column 1"},
        {"no target",
         nta(globals + "<template>" + location +
             "<transition><source ref=\"a\"/></transition>"
             "</template><system>system P;</system>"),
         "Missing target element in /nta/template[1]/transition[1] at line 1 column 0 to line 1 "
         "column 1"},
        {"unknown source",
         nta(globals + "<template>" + location +
             "<transition><source ref=\"b\"/>"
             "<target ref=\"a\"/></transition></template>"),
         "Missing reference in /nta/template[1]/transition[1]/source at line 1 column 0 to line 1 "
         "column 1"},
        {"source without ref",
         nta(globals + "<template>" + location +
             "<transition><source/>"
             "<target ref=\"a\"/></transition></template>"),
         "Missing reference in /nta/template[1]/transition[1]/source at line 1 column 0 to line 1 "
         "column 1"},
        {"unknown init",
         nta(globals + "<template><location id=\"a\"/><init ref=\"b\"/></template>"),
         "Missing reference in /nta/template[1]/init at line 1 column 0 to line 1 column 1"},
    };
    for (const Case& c : cases) {
        Read read(c.document);
        EXPECT_EQ(read.result, 0) << c.why;
        ASSERT_FALSE(read.errors.empty()) << c.why;
        // Even cases with no system element end on their own structural error rather than on
        // "Missing system tag", so reading does not go on to look for one.
        EXPECT_EQ(read.errors.back(), c.error) << c.why;
        // What was read before the problem stays with the builder.
        bool readBefore =
            c.document.rfind("<system>", 0) != 0 && c.why != std::string("not well formed");
        EXPECT_EQ(declared(read.system, "g"), readBefore) << c.why;
    }
}

TEST(XMLReader, EmptyDocumentGivesAnError)
{
    Read read("");
    // An empty buffer gives exactly one error, placed at /nta although no element was read.
    ASSERT_EQ(read.errors.size(), 1u);
    EXPECT_EQ(read.errors[0],
              "Unexpected end of XML document in /nta at line 1 column 0 to line 1 column 1");
}

TEST(XMLReader, TextsArePlacedByPathLineAndColumn)
{
    Read read(
        nta("<declaration>int a;\nint b = c;</declaration>"
            "<template><name>P</name><declaration>int d = e;</declaration>"
            "<location id=\"a\"><label kind=\"invariant\">f</label></location><init ref=\"a\"/>"
            "</template>"
            "<template><name>Q</name>"
            "<location id=\"q1\"/><location id=\"q2\"><name>while</name></location><location "
            "id=\"q3\"/>"
            "<location id=\"q4\"><name>int</name></location>"
            "<init ref=\"q1\"/></template>"
            "<system>system P, Q, R;</system>"));
    // Each span lies within its own element's text. c sits on the declaration's second line at
    // column 8, and R is at index 13 of "system P, Q, R;". Q's location named while raises
    // nothing; only int is refused.
    std::vector<std::string> expected = {
        "Unknown identifier: c in /nta/declaration at line 2 column 8 to line 2 column 9",
        "Unknown identifier: e in /nta/template[1]/declaration at line 1 column 8 to line 1 column "
        "9",
        "Unknown identifier: f in /nta/template[1]/location[1]/label[1] at line 1 column 0 to line "
        "1 column 1",
        "Keywords are not allowed here in /nta/template[2]/location[4]/name at line 1 column 0 to "
        "line 1 column 3",
        "No such process: R in /nta/system at line 1 column 13 to line 1 column 14",
    };
    EXPECT_EQ(read.errors, expected);
}

TEST(XMLReader, TransitionLabelPaths)
{
    std::string locations = "<location id=\"a\"/><init ref=\"a\"/>";
    std::string edge = "<transition><source ref=\"a\"/><target ref=\"a\"/></transition>";
    // The third transition mixes two nails, one with attributes and one with text, among its
    // labels. The comments label still takes place label[2], so the assignment is label[3].
    std::string third =
        "<transition><source ref=\"a\"/><target ref=\"a\"/>"
        "<label kind=\"guard\">u</label><label kind=\"comments\">v</label>"
        "<label kind=\"assignment\">w = 1</label><nail x=\"1\" y=\"2\"/><nail>1 2</nail>"
        "</transition>";
    Read read(nta("<template><name>P</name>" + locations +
                  "</template>"
                  "<template><name>Q</name>" +
                  locations + edge + "<transition/>" + edge + third +
                  "</template><system>system P, Q;</system>"));
    // The empty transition is skipped, but it counts among the siblings
    // read, so the third edge is transition[4].
    EXPECT_EQ(read.errors, (std::vector<std::string>{
                               "Unknown identifier: u in /nta/template[2]/transition[4]/label[1] "
                               "at line 1 column 0 to line 1 column 1",
                               "Unknown identifier: w in /nta/template[2]/transition[4]/label[3] "
                               "at line 1 column 0 to line 1 column 1"}));
    // Only Q has transitions, so back() is Q. Three edges remain because the empty transition
    // yields none.
    EXPECT_EQ(read.system.getTemplates().back().edges.size(), 3u);
}

TEST(XMLReader, ManyTransitionsAreCountedAsTheyAreRead)
{
    // Every label of a template with many edges names its edge's place among
    // all siblings read before it: locations and transitions, nails between.
    // Counting them again for every path made reading quadratic in the edges.
    constexpr int edges = 5000;
    std::string body =
        "<template><name>P</name><location id=\"a\"/><location id=\"b\"/><init ref=\"a\"/>";
    for (int i = 1; i <= edges; ++i) {
        body += "<transition><source ref=\"a\"/><target ref=\"b\"/>";
        // Only the first and last edges carry labels, so exactly two errors are expected for any
        // value of edges. The select text is valid and adds no error.
        if (i == 1 || i == edges) {
            body += "<label kind=\"select\">s : int[0,1]</label><label kind=\"guard\">u</label>";
        }
        body += "<nail x=\"1\" y=\"2\"/></transition>";
    }
    Read read(nta(body + "</template><system>system P;</system>"));
    EXPECT_EQ(read.errors,
              (std::vector<std::string>{
                  "Unknown identifier: u in /nta/template[1]/transition[1]/label[2] at line 1 "
                  "column 0 to line 1 column 1",
                  "Unknown identifier: u in /nta/template[1]/transition[5000]/label[2] at line 1 "
                  "column 0 to line 1 "
                  "column 1"}));
    // Every transition has a source and a target, so each of them becomes an edge.
    EXPECT_EQ(read.system.getTemplates().back().edges.size(), static_cast<size_t>(edges));
}

TEST(XMLReader, TextAfterALeadingCommentIsRead)
{
    Read read(nta("<declaration><!-- globals --><![CDATA[int x;]]>\n<!-- two\nlines -->\nint y = "
                  "z;</declaration>"
                  "<system><!-- none -->system P;</system>"));
    EXPECT_TRUE(declared(read.system, "x"));
    EXPECT_TRUE(declared(read.system, "y"));
    // The comments stand as blanks: lines and columns are the element's own.
    EXPECT_EQ(read.errors,
              (std::vector<std::string>{
                  "Unknown identifier: z in /nta/declaration at line 4 column 8 to line 4 column 9",
                  "No such process: P in /nta/system at line 1 column 20 to line 1 column 21"}));
}

TEST(XMLReader, DuplicateLocationIsReportedAtTheLocation)
{
    // Location b is also named a. The duplicate is placed at the location element, location[2],
    // not at its name element.
    Read read(nta("<template><name>P</name><location id=\"a\"><name>a</name></location>"
                  "<location id=\"b\"><name>a</name><committed/></location>"
                  "<init ref=\"a\"/></template><system>system P;</system>"));
    EXPECT_EQ(read.errors,
              std::vector<std::string>{"Duplicate definition of a in /nta/template[1]/location[2] "
                                       "at line 1 column 0 to line 1 column 1"});
    // The location stays, but its marks are not applied.
    template_t& p = read.system.getTemplates().front();
    ASSERT_EQ(p.states.size(), 2u);
    EXPECT_FALSE(p.states.back().uid.getType().is(COMMITTED));
}

TEST(XMLReader, UnsupportedOperationIsAnError)
{
    // A plain expression builder offers neither declarations nor templates.
    TimedAutomataSystem system;
    // Each operation this builder lacks is recorded as "... is not supported" at the element that
    // asked for it.
    ExpressionBuilder builder(&system);
    // This overload takes a C string without a size. The temporary made by nta lives until the end
    // of the full expression, so the pointer stays valid for the whole read.
    int result =
        readXMLBuffer(nta("<declaration>int x;</declaration><template><name>P</name></template>"
                          "<system>system P;</system>")
                          .c_str(),
                      &builder, true);
    EXPECT_EQ(result, 0);
    // The template operation ends the reading: the system line is not read.
    EXPECT_EQ(
        errorTexts(system),
        (std::vector<std::string>{
            "declVar is not supported in /nta/declaration at line 1 column 4 to line 1 column 5",
            "procBegin is not supported in /nta/template[1] at line 1 column 0 to line 1 column "
            "1"}));
}

TEST(XMLReader, InvariantsAndLabelKinds)
{
    // The leading <template/> is not stored, yet it still counts in paths, so P's elements are
    // under template[2]. The locations have ids but no names, so the states read _a to _d.
    Read read(nta("<template/>"
                  "<template><name>P</name><declaration>clock x;</declaration>"
                  "<location id=\"a\"><label kind=\"invariant\">x &lt;= 2</label></location>"
                  "<location id=\"b\"><label kind=\"invariant\">x &lt;=</label></location>"
                  "<location id=\"c\"><label kind=\"comments\">x &lt;= 2</label></location>"
                  "<location id=\"d\"><label kind=\"invariant\">   </label></location>"
                  "<init ref=\"a\"/>"
                  "<transition><source ref=\"a\"/><target ref=\"b\"/>"
                  "<label kind=\"invariant\">x &gt; 1</label><label kind=\"guard\">x &gt; "
                  "3</label></transition>"
                  "</template><system>system P;</system>"));
    ASSERT_EQ(read.system.getTemplates().size(), 1u);  // the empty template is skipped
    template_t& p = read.system.getTemplates().front();
    // c holds its expression only in a comments label and d's invariant is blanks. Both stay empty
    // without raising an error.
    std::vector<std::string> invariants;
    for (state_t& state : p.states) {
        invariants.push_back(state.uid.getName() + ":" + state.invariant.toString());
    }
    // b's invariant is a syntax error the parser gives up on.
    EXPECT_EQ(invariants, (std::vector<std::string>{"_a:x <= 2", "_b:", "_c:", "_d:"}));
    ASSERT_EQ(read.errors.size(), 1u);
    // rfind from position 0 only tests whether the message starts with "syntax error". The rest of
    // the parser's wording is left open.
    EXPECT_EQ(read.errors[0].rfind("syntax error", 0), 0u) << read.errors[0];
    EXPECT_NE(read.errors[0].find(" in /nta/template[2]/location[2]/label[1] at line 1"),
              std::string::npos);
    // A transition label of kind invariant gives the edge nothing.
    ASSERT_EQ(p.edges.size(), 1u);
    // The guard is printed back from the parsed expression, so the entity &gt; was turned into >
    // before parsing.
    EXPECT_EQ(p.edges.front().guard.toString(), "x > 3");
}

TEST(XMLReader, FileReaderReadsTheSameDocument)
{
    std::string document = oneTemplate("P");
    // TempDir ends with a path separator, so the file name is appended directly.
    std::string name = ::testing::TempDir() + "kelvor_xml_reader_test.xml";
    FILE* file = std::fopen(name.c_str(), "w");
    ASSERT_NE(file, nullptr);
    // fputs stops at the first NUL. The document has none, so the file holds all of it.
    std::fputs(document.c_str(), file);
    std::fclose(file);

    TimedAutomataSystem system;
    SystemBuilder builder(&system);
    EXPECT_EQ(readXMLFile(name.c_str(), &builder, true), 0);
    EXPECT_TRUE(system.getErrors().empty());
    // The system line makes P into one process, the same as reading from memory.
    EXPECT_EQ(system.getProcesses().size(), 1u);
    std::remove(name.c_str());

    TimedAutomataSystem none;
    SystemBuilder noneBuilder(&none);
    // A file that cannot be opened is the only case in this file where the return value is -1, and
    // nothing is recorded in the system.
    EXPECT_EQ(readXMLFile((name + ".missing").c_str(), &noneBuilder, true), -1);
    EXPECT_TRUE(none.getErrors().empty());
}

TEST(XMLReader, BlankOrCommentedSystemIsTheEmptyText)
{
    // Every form without text reads the empty system line; only the empty
    // element, already closed when its text is read, is placed at "/nta".
    struct Case {
        const char* system;
        const char* error;
    };
    // Each form is read as the empty text, so the parser meets its end at once, at column 0, with
    // the span 0 to 0.
    const Case cases[] = {
        {"<system></system>",
         "syntax error, unexpected $end in /nta/system at line 1 column 0 to line 1 column 0"},
        {"<system>  \n </system>",
         "syntax error, unexpected $end in /nta/system at line 1 column 0 to line 1 column 0"},
        {"<system><!-- none --></system>",
         "syntax error, unexpected $end in /nta/system at line 1 column 0 to line 1 column 0"},
        {"<system><!-- a -->  <!-- b --></system>",
         "syntax error, unexpected $end in /nta/system at line 1 column 0 to line 1 column 0"},
        {"<system/>",
         "syntax error, unexpected $end in /nta at line 1 column 0 to line 1 column 0"},
    };
    for (const Case& c : cases) {
        Read read(nta("<template><name>P</name><location id=\"a\"/><init ref=\"a\"/></template>" +
                      std::string(c.system)));
        EXPECT_EQ(read.errors, std::vector<std::string>{c.error}) << c.system;
    }
}

TEST(XMLReader, FunctionLeftOpenByAnAbandonedTextKeepsToItself)
{
    // The global declarations end inside a nested block of f; the parse
    // gives up there. The template's clock is the template's, not a local of
    // f, and its function g gets a body of its own.
    Read read(
        nta("<declaration>int f() { { int x; </declaration>"
            "<template><name>P</name><declaration>clock c; int g() { return 1; }</declaration>"
            "<location id=\"a\"/><init ref=\"a\"/></template><system>system P;</system>"));
    // The global text "int f() { { int x; " is 19 characters long. The unexpected end is placed on
    // its last character, the blank at column 18.
    EXPECT_EQ(read.errors,
              std::vector<std::string>{"syntax error, unexpected $end in /nta/declaration "
                                       "at line 1 column 18 to line 1 column 19"});
    template_t& p = read.system.getTemplates().front();
    ASSERT_EQ(p.variables.size(), 1u);
    EXPECT_EQ(p.variables.front().uid.getName(), "c");
    ASSERT_EQ(p.functions.size(), 1u);
    function_t& g = p.functions.front();
    EXPECT_EQ(g.uid.getName(), "g");
    ASSERT_EQ(g.body->statements.size(), 1u);
    // The dynamic_cast is non-null only when g's single statement is a ReturnStatement, the return
    // 1 of g's own text.
    EXPECT_NE(dynamic_cast<ReturnStatement*>(g.body->statements[0].get()), nullptr);
    // The system line still resolves P, so one process is made despite the syntax error in the
    // globals.
    EXPECT_EQ(read.system.getProcesses().size(), 1u);
}

namespace {
// A document with the given internal subset (none when empty) whose one
// template has an edge with the guard `guard`, written as XML.
std::string guardDocument(const std::string& subset, const std::string& guard)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" +
           (subset.empty() ? std::string() : "<!DOCTYPE nta [" + subset + "]>\n") +
           "<nta><template><name>P</name><location id=\"a\"/><init ref=\"a\"/>"
           "<transition><source ref=\"a\"/><target ref=\"a\"/><label kind=\"guard\">" +
           guard + "</label></transition></template><system>system P;</system></nta>";
}

// Path of the first label of the only transition of the only template, where the guard is written.
const char* const guardPath = "/nta/template[1]/transition[1]/label[1]";

// The error a guard of unknown names gives for the name at `column` on
// `line` of the guard text.
std::string unknownAt(const std::string& name, int line, int column)
{
    // The names used are single letters, so the span always ends one column after it starts.
    return "Unknown identifier: " + name + " in " + guardPath + " at line " + std::to_string(line) +
           " column " + std::to_string(column) + " to line " + std::to_string(line) + " column " +
           std::to_string(column + 1);
}

// A structural error at the guard's label.
std::string atGuard(const std::string& message)
{
    // Problems found while taking the text are placed at the label element as a whole, column 0 to
    // 1, not at a point inside the text.
    return message + " in " + guardPath + " at line 1 column 0 to line 1 column 1";
}
}  // namespace

TEST(XMLReader, TextsAreTakenWhole)
{
    // The names a, b and c are declared nowhere: each error shows that part of
    // the text was read, and where. Markup stands as blanks of its length;
    // an entity's content stands where it is referenced.
    struct Case {
        const char* why;
        std::string subset;
        std::string guard;
        std::vector<std::string> errors;
    };
    // g stands for "b == 1", so the column of b shows where the entity's content was placed.
    const std::string g = "<!ENTITY g \"b == 1\">";
    // In the first case, "a == 0" fills columns 0 to 5 and the eight-character instruction fills 6
    // to 13. Each &amp; counts as the one & it denotes, so b lands at 18. In the nested case, h's
    // "(" is at 5, g's b at 6, and the && at 14 and 15. &#99; then gives c at 17. In the
    // empty-entity case the two references take no columns, so b is at 5.
    const Case cases[] = {
        {"processing instruction",
         "",
         "a == 0<?pi x?> &amp;&amp; b == 1",
         {unknownAt("a", 1, 0), unknownAt("b", 1, 18)}},
        {"instruction without data, over lines",
         "",
         "a<?pi?>\n<?pi x\ny?> &amp;&amp; b",
         {unknownAt("a", 1, 0), unknownAt("b", 3, 7)}},
        {"entity alone", g, "&g;", {unknownAt("b", 1, 0)}},
        {"entity between texts",
         g,
         "a == 0 &amp;&amp; &g; &amp;&amp; c",
         {unknownAt("a", 1, 0), unknownAt("b", 1, 10), unknownAt("c", 1, 20)}},
        {"entities within entities, with character references, a comment and an instruction",
         g + "<!ENTITY h \"(&g;) &amp;&amp; &#99; &lt; 2<!--x--><?p q?>\">",
         "a &amp;&amp; &h;",
         {unknownAt("a", 1, 0), unknownAt("b", 1, 6), unknownAt("c", 1, 17)}},
        {"empty entity",
         "<!ENTITY e \"\">",
         "a&e;&e; == b",
         {unknownAt("a", 1, 0), unknownAt("b", 1, 5)}},
        {"element inside the text",
         "",
         "a == 0<nail/> &amp;&amp; b == 1",
         {atGuard("Invalid nesting in XML document")}},
        {"element inside an entity",
         "<!ENTITY n \"b<nail/>\">",
         "a == &n;",
         {atGuard("Invalid nesting in XML document")}},
        {"external entity",
         "<!ENTITY e SYSTEM \"file:///etc/hostname\">",
         "a == &e;",
         {atGuard("External entity not read: e")}},
        {"external entity by a made-up address",
         "<!ENTITY e PUBLIC \"-//Kelvor//Example//EN\" \"http://kelvor.example/e.txt\">",
         "&e;",
         {atGuard("External entity not read: e")}},
        // libxml2 refuses these itself: the document is not well formed.
        {"undeclared entity",
         g,
         "&zz;",
         {"Entity 'zz' not defined in XML document at line 3 column 133 in /nta at line 1 "
          "column 0 to line 1 column 1"}},
    };
    for (const Case& c : cases) {
        // Each text goes into a guard, the label kind whose unknown names are reported here.
        Read read(guardDocument(c.subset, c.guard));
        EXPECT_EQ(read.errors, c.errors) << c.why;
    }
}

namespace {
// A template P of two locations A (id "a") and B (id "b") with `body`
// after them, under the internal subset `subset`.
std::string twoLocations(const std::string& subset, const std::string& locationA,
                         const std::string& body)
{
    // The global clock x makes the guard x >= 2 valid, so cases that expect no errors get none.
    // locationA is placed inside A, after its name.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE nta [" + subset +
           "]>\n<nta><declaration>clock x;</declaration><template><name>P</name>"
           "<location id=\"a\"><name>A</name>" +
           locationA + "</location><location id=\"b\"><name>B</name></location><init ref=\"a\"/>" +
           body + "</template><system>system P;</system></nta>";
}

// Every location and edge of the first template: "A:(committed (location))",
// "A->B [x >= 2]" (the guard false reads 0).
std::vector<std::string> shape(TimedAutomataSystem& system)
{
    std::vector<std::string> out;
    // Only the first template is looked at; every document here has one.
    template_t& t = system.getTemplates().front();
    for (state_t& state : t.states) {
        out.push_back(state.uid.getName() + ":" + state.uid.getType().toString());
    }
    for (edge_t& edge : t.edges) {
        out.push_back(edge.src->uid.getName() + "->" + edge.dst->uid.getName() + " [" +
                      edge.guard.toString() + "]");
    }
    return out;
}
}  // namespace

TEST(XMLReader, EntitiesBetweenElementsBringTheirElements)
{
    // What an entity brings is read as if written where it is referenced:
    // its elements, their attributes and texts, with references inside them
    // in turn; element paths count them where they stand.
    const std::string edge = "<transition><source ref=\"a\"/><target ref=\"b\"/>";
    const std::string guard = "<label kind=\"guard\">x &gt;= 2</label>";
    const std::string plainA = "A:(location)";
    const std::string committedA = "A:(committed (location))";
    const std::string plainB = "B:(location)";
    struct Case {
        const char* why;
        std::string subset, locationA, body;
        std::vector<std::string> shape;
        std::vector<std::string> errors;
    };
    // The entity t carries a whole transition, so two references make two equal edges. In the last
    // case the transition with the external entity gives no edge, so only A and B appear in the
    // shape.
    const Case cases[] = {
        {"a guard label in a transition",
         "<!ENTITY g '<label kind=\"guard\">false</label>'>",
         "",
         edge + "&g;</transition>",
         {plainA, plainB, "A->B [0]"},
         {}},
        {"a mark in a location",
         "<!ENTITY c \"<committed/>\">",
         "&c;",
         edge + guard + "</transition>",
         {committedA, plainB, "A->B [x >= 2]"},
         {}},
        {"a mark written with an end tag, after blanks and a comment",
         "<!ENTITY c \" <!-- c --><committed></committed>\">",
         "&c;",
         "",
         {committedA, plainB},
         {}},
        {"a whole transition, its guard from a text entity",
         "<!ENTITY two \"2\"><!ENTITY t '<transition><source ref=\"a\"/><target ref=\"b\"/>"
         "<label kind=\"guard\">x &gt;= &two;</label></transition>'>",
         "",
         "&t;&t;",
         {plainA, plainB, "A->B [x >= 2]", "A->B [x >= 2]"},
         {}},
        {"entities within entities, empty ones among them",
         "<!ENTITY e \"\"><!ENTITY g '&e;<label kind=\"guard\">false</label>&e;'>"
         "<!ENTITY t '<transition>&e;<source ref=\"a\"/><target ref=\"b\"/>&g;</transition>'>",
         "",
         "&e;&t;&e;",
         {plainA, plainB, "A->B [0]"},
         {}},
        {"paths count elements from entities",
         "<!ENTITY g '<label kind=\"guard\">y</label>'>",
         "",
         edge + "<label kind=\"assignment\">x = 0</label>&g;</transition>",
         {},
         {"Unknown identifier: y in /nta/template[1]/transition[1]/label[2] at line 1 column 0 "
          "to line 1 column 1"}},
        {"an unknown element from an entity",
         "<!ENTITY u \"<unknown/>\">",
         "&u;",
         "",
         {},
         {"Unknown tag in XML file in /nta/template[1]/location[1] at line 1 column 0 to line 1 "
          "column 1"}},
        {"an external entity between elements",
         "<!ENTITY e SYSTEM \"file:///etc/hostname\">",
         "",
         edge + "&e;</transition>",
         {plainA, plainB},
         {"External entity not read: e in /nta/template[1]/transition[1] at line 1 column 0 to "
          "line 1 column 1"}},
    };
    for (const Case& c : cases) {
        Read read(twoLocations(c.subset, c.locationA, c.body));
        EXPECT_EQ(read.errors, c.errors) << c.why;
        // An empty shape means only the errors are checked for that case.
        if (!c.shape.empty()) {
            EXPECT_EQ(shape(read.system), c.shape) << c.why;
        }
    }
}

TEST(XMLReader, LabelsNoStepReadsArePassedOver)
{
    // Labels of other kinds are not read, so what they hold is no error;
    // the guard after them is read as usual.
    const std::string subset = "<!ENTITY e SYSTEM \"http://kelvor.example/e.txt\">";
    std::string document = guardDocument(subset, "a");
    // Each part would be an error in a guard: a nail element, an external entity reference inside
    // it and outside it, and an instruction.
    const std::string ignored = "<label kind=\"comments\">see <nail>&e;</nail><?p?> &e;</label>";
    // Inserted before the guard label, the ignored label moves the guard to label[2].
    document.insert(document.find("<label kind=\"guard\">"), ignored);
    const std::string location = "<location id=\"a\"/>";
    // A copy also goes inside the location, so location labels of kinds that are not read are
    // passed over the same way.
    document.replace(document.find(location), location.size(),
                     "<location id=\"a\">" + ignored + "</location>");
    Read read(document);
    EXPECT_EQ(read.errors, (std::vector<std::string>{
                               "Unknown identifier: a in /nta/template[1]/transition[1]/label[2] "
                               "at line 1 column 0 to line 1 column 1"}));
}

TEST(XMLReader, DocumentTypeIsNotLoaded)
{
    // An external document type names a file that is never fetched.
    std::string document = oneTemplate("P");
    // The DOCTYPE goes just before <nta>, after the XML declaration. The document must still read
    // with no error and one process.
    document.insert(
        document.find("<nta>"),
        "<!DOCTYPE nta PUBLIC \"-//Kelvor//Example//EN\" \"http://kelvor.example/nta.dtd\">\n");
    Read read(document);
    EXPECT_TRUE(read.errors.empty());
    EXPECT_EQ(read.system.getProcesses().size(), 1u);
}

TEST(XMLReader, EntityExpansionIsBounded)
{
    // Nested references that multiply: libxml2 finds the amplification.
    std::string laughs = "<!ENTITY l0 \"lol\">";
    // l0 is three characters, and each level references the one below ten times. So l9 stands for
    // 10 to the 9th copies of lol, three billion characters, from a subset of a few hundred bytes.
    for (int i = 1; i < 10; ++i) {
        laughs += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) {
            laughs += "&l" + std::to_string(i - 1) + ";";
        }
        laughs += "\">";
    }
    Read loops(guardDocument(laughs, "&l9;"));
    ASSERT_EQ(loops.errors.size(), 1u);
    // Only the start of the message is fixed; the line and column after it are libxml2's.
    EXPECT_EQ(loops.errors[0].rfind("Detected an entity reference loop in XML document at line ", 0),
              0u)
        << loops.errors[0];

    // One large entity referenced many times: each reference is short, the
    // text it stands for is not, and the reader counts what it adds.
    const std::size_t size = 100000;
    const std::string big = "<!ENTITY b \"" + std::string(size, ' ') + "\">";
    std::string within;
    // The loop stops at the first count n for which n times size reaches maxEntityText minus two
    // sizes. The step before it failed that test, so n times size stays below maxEntityText minus
    // one size, and the expansion fits.
    for (std::size_t k = 0; k * size < XMLCursor::maxEntityText - 2 * size; ++k) {
        within += "&b;";
    }
    Read fits(guardDocument(big, within + "a"));
    EXPECT_EQ(fits.errors, (std::vector<std::string>{
                               unknownAt("a", 1, static_cast<int>(within.size() / 3 * size))}));
    // Three more references add three sizes, which takes the total past maxEntityText. The reader
    // reports this at the guard.
    Read beyond(guardDocument(big, within + "&b;&b;&b;a"));
    EXPECT_EQ(beyond.errors, (std::vector<std::string>{atGuard(
                                 "Entities expand to more than 10000000 bytes in XML document")}));
}

TEST(XMLReader, FaultsLibxml2StopsAtAreNamedWithTheirPlace)
{
    // libxml2's own message, on one line, with its line and column of the
    // whole document; the record sits at /nta.
    const std::string template1 = "<template><name>P</name><location id=\"a\"/><init ref=\"a\"/>";
    struct Case {
        const char* why;
        std::string document;
        std::string error;
    };
    const Case cases[] = {
        {"mismatched end tag",
         nta("<declaration>int i;</declaraton><system>system P;</system>"),
         "Opening and ending tag mismatch: declaration line 2 and declaraton in XML document at "
         "line 2 column 38 in /nta at line 1 column 0 to line 1 column 1"},
        {"bytes that are not UTF-8, their second line kept",
         nta("<declaration>int \xff;</declaration>"),
         "Input is not proper UTF-8, indicate encoding ! Bytes: 0xFF 0x3B 0x3C 0x2F in XML "
         "document at line 2 column 23 in /nta at line 1 column 0 to line 1 column 1"},
        {"unknown encoding",
         "<?xml version=\"1.0\" encoding=\"klingon\"?>\n<nta/>",
         "Unsupported encoding klingon in XML document at line 1 column 39 in /nta at line 1 "
         "column 0 to line 1 column 1"},
        {"entity declared nowhere, without a document type",
         nta("<declaration>int &zz;</declaration>"),
         "Entity 'zz' not defined in XML document at line 2 column 27 in /nta at line 1 column 0 "
         "to line 1 column 1"},
        {"entities that refer to each other",
         "<!DOCTYPE nta [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]>\n"
         "<nta><declaration>&a;</declaration></nta>",
         "Detected an entity reference loop in XML document at line 2 column 22 in /nta at line "
         "1 column 0 to line 1 column 1"},
        {"an entity whose content is not balanced, at its reference",
         "<!DOCTYPE nta [<!ENTITY a \"<x>\">]>\n<nta><declaration>&a;</declaration></nta>",
         "Entity 'a' failed to parse in XML document at line 2 column 22 in /nta at line 1 column "
         "0 to line 1 column 1"},
        {"an attribute value of 20 MB",
         nta("<template><location id=\"" + std::string(20000000, 'a') + "\"/></template>"),
         "internal error: Huge input lookup (markup longer than 10000000 bytes) in XML document "
         "at line 2 column 16 in /nta at line 1 column 0 to line 1 column 1"},
        {"an element name of 1,000,000 characters",
         nta(template1 + "<" + std::string(1000000, 'n') + "/></template>"),
         "Name too long: NCName in XML document at line 2 column 64 in /nta at line 1 column 0 "
         "to line 1 column 1"},
        {"the end of a document without its root",
         "<?xml version=\"1.0\"?>\n",
         "Unexpected end of XML document in /nta at line 1 column 0 to line 1 column 1"},
    };
    for (const Case& c : cases) {
        Read read(c.document);
        // Each fault leaves exactly one error.
        EXPECT_EQ(read.errors, std::vector<std::string>{c.error}) << c.why;
    }
}

TEST(XMLReader, OneFaultOfLibxml2HasOnePlaceWhateverTheBlanks)
{
    // libxml2 reads ahead of the element under way as far as its buffers
    // reach, so blanks move the element at which it meets a fault; the
    // record stays at /nta, and only the column in the message moves.
    for (std::size_t blanks : {0, 100, 1000, 5000, 20000}) {
        // The same document is read with gaps of several sizes; only the expected column is worked
        // out from each one.
        const std::string gap(blanks, ' ');
        const std::string document =
            nta("<declaration>clock x;</declaration>" + gap + "<template><name>P</name>" + gap +
                "<location id=\"a\"/><init ref=\"a\"/><transition><source ref=\"a\"/>"
                "<target ref=\"a\"/><label kind=\"guard\">x &gt; 1</labl></transition>"
                "</template><system>system P;</system>");
        // libxml2 places the mismatch just after the end tag.
        const std::size_t column = document.find("</labl>") + 7 - document.find('\n');
        Read read(document);
        EXPECT_EQ(read.errors,
                  std::vector<std::string>{
                      "Opening and ending tag mismatch: label line 2 and labl in XML document at "
                      "line 2 column " +
                      std::to_string(column) + " in /nta at line 1 column 0 to line 1 column 1"})
            << blanks << " blanks";
    }
}

TEST(XMLReader, DocumentsInUtf16OrUtf32AreRefusedByTheirEncoding)
{
    // Such a document holds NUL bytes, which a document of text lines
    // cannot carry; it is named by its byte-order mark or its pattern of
    // NUL bytes before anything is read.
    auto wide = [](const std::string& bom, const std::string& text, int width, bool bigEndian) {
        // Each character becomes a unit of width bytes, all NUL but one. The character goes in the
        // first byte for little endian and in the last for big endian, which encodes the ASCII
        // text correctly.
        std::string out = bom;
        for (char c : text) {
            std::string unit(static_cast<std::size_t>(width), '\0');
            unit[bigEndian ? unit.size() - 1 : 0] = c;
            out += unit;
        }
        return out;
    };
    const std::string text = oneTemplate("P");
    struct Case {
        std::string document;
        const char* encoding;
    };
    // Three cases have no byte-order mark, so the encoding must be named from where the NUL bytes
    // fall.
    const Case cases[] = {
        {wide("\xff\xfe", text, 2, false), "UTF-16LE"},
        {wide("\xfe\xff", text, 2, true), "UTF-16BE"},
        {wide("", text, 2, false), "UTF-16LE"},
        {wide("", text, 2, true), "UTF-16BE"},
        {wide(std::string("\xff\xfe\0\0", 4), text, 4, false), "UTF-32LE"},
        {wide(std::string("\0\0\xfe\xff", 4), text, 4, true), "UTF-32BE"},
        {wide("", text, 4, false), "UTF-32LE"},
    };
    for (const Case& c : cases) {
        Read read(c.document);
        EXPECT_EQ(read.errors,
                  std::vector<std::string>{
                      std::string("XML document in ") + c.encoding +
                      " cannot be read: a document travels as lines of text, without NUL bytes "
                      "(send it in UTF-8) in /nta at line 1 column 0 to line 1 column 1"})
            << c.encoding;
        // The refusal leaves the system without any template.
        EXPECT_TRUE(read.system.getTemplates().empty()) << c.encoding;
    }
    // An encoding that writes ASCII characters as single bytes is read.
    Read latin("<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<nta><template><name>P\xe9"
               "</name><location id=\"a\"/><init ref=\"a\"/></template><system>system "
               "P;</system></nta>");
    ASSERT_FALSE(latin.errors.empty());
    EXPECT_EQ(latin.errors[0],
              "Invalid identifier in /nta/template[1]/name at line 1 column 0 to line 1 column 3")
        << "the name is read, in UTF-8 (two bytes for the e acute)";
}

namespace {
// `text` in EBCDIC (code page 037; the characters used here are the same
// in every EBCDIC code page).
std::string ebcdic(const std::string& text)
{
    std::string out;
    for (char c : text) {
        unsigned char byte = 0x6f;  // '?' for any character not below
        // Letters come in three runs each and digits in one, so each range maps by an offset from
        // its own first byte.
        if (c >= 'a' && c <= 'i') byte = 0x81 + (c - 'a');
        else if (c >= 'j' && c <= 'r') byte = 0x91 + (c - 'j');
        else if (c >= 's' && c <= 'z') byte = 0xa2 + (c - 's');
        else if (c >= 'A' && c <= 'I') byte = 0xc1 + (c - 'A');
        else if (c >= 'J' && c <= 'R') byte = 0xd1 + (c - 'J');
        else if (c >= 'S' && c <= 'Z') byte = 0xe2 + (c - 'S');
        else if (c >= '0' && c <= '9') byte = 0xf0 + (c - '0');
        else {
            // The two arrays run in parallel: a character's index in ascii picks its byte in code.
            static const char ascii[] = " <>=\"./-;\n";
            static const unsigned char code[] = {0x40, 0x4c, 0x6e, 0x7e, 0x7f,
                                                 0x4b, 0x61, 0x60, 0x5e, 0x25};
            // strchr would also find the terminating NUL of ascii, whose index is one past the end
            // of code. So NUL is excluded first and keeps the default byte.
            const char* at = c != '\0' ? std::strchr(ascii, c) : nullptr;
            if (at != nullptr) byte = code[at - ascii];
        }
        out += static_cast<char>(byte);
    }
    return out;
}
}  // namespace

TEST(XMLReader, DocumentsInEbcdicAreRefusedByTheirEncoding)
{
    // "<?xm" in EBCDIC begins the document, whatever code page its
    // declaration names; the same declaration in ASCII bytes is read.
    const std::string rest = "\n<nta><template><name>P</name><location id=\"a\"/><init ref=\"a\"/>"
                             "</template><system>system P;</system></nta>";
    // UTF-8 is among the declared names because the declaration does not matter; the document is
    // recognized from its first bytes.
    for (const char* name : {"IBM037", "IBM500", "EBCDIC-US", "UTF-8"}) {
        const std::string document =
            "<?xml version=\"1.0\" encoding=\"" + std::string(name) + "\"?>" + rest;
        Read read(ebcdic(document));
        EXPECT_EQ(read.errors,
                  std::vector<std::string>{
                      "XML document in EBCDIC cannot be read: a document travels as lines of "
                      "text, in an encoding that writes ASCII characters as their ASCII bytes "
                      "(send it in UTF-8) in /nta at line 1 column 0 to line 1 column 1"})
            << name;
        EXPECT_TRUE(read.system.getTemplates().empty()) << name;
    }
    Read ascii("<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + rest);
    // The same declaration and body in ASCII bytes give no error and one template.
    EXPECT_EQ(ascii.errors, std::vector<std::string>{});
    ASSERT_EQ(ascii.system.getTemplates().size(), 1u);
}

TEST(XMLReader, NulAndHugeTextsAreNamed)
{
    // The document is read up to a NUL character, which is reported at its
    // line and column of the document, at the element that holds it.
    std::string nul = guardDocument("", "a ==\n 1");
    nul.insert(nul.find(" 1</label>"), 1, '\0');
    Read atNul(nul);
    EXPECT_EQ(atNul.errors, (std::vector<std::string>{
                                atGuard("NUL character in XML document at line 3 column 1")}));

    std::string first = oneTemplate("P");
    // A NUL as the very first byte comes before any element, so the record sits at /nta.
    first.insert(0, 1, '\0');
    Read atStart(first);
    EXPECT_EQ(atStart.errors,
              (std::vector<std::string>{
                  "NUL character in XML document at line 1 column 1 in /nta at line 1 "
                  "column 0 to line 1 column 1"}));

    // A text beyond libxml2's limit of one text node.
    Read huge(guardDocument("", std::string(XMLCursor::maxTextNode + 1, 'a')));
    EXPECT_EQ(huge.errors, (std::vector<std::string>{
                               atGuard("Text longer than 10000000 bytes in XML document")}));
    Read hugeData(
        guardDocument("", "<![CDATA[" + std::string(XMLCursor::maxTextNode + 1, 'a') + "]]>"));
    EXPECT_EQ(hugeData.errors, (std::vector<std::string>{
                                   atGuard("Text longer than 10000000 bytes in XML document")}));
}

}  // namespace xml_reader_test
