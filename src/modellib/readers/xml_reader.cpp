/*
 * Reads an XML model document in one forward pass through an XMLCursor and reports what it finds
 * to a ParserBuilder. The `elements` stack records, for each open element, which children have
 * been read so far; `path()` builds each report's element path from it. The read steps look for
 * the elements they expect in a fixed order through `seek` and pass each text to `parseFragment`
 * with a part code. `readLocation` fills the `names` map, and `readInit` and `readReference` look
 * names up in it, so locations must be read before init and transitions. A structural problem is
 * thrown as XMLStructureError and caught only in `read`, which ends the reading; a TypeException
 * ends only the template, location or transition it came from.
 */
#include "modellib/readers/xml_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "modellib/model/exceptions.h"
#include "modellib/readers/keywords.h"
#include "modellib/readers/lexer.h"
#include "modellib/readers/parser_entry.h"

namespace ZEVO {
namespace {
// Keywords of the older syntax and of the property language are no
// names, whichever syntax the texts are read in.
constexpr int nameKeywordMask = SYNTAX_OLD | SYNTAX_PROPERTY;

// The order matches the tag_t enum, so `lookupTag` can use a name's index here as its tag code.
constexpr const char* tagNames[] = {
    "nta",       "imports",  "declaration", "template",   "instantiation", "system",    "name",
    "parameter", "location", "init",        "transition", "urgent",        "committed", "winning",
    "losing",    "source",   "target",      "label",      "nail"};
constexpr int tagCount = sizeof(tagNames) / sizeof(tagNames[0]);

// A linear strcmp search over the known names. It answers -1 for a null or unknown name, and
// `advance` turns -1 into "Unknown tag in XML file".
int lookupTag(const xmlChar* name)
{
    if (name == nullptr) {
        return -1;
    }
    for (int code = 0; code < tagCount; ++code) {
        if (std::strcmp(tagNames[code], reinterpret_cast<const char*>(name)) == 0) {
            return code;
        }
    }
    return -1;
}

// The part code of a transition label's kind; -1 for kinds that
// are passed over.
int labelPart(const std::string& kind)
{
    if (kind == "select") return PART_SELECT;
    if (kind == "guard") return PART_GUARD;
    if (kind == "synchronisation") return PART_SYNC;
    if (kind == "assignment") return PART_ASSIGN;
    if (kind == "invariant") return PART_INVARIANT;
    return -1;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Lets a text made only of blanks, which is what comments become, count as no text at all.
bool hasNonBlank(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return !isBlank(c); });
}

const char* const invalidNesting = "Invalid nesting in XML document";

// Blanks standing for markup inside a text (a comment, a processing
// instruction): as many as its characters, line ends kept.
void appendBlanks(std::string& text, std::size_t open, const char* body, std::size_t close)
{
    // Example: the comment body "ab\nc" adds 4 blanks, then "  \n ", then 3 blanks, so every line
    // and column after the comment stays where it is in the document.
    text.append(open, ' ');
    for (const char* c = body; *c != '\0'; ++c) {
        text += *c == '\n' ? '\n' : ' ';
    }
    text.append(close, ' ');
}

// Makes a report that ends the reading; when the report itself
// fails (the running position used up), the error list stays as it
// is and nothing leaves the reader.
template <typename Report>
void reportSafely(Report report)
{
    // bad_alloc is rethrown so that a memory failure always leaves the reader; any other exception
    // from the report is swallowed.
    try {
        report();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
    }
}
}

// The single first level stands for the root; the first element read records its code there.
XMLReader::XMLReader(XMLCursor& cursor, ParserBuilder* builder, bool newSyntax)
    : cursor(cursor), builder(builder), newSyntax(newSyntax), elements(1)
{
    // The check keeps `Level::seen[code]` and `tagNames[code]` in range for every enum value.
    static_assert(tagCount == NAIL + 1, "a level counts every tag code");
}

