// What each fuzz target does with one input, shared by the fuzz targets and
// the ordinary regression tests that replay the inputs the targets found.
//
// Reader targets: an XML document as the client sends it; a model text in one
// slot of a document; a property text against a small model; a whole-system
// text. Each reads and type-checks as the server does with a client's model
// (the checker runs when reading found no error), into a fresh system, so
// that no run depends on the one before. The command loop target plays the input as a
// client's byte stream against the loop, its answers discarded.
//
// A model text goes into one slot of a small, otherwise valid document, so
// that the reader hands it to the text parser in the same setting as a
// client's model does (inside a template, on an edge, ...). The document is
// declared ISO-8859-1 so that every byte is a character; the bytes XML cannot
// carry at all (NUL and the other control characters but tab, line feed and
// carriage return) become blanks, and markup characters are escaped.
#ifndef KELVOR_FUZZ_TARGETS_H
#define KELVOR_FUZZ_TARGETS_H

#include "modellib/model/kinds.h"
#include "modellib/readers/expression_builder.h"
#include "modellib/readers/parser_entry.h"
#include "modellib/readers/xml_reader.h"
#include "modellib/typecheck/parse_and_check.h"
#include "modellib/typecheck/typechecker.h"
#include "server/commands.h"
#include "server/current_model.h"

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>

namespace fuzzing {

// The slots of the document a model text can fill.
enum Slot {
    kGlobalDeclarations,
    kTemplateName,
    kParameters,
    kLocalDeclarations,
    kLocationName,
    kInvariant,
    kSelect,
    kGuard,
    kSync,
    kAssignment,
    kInstantiation,
    kSystemLine,
    kSlotCount
};

inline std::string escapeForXml(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '\t':
        case '\n':
        case '\r': out += char(c); break;
        default: out += c < 0x20 || c == 0x7f ? ' ' : char(c);
        }
    }
    return out;
}

// The valid text of each slot when the input is elsewhere, in the current
// syntax or the older one.
inline const char* defaultSlotText(Slot slot, bool newSyntax)
{
    if (!newSyntax && slot == kGlobalDeclarations)
        return "int g; const N 2; clock x; chan c; int a[N];";
    if (!newSyntax && slot == kParameters) return "const k";
    if (!newSyntax && slot == kAssignment) return "g := l + k, x := 0";
    static const char* const defaults[kSlotCount] = {
        "int g; const int N = 2; clock x; chan c; int a[N];",
        "P",
        "int k",
        "int l; bool f;",
        "A",
        "x <= 5",
        "i : int[0,1]",
        "g > 0 && x >= 1",
        "c!",
        "g = l + k, x = 0",
        "Q = P(1);",
        "system Q;",
    };
    return defaults[slot];
}

// A document of one template with two locations and one edge, in which `slot`
// holds `text` and every other slot its default.
inline std::string documentWithSlot(Slot slot, const std::string& text, bool newSyntax)
{
    std::string s[kSlotCount];
    for (int i = 0; i < kSlotCount; ++i)
        s[i] = escapeForXml(i == slot ? text : defaultSlotText(Slot(i), newSyntax));
    return "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<nta>\n"
           "<declaration>" +
           s[kGlobalDeclarations] +
           "</declaration>\n"
           "<template><name>" +
           s[kTemplateName] +
           "</name>"
           "<parameter>" +
           s[kParameters] +
           "</parameter>\n"
           "<declaration>" +
           s[kLocalDeclarations] +
           "</declaration>\n"
           "<location id=\"a\"><name>" +
           s[kLocationName] +
           "</name>"
           "<label kind=\"invariant\">" +
           s[kInvariant] +
           "</label></location>\n"
           "<location id=\"b\"><name>B</name></location>\n"
           "<init ref=\"a\"/>\n"
           "<transition><source ref=\"a\"/><target ref=\"b\"/>\n"
           "<label kind=\"select\">" +
           s[kSelect] +
           "</label>\n"
           "<label kind=\"guard\">" +
           s[kGuard] +
           "</label>\n"
           "<label kind=\"synchronisation\">" +
           s[kSync] +
           "</label>\n"
           "<label kind=\"assignment\">" +
           s[kAssignment] +
           "</label>\n"
           "</transition></template>\n"
           "<instantiation>" +
           s[kInstantiation] +
           "</instantiation>\n"
           "<system>" +
           s[kSystemLine] + "</system>\n</nta>\n";
}

