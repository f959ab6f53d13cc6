// Model documents whose texts are more than one node of XML (processing
// instructions, entity references), and documents libxml2 cannot read to
// their end: uploaded through the server's handler, then checked.
#include <gtest/gtest.h>

#include <string>

#include "server_commands.h"

namespace document_texts_test {

namespace {

// One process P with a clock x: location A (with the invariant `invariant`
// unless it is empty) has an edge to B guarded by `guard` (written as XML);
// `subset` is the document's internal subset, none when empty.
std::string model(const std::string& subset, const std::string& invariant, const std::string& guard)
{
    std::string a = "<location id=\"a\"><name>A</name>";
    if (!invariant.empty()) {
        a += "<label kind=\"invariant\">" + invariant + "</label>";
    }
    a += "</location>";
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" +
           (subset.empty() ? std::string() : "<!DOCTYPE nta [" + subset + "]>\n") +
           "<nta><declaration>clock x;</declaration><template><name>T</name>" + a +
           "<location id=\"b\"><name>B</name></location><init ref=\"a\"/>"
           "<transition><source ref=\"a\"/><target ref=\"b\"/><label kind=\"guard\">" +
           guard +
           "</label></transition></template><instantiation>P = T();</instantiation>"
           "<system>system P;</system></nta>";
}

}  // namespace

TEST(DocumentTexts, LabelsAreReadWhole)
{
    // Each guard cut at its markup would let B be reached.
    struct Case {
        const char* why;
        std::string subset;
        std::string invariant;
        std::string guard;
        const char* verdict;
    };
    const std::string g = "<!ENTITY g \"x == 1\">";
    const Case cases[] = {
        {"instruction inside the guard", "", "", "x == 0<?pi x?> &amp;&amp; x == 1", "F"},
        {"entity as the guard", g, "x &lt;= 0", "&g;", "F"},
        {"entity after text", g, "", "x == 0 &amp;&amp; &g;", "F"},
        {"entity within an entity", g + "<!ENTITY h \"x &lt; 1 &amp;&amp; &g;\">", "", "&h;", "F"},
        {"entity that can hold", "<!ENTITY g \"x == 0\">", "x &lt;= 0", "&g;", "T"},
    };
    server_test::setOptionBlock("trace 0\n.\n");
    for (const Case& c : cases) {
        server_test::uploadModel(model(c.subset, c.invariant, c.guard), c.why);
        EXPECT_EQ(server_test::checkAnswer("E<> P.B"),
                  std::string("ok\n") + c.verdict + "\n-1 0 \n")
            << c.why;
    }
}

TEST(DocumentTexts, UnreadableDocumentsAreNamedAtTheirPlace)
{
    const std::string guardPath = "/nta/template[1]/transition[1]/label[1]";
    // The block form of one error record of an upload that was refused.
    auto refusal = [](const std::string& path, const std::string& message) {
        return "ok\nerror\n" + path + ".\n1 1 1 2\n" + message + ".\n.\n0\n";
    };
    std::string nul = model("", "", "x == 0");
    nul.insert(nul.find("== 0</label>"), 1, '\0');
    struct Case {
        const char* why;
        std::string document;
        std::string answer;
    };
    const Case cases[] = {
        {"NUL inside a guard", nul,
         refusal(guardPath, "NUL character in XML document at line 2 column 232")},
        {"text beyond libxml2's limit", model("", "", std::string(10000001, ' ') + "x == 0"),
         refusal(guardPath, "Text longer than 10000000 bytes in XML document")},
        {"element inside a guard", model("", "", "x<nail/> == 0"),
         refusal(guardPath, "Invalid nesting in XML document")},
        {"external entity", model("<!ENTITY e SYSTEM \"file:///etc/hostname\">", "", "&e;"),
         refusal(guardPath, "External entity not read: e")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(server_test::run(server::newXMLSystem2, c.document + "\n.\n").output, c.answer)
            << c.why;
        // The session goes on: the next model is taken and checked.
        server_test::uploadModel(model("", "", "x == 0"), c.why);
        EXPECT_EQ(server_test::checkAnswer("E<> P.B"), "ok\nT\n-1 0 \n") << c.why;
    }
}

}  // namespace document_texts_test