void XMLReader::read()
{
    try {
        // The first advance moves the cursor onto the document's first node and pushes a level if
        // that node is an element.
        advance();
        readNta();
    } catch (const XMLStructureError& error) {
        // An error thrown without a path is placed at the current element. Outside the root, where
        // `path()` is empty, it is placed at "/nta".
        std::string at = error.path.empty() ? path() : error.path;
        reportSafely([&] {
            place(at.empty() ? "/nta" : at);
            builder->reportError("%s", error.what());
        });
    } catch (const std::bad_alloc&) {
        // Memory, not the document: nothing is reported.
        throw;
    } catch (const std::exception& error) {
        // An operation the builder does not support, or any other
        // failure under the reader: reported at the span of the
        // construct that met it.
        reportSafely([&] { builder->reportError("%s", error.what()); });
    }
    // Reached after a normal end and after a reported error, but not when bad_alloc is rethrown.
    cursor.checkMemory();
}

// The document walk

std::string XMLReader::path() const
{
    // The last level holds the children of the deepest open element,
    // read so far; the open elements are the last codes of the others.
    std::string out;
    // Example: with levels {last=NTA}, {last=TEMPLATE, seen[TEMPLATE]=2}, {last=LOCATION,
    // seen[LOCATION]=3}, {} the result is "/nta/template[2]/location[3]". The last level is the
    // open level of children and is left out.
    for (size_t depth = 0; depth + 1 < elements.size(); ++depth) {
        const Level& level = elements[depth];
        tag_t code = level.last;
        out += '/';
        out += tagNames[code];
        if (code == TEMPLATE || code == LOCATION || code == TRANSITION || code == LABEL ||
            code == NAIL) {
            out += '[';
            out += std::to_string(level.seen[code]);
            out += ']';
        }
    }
    return out;
}

void XMLReader::advance(bool expand)
{
    int type = cursor.nodeType();
    // An empty element has no separate end node, so leaving its start also closes it. Either way
    // the level opened for its children is popped.
    if (type == XMLCursor::nodeEndElement ||
        (type == XMLCursor::nodeElement && cursor.isEmptyElement())) {
        elements.pop_back();
        int code = lookupTag(cursor.localName());
        // The level now on top must have this element as its last child; otherwise the end tag
        // does not match the open start tag.
        if (elements.empty() || elements.back().empty || elements.back().last != code) {
            throw XMLStructureError(invalidNesting);
        }
    }
    if (!cursor.next(expand)) {
        // A fault libxml2 met reading ahead has no place in the element
        // under way: its message holds its line and column.
        throw XMLStructureError(cursor.endMessage(), cursor.endsWholeDocument() ? "/nta" : "");
    }
    // Each element start becomes the last child of the current level and opens a new, empty level
    // for its own children.
    if (cursor.nodeType() == XMLCursor::nodeElement) {
        int code = lookupTag(cursor.localName());
        if (code < 0) {
            throw XMLStructureError("Unknown tag in XML file");
        }
        elements.back().add(static_cast<tag_t>(code));
        elements.emplace_back();
    }
}

bool XMLReader::seek(tag_t tag, bool skipEmpty)
{
    for (;;) {
        int type = cursor.nodeType();
        // On the root's end tag (the stack down to the root's children)
        // no element is left to read.
        if (type == XMLCursor::nodeEndElement && elements.size() == 2) {
            // Two levels (the root and nta's children) means this is nta's own end tag.
            return false;
        }
        if (type == XMLCursor::nodeElement) {
            // The element's own code is last in the level before its
            // (still empty) level of children.
            tag_t code = elements[elements.size() - 2].last;
            if (code != tag) {
                return false;
            }
            // With skipEmpty, an empty match is stepped over and the search goes on.
            if (!skipEmpty || !cursor.isEmptyElement()) {
                return true;
            }
        }
        advance();
    }
}

bool XMLReader::enterElement()
{
    // Read before advancing, because advancing off an empty element pops its level.
    bool content = !cursor.isEmptyElement();
    advance();
    return content;
}

void XMLReader::skipContent()
{
    // The element's own end comes at the depth of its children's level;
    // the ends of elements inside it come deeper.
    // References inside it stay unread.
    const std::size_t depth = elements.size();
    // `advance(false)` passes over entity references without expanding their content.
    while (cursor.nodeType() != XMLCursor::nodeEndElement || elements.size() != depth) {
        advance(false);
    }
}