// The model all property texts are read against.
inline const char* propertyModel()
{
    return "int g; clock x; chan c; int a[3];\n"
           "process P() { state A, B; init A; trans A -> B { guard g > 0; sync c!; }; }\n"
           "Q = P();\n"
           "system Q;\n";
}

// An expression builder over a model already read that also takes
// properties, as the checker's property builder does: each property becomes
// one node over its formulas, which the type checker checks when the model
// read without errors.
class PropertyBuilder : public ZEVO::ExpressionBuilder {
public:
    explicit PropertyBuilder(ZEVO::TimedAutomataSystem* model)
        : ExpressionBuilder(model), model(model)
    {}
    void property(int kind) override
    {
        ZEVO::expression_t formula = popExpression();
        ZEVO::expression_t property =
            kind == ZEVO::LEADSTO
                ? ZEVO::expression_t::createBinary(ZEVO::LEADSTO, popExpression(), formula, here())
                : ZEVO::expression_t::createUnary(ZEVO::kind_t(kind), formula, here());
        if (!model->hasErrors()) {
            ZEVO::TypeChecker checker(model);
            checker.checkProperty(property);
        }
    }
    bool isPropertyBuilder() override { return true; }

private:
    ZEVO::TimedAutomataSystem* model;
};

// The first byte of a selector-led input: which slot or part, and the syntax
// (even selectors read the current syntax, odd ones the older one).
struct Selector {
    unsigned value;
    bool newSyntax;
    std::string text;
};

inline Selector splitSelector(const uint8_t* data, std::size_t size, unsigned choices)
{
    if (size == 0) return {0, true, std::string()};
    return {unsigned(data[0] / 2) % choices, data[0] % 2 == 0,
            std::string(reinterpret_cast<const char*>(data) + 1, size - 1)};
}

// Each reader target answers the number of errors the system got.

// A whole XML document. A leading '~' selects the older syntax and is dropped.
inline std::size_t readXmlDocument(const uint8_t* data, std::size_t size)
{
    bool newSyntax = !(size > 0 && data[0] == '~');
    std::string document(reinterpret_cast<const char*>(data) + (newSyntax ? 0 : 1),
                         size - (newSyntax ? 0 : 1));
    ZEVO::TimedAutomataSystem system;
    ZEVO::parseXMLBuffer(document.data(), document.size(), &system, newSyntax);
    return system.getErrors().size();
}

// A model text: the selector picks one of the document's slots, or (the last
// two choices) a whole-system text or a lone expression over the small model.
inline std::size_t readModelText(const uint8_t* data, std::size_t size)
{
    Selector selector = splitSelector(data, size, kSlotCount + 2);
    ZEVO::TimedAutomataSystem system;
    if (selector.value < kSlotCount) {
        std::string document =
            documentWithSlot(Slot(selector.value), selector.text, selector.newSyntax);
        ZEVO::parseXMLBuffer(document.c_str(), &system, selector.newSyntax);
    } else if (selector.value == kSlotCount) {
        ZEVO::parseModelTextBuffer(selector.text.c_str(), &system, selector.newSyntax);
    } else {
        ZEVO::parseModelTextBuffer(propertyModel(), &system, true);
        ZEVO::parseExpression(selector.text.c_str(), &system, selector.newSyntax);
    }
    return system.getErrors().size();
}

// A property text against the small model.
inline std::size_t readPropertyText(const uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    ZEVO::TimedAutomataSystem system;
    ZEVO::parseModelTextBuffer(propertyModel(), &system, true);
    PropertyBuilder builder(&system);
    ZEVO::parsePropertyString(text.c_str(), &builder);
    return system.getErrors().size();
}

// An output buffer that drops what it is given and always succeeds.
class DiscardingBuffer : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// The command loop on the input as the client's byte stream; returns its
// exit status. Each run starts without a model and with the initial option
// block, as a new server does (the display settings of setOptions, zone
// format and the like, carry over from earlier runs).
inline int runCommandLoop(const uint8_t* data, std::size_t size)
{
    server::replaceCurrentModel(nullptr);
    server::serverOptions() = ServerOptions{};
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    DiscardingBuffer out;
    std::streambuf* savedIn = std::cin.rdbuf(in.rdbuf());
    std::streambuf* savedOut = std::cout.rdbuf(&out);
    int status = server::serve();
    std::cin.rdbuf(savedIn);
    std::cout.rdbuf(savedOut);
    std::cin.clear();
    std::cout.clear();
    return status;
}

}  // namespace fuzzing

#endif