bool XMLReader::collectText(std::string& text, bool used)
{
    text.clear();
    // An unused text is skipped whole and answers false even if it held characters.
    if (!used) {
        skipContent();
        return false;
    }
    // The path is taken before any child is read, so an element found inside the text is reported
    // at the element holding the text.
    const std::string at = path();
    bool any = false;
    for (;;) {
        int type = cursor.nodeType();
        const char* chars = cursor.value();
        if (type == XMLCursor::nodeText || type == XMLCursor::nodeCdata ||
            type == XMLCursor::nodeWhitespace || type == XMLCursor::nodeSignificantWhitespace) {
            text += chars;
            any = true;
        } else if (type == XMLCursor::nodeComment) {
            appendBlanks(text, 4, chars, 3);  // "<!--" and "-->"
        } else if (type == XMLCursor::nodeProcessingInstruction) {
            // "<?", the target, a blank before any data, the data, "?>".
            const xmlChar* target = cursor.localName();
            std::size_t open =
                2 + (target != nullptr ? std::strlen(reinterpret_cast<const char*>(target)) : 0);
            // Example: for "<?pi data?>" the open part is 2+2 blanks plus 1 for the space before
            // the data; then come 4 blanks for the data and 2 for "?>". With no data the extra
            // blank is left out.
            appendBlanks(text, *chars != '\0' ? open + 1 : open, chars, 2);
        } else if (type == XMLCursor::nodeElement) {
            // Taking the text on either side of it would read another text.
            throw XMLStructureError(invalidNesting, at);
        } else {
            // Any other node, such as the element's end tag, ends the text. That node stays
            // current, and the next advance closes the element.
            return any;
        }
        advance();
    }
}

void XMLReader::place(const std::string& at)
{
    // Places a report at `at` with a span of one character.
    PositionCounter::beginText(builder, at);
    PositionCounter::advance(builder, 1);
}

int XMLReader::parse(const std::string& text, int part, const std::string& at)
{
    // Answers what parseFragment answers; `readLocation` takes 0 as a successful invariant.
    return parseFragment(text.c_str(), builder, newSyntax, part, at);
}

// The steps

void XMLReader::readNta()
{
    if (!seek(NTA, false)) {
        throw XMLStructureError("Missing nta element", "/nta");
    }
    // The steps read no further than the end of nta (see seek); an empty
    // nta is not left, since nothing follows it.
    bool content = !cursor.isEmptyElement();
    if (content) {
        enterElement();
        readDeclaration();
        while (readTemplate()) {
        }
        // The instantiation is optional, so its result is ignored.
        readTextElement(INSTANTIATION, PART_INSTANTIATIONS);
    }
    // A missing system line is reported, but `done()` is still called.
    if (!content || !readTextElement(SYSTEM, PART_SYSTEM_LINE)) {
        place("/nta");
        builder->reportError("Missing system tag");
    }
    builder->done();
}

bool XMLReader::readTextElement(tag_t tag, int part)
{
    if (!seek(tag, false)) {
        return false;
    }
    std::string text;
    if (enterElement()) {
        // The path is taken after entering, so it names the system or instantiation element
        // itself.
        std::string at = path();
        collectText(text);
        // Blanks and comments alone are no text: the empty text is read.
        if (!hasNonBlank(text)) {
            text.clear();
        }
        parse(text, part, at);
    } else {
        parse(text, part, path());
    }
    return true;
}

void XMLReader::readDeclaration()
{
    // An empty declaration is passed over and never parsed.
    if (!seek(DECLARATION, true)) {
        return;
    }
    enterElement();
    std::string at = path();
    std::string text;
    if (collectText(text) && hasNonBlank(text)) {
        parse(text, PART_DECLARATIONS, at);
    }
}

bool XMLReader::readTemplate()
{
    if (!seek(TEMPLATE, true)) {
        return false;
    }
    // Taken before entering, while the template's level of children is still empty, so later
    // reports can be placed at the template.
    std::string templatePath = path();
    try {
        enterElement();
        std::string name = readName();
        if (seek(PARAMETER, true)) {
            enterElement();
            std::string at = path();
            std::string text;
            if (collectText(text) && hasNonBlank(text)) {
                parse(text, PART_PARAMETERS, at);
            }
        }
        // Each builder call is placed at the template so that its errors point there.
        place(templatePath);
        builder->procBegin(name.c_str());
        readDeclaration();
        while (readLocation()) {
        }
        place(templatePath);
        readInit();
        while (readTransition()) {
        }
        place(templatePath);
        builder->procEnd();
    } catch (const TypeException& error) {
        builder->reportError("%s", error.what());
    }
    return true;
}

std::string XMLReader::readName()
{
    // Every failure answers the empty name, which `readLocation` replaces and `procBegin` receives
    // as it is.
    if (!seek(NAME, true)) {
        return std::string();
    }
    enterElement();
    std::string at = path();
    std::string text;
    if (!collectText(text)) {
        return std::string();
    }
    // The reports below cover the whole text.
    PositionCounter::beginText(builder, at);
    PositionCounter::advance(builder, static_cast<int32_t>(text.size()));

    // Example: "  x1$ \n" gives begin 2 and end 5, so the name is "x1$". "x y" is refused because
    // a non-blank follows the name.
    size_t begin = 0;
    while (begin < text.size() && isBlank(text[begin])) {
        ++begin;
    }
    if (begin == text.size()) {
        builder->reportError("Identifier expected");
        return std::string();
    }
    if (!isLetter(text[begin]) && text[begin] != '_') {
        builder->reportError("Invalid identifier");
        return std::string();
    }
    size_t end = begin + 1;
    while (end < text.size() && (isLetter(text[end]) || isDigit(text[end]) || text[end] == '_' ||
                                 text[end] == '$' || text[end] == '#')) {
        ++end;
    }
    for (size_t i = end; i < text.size(); ++i) {
        if (!isBlank(text[i])) {
            builder->reportError("Invalid identifier");
            return std::string();
        }
    }
    std::string name = text.substr(begin, end - begin);
    if (isKeyword(name.c_str(), nameKeywordMask)) {
        builder->reportError("Keywords are not allowed here");
        return std::string();
    }
    return name;
}

bool XMLReader::readLocation()
{
    if (!seek(LOCATION, false)) {
        return false;
    }
    try {
        std::string locationPath = path();
        std::string id;
        // The id is read before entering, while the cursor is still on the start node that holds
        // it.
        bool hasId = cursor.attribute("id", id);
        enterElement();
        std::string name = readName();

        bool hasInvariant = false;
        // Only the first label is looked at, and only an "invariant" kind is parsed; a label of
        // any other kind is skipped unread.
        if (seek(LABEL, true)) {
            std::string kind;
            bool hasKind = cursor.attribute("kind", kind);
            enterElement();
            std::string at = path();
            std::string text;
            bool invariant = hasKind && kind == "invariant";
            if (collectText(text, invariant) && hasNonBlank(text)) {
                // The invariant counts only when its parse answers 0.
                hasInvariant = parse(text, PART_INVARIANT, at) == 0;
            }
        }
        // The marks are taken only in this order. A mark out of order makes the later seeks answer
        // false and is left where it is.
        bool urgent = seek(URGENT, false);
        if (urgent) {
            enterElement();
        }
        bool committed = seek(COMMITTED, false);
        if (committed) {
            enterElement();
        }
        bool winning = seek(WINNING, false);
        if (winning) {
            enterElement();
        }
        bool losing = seek(LOSING, false);
        if (losing) {
            enterElement();
        }

        if (name.empty()) {
            // Example: id "id3" with no name gives "_id3".
            name = "_" + id;
        }
        // No reference can name a location without an id.
        if (hasId) {
            // A repeated id replaces the earlier name.
            names[id] = name;
        }
        place(locationPath);
        builder->procState(name.c_str(), hasInvariant);
        if (committed) {
            builder->procStateCommit(name.c_str());
        }
        if (urgent) {
            builder->procStateUrgent(name.c_str());
        }
        if (winning) {
            builder->procStateWinning(name.c_str());
        }
        if (losing) {
            builder->procStateLosing(name.c_str());
        }
    } catch (const TypeException& error) {
        builder->reportError("%s", error.what());
    }
    return true;
}

void XMLReader::readInit()
{
    // A missing init is reported, but reading goes on to the transitions.
    if (!seek(INIT, false)) {
        builder->reportError("Missing initial state");
        return;
    }
    try {
        std::string ref;
        if (!cursor.attribute("ref", ref)) {
            builder->reportError("Missing initial state");
        } else {
            auto found = names.find(ref);
            if (found == names.end()) {
                // A structural error, not a TypeException: it ends the whole reading.
                throw XMLStructureError("Missing reference");
            }
            builder->procStateInit(found->second.c_str());
        }
        advance();
    } catch (const TypeException& error) {
        builder->reportError("%s", error.what());
    }
}

std::string XMLReader::readReference(tag_t tag, const char* missing,
                                     const std::string& transitionPath)
{
    // A missing source or target is placed at the transition, not at the element where the reader
    // stopped.
    if (!seek(tag, false)) {
        throw XMLStructureError(missing, transitionPath);
    }
    std::string ref;
    if (!cursor.attribute("ref", ref)) {
        throw XMLStructureError("Missing reference");
    }
    auto found = names.find(ref);
    if (found == names.end()) {
        throw XMLStructureError("Missing reference");
    }
    // Steps past the source or target only after its ref is known to resolve.
    advance();
    return found->second;
}

bool XMLReader::readTransition()
{
    if (!seek(TRANSITION, true)) {
        return false;
    }
    try {
        std::string transitionPath = path();
        enterElement();
        std::string source = readReference(SOURCE, "Missing source element", transitionPath);
        std::string target = readReference(TARGET, "Missing target element", transitionPath);
        builder->procEdgeBegin(source.c_str(), target.c_str(), true);
        while (seek(LABEL, true)) {
            std::string kind;
            bool hasKind = cursor.attribute("kind", kind);
            enterElement();
            std::string at = path();
            std::string text;
            // A label with no kind, or a kind not in `labelPart`, gets -1 and is passed over
            // unread.
            int part = hasKind ? labelPart(kind) : -1;
            if (collectText(text, part >= 0) && hasNonBlank(text)) {
                parse(text, part, at);
            }
        }
        // The builder takes nothing from nails: empty ones are skipped by seek, and others are
        // stepped into and then left.
        while (seek(NAIL, true)) {
            advance();
        }
        builder->procEdgeEnd(source.c_str(), target.c_str());
    } catch (const TypeException& error) {
        builder->reportError("%s", error.what());
    }
    return true;
}

// Entry points

int readXMLBuffer(const char* buffer, ParserBuilder* builder, bool newSyntax)
{
    // The buffer must end with a NUL; only the characters before it are read.
    return readXMLBuffer(buffer, std::strlen(buffer), builder, newSyntax);
}

int readXMLBuffer(const char* buffer, std::size_t length, ParserBuilder* builder, bool newSyntax)
{
    // A length too large for int answers -1 with nothing reported.
    if (length > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return -1;
    }
    // Documents in a foreign encoding are refused before any cursor is opened; the refusal is
    // reported at "/nta", and the call still answers 0.
    XMLCursor::ForeignEncoding foreign = XMLCursor::foreignEncoding(buffer, length);
    if (foreign.name != nullptr) {
        reportSafely([&] {
            PositionCounter::beginText(builder, "/nta");
            PositionCounter::advance(builder, 1);
            builder->reportError("XML document in %s cannot be read: %s", foreign.name,
                                 foreign.reason);
        });
        return 0;
    }
    XMLCursor cursor(buffer, length);
    XMLReader(cursor, builder, newSyntax).read();
    return 0;
}

int readXMLFile(const char* filename, ParserBuilder* builder, bool newSyntax)
{
    XMLCursor cursor(filename);
    // A file that cannot be opened answers -1 without reporting anything to the builder.
    if (!cursor.isOpen()) {
        return -1;
    }
    XMLReader(cursor, builder, newSyntax).read();
    return 0;
}
}
