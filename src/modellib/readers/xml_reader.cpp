#include "modellib/readers/xml_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlmemory.h>

#include "modellib/model/exceptions.h"
#include "modellib/readers/keywords.h"
#include "modellib/readers/lexer.h"
#include "modellib/readers/parser_entry.h"

namespace ZEVO {
namespace {
// Keywords of the older syntax and of the property language are no
// names, whichever syntax the texts are read in.
constexpr int nameKeywordMask = SYNTAX_OLD | SYNTAX_PROPERTY;

constexpr const char* tagNames[] = {
    "nta",       "imports",  "declaration", "template",   "instantiation", "system",    "name",
    "parameter", "location", "init",        "transition", "urgent",        "committed", "winning",
    "losing",    "source",   "target",      "label",      "nail"};
constexpr int tagCount = sizeof(tagNames) / sizeof(tagNames[0]);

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

bool hasNonBlank(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return !isBlank(c); });
}

// A problem with the document's structure: it ends the reading and is
// reported at `path`, or at the current element when that is empty.
class StructureError : public std::runtime_error {
public:
    explicit StructureError(const std::string& message, std::string path = std::string())
        : std::runtime_error(message), path(std::move(path))
    {}
    std::string path;
};

const char* const invalidNesting = "Invalid nesting in XML document";

// Blanks standing for markup inside a text (a comment, a processing
// instruction): as many as its characters, line ends kept.
void appendBlanks(std::string& text, std::size_t open, const char* body, std::size_t close)
{
    text.append(open, ' ');
    for (const char* c = body; *c != '\0'; ++c) {
        text += *c == '\n' ? '\n' : ' ';
    }
    text.append(close, ' ');
}

// Line and column (from 1, counting characters, not the bytes that continue
// one) of the byte at `offset` of a document.
std::pair<int, int> documentPlace(const char* document, std::size_t offset)
{
    int line = 1;
    int column = 1;
    for (std::size_t k = 0; k < offset; ++k) {
        unsigned char c = static_cast<unsigned char>(document[k]);
        if (c == '\n') {
            ++line;
            column = 1;
        } else if ((c & 0xc0) != 0x80) {
            ++column;
        }
    }
    return {line, column};
}

// An encoding in which a document cannot reach the reader, found by the
// document's first bytes, and why it cannot.
struct ForeignEncoding {
    const char* name;
    const char* reason;
};

// The encoding of a document that begins in UTF-16 or UTF-32, by its
// byte-order mark or, without one, by the NUL bytes around its first
// characters (ASCII ones: "<?xml", "<nta", blanks), or in EBCDIC, by its
// XML declaration's first characters ("<?xm" is 4C 6F A7 94 in every
// EBCDIC code page); no name for any other.
ForeignEncoding foreignEncoding(const char* document, std::size_t length)
{
    static const char* const withNul =
        "a document travels as lines of text, without NUL bytes (send it in UTF-8)";
    static const char* const notAscii = "a document travels as lines of text, in an encoding "
                                        "that writes ASCII characters as their ASCII bytes "
                                        "(send it in UTF-8)";
    auto starts = [&](const char* bytes, std::size_t n) {
        return length >= n && std::memcmp(document, bytes, n) == 0;
    };
    auto is = [&](std::size_t k, unsigned char c) {
        return k < length && static_cast<unsigned char>(document[k]) == c;
    };
    auto isAscii = [&](std::size_t k) {
        return k < length && document[k] != '\0' && static_cast<unsigned char>(document[k]) < 0x80;
    };
    if (starts("\x00\x00\xfe\xff", 4)) return {"UTF-32BE", withNul};
    if (starts("\xff\xfe\x00\x00", 4)) return {"UTF-32LE", withNul};
    if (starts("\xfe\xff", 2)) return {"UTF-16BE", withNul};
    if (starts("\xff\xfe", 2)) return {"UTF-16LE", withNul};
    if (isAscii(0) && is(1, 0) && is(2, 0) && is(3, 0)) return {"UTF-32LE", withNul};
    if (is(0, 0) && is(1, 0) && is(2, 0) && isAscii(3)) return {"UTF-32BE", withNul};
    if (isAscii(0) && is(1, 0) && isAscii(2) && is(3, 0)) return {"UTF-16LE", withNul};
    if (is(0, 0) && isAscii(1) && is(2, 0) && isAscii(3)) return {"UTF-16BE", withNul};
    if (starts("\x4c\x6f\xa7\x94", 4)) return {"EBCDIC", notAscii};
    return {nullptr, nullptr};
}

// libxml2 allocates through these. It answers some failed allocations by
// dropping what it was making (an entity's declaration, its parsed
// content) and reporting a fault of the document, or nothing: so every
// failure is counted here, per thread, and a read during which the count
// grew is a failure of memory whatever libxml2 made of it.
thread_local std::uint64_t libraryAllocationFailures = 0;

void* counted(void* block)
{
    if (block == nullptr) {
        ++libraryAllocationFailures;
    }
    return block;
}

// No size is 0 for libxml2: a null answer would be taken for a failure.
void* libraryAllocate(std::size_t size) { return counted(std::malloc(size == 0 ? 1 : size)); }

void* libraryReallocate(void* block, std::size_t size)
{
    return counted(std::realloc(block, size == 0 ? 1 : size));
}

void libraryFree(void* block) { std::free(block); }

char* libraryDuplicate(const char* text)
{
    std::size_t size = std::strlen(text) + 1;
    void* copy = libraryAllocate(size);
    if (copy != nullptr) {
        std::memcpy(copy, text, size);
    }
    return static_cast<char*>(copy);
}

// Gives libxml2 the functions above before it allocates anything (its
// initialisation does), once per process.
void setUpLibrary()
{
    static const bool done = [] {
        xmlMemSetup(libraryFree, libraryAllocate, libraryReallocate, libraryDuplicate);
        xmlInitParser();
        return true;
    }();
    static_cast<void>(done);
}

// Makes a report that ends the reading; when the report itself
// fails (the running position used up), the error list stays as it
// is and nothing leaves the reader.
template <typename Report>
void reportSafely(Report report)
{
    try {
        report();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
    }
}

constexpr int readerNodeElement = XML_READER_TYPE_ELEMENT;
constexpr int readerNodeText = XML_READER_TYPE_TEXT;
constexpr int readerNodeCdata = XML_READER_TYPE_CDATA;
constexpr int readerNodeComment = XML_READER_TYPE_COMMENT;
constexpr int readerNodeEntityReference = XML_READER_TYPE_ENTITY_REFERENCE;
constexpr int readerNodeProcessingInstruction = XML_READER_TYPE_PROCESSING_INSTRUCTION;
constexpr int readerNodeWhitespace = XML_READER_TYPE_WHITESPACE;
constexpr int readerNodeSignificantWhitespace = XML_READER_TYPE_SIGNIFICANT_WHITESPACE;
constexpr int readerNodeEndElement = XML_READER_TYPE_END_ELEMENT;
}

static_assert(XMLReader::maxTextNode == XML_MAX_TEXT_LENGTH, "libxml2's limit of a text node");
static_assert(XMLReader::maxLookahead == XML_MAX_LOOKUP_LIMIT, "libxml2's lookahead");
static_assert(XMLReader::maxName == XML_MAX_NAME_LENGTH, "libxml2's limit of a name");

// The reader owns the library's text reader from the start: when making
// the reader fails (no memory for its first level), the text reader is
// freed here, since no destructor runs for it.
XMLReader::XMLReader(xmlTextReaderPtr reader, ParserBuilder* builder, bool newSyntax) try
    : reader(reader), builder(builder), newSyntax(newSyntax), elements(1)
{
    static_assert(tagCount == NAIL + 1, "a level counts every tag code");
    // libxml2 writes its own parser messages to standard error by default;
    // a malformed document is reported as an error of the model instead.
    xmlTextReaderSetStructuredErrorHandler(reader, recordLibxmlError, this);
} catch (...) {
    xmlFreeTextReader(reader);
}

void XMLReader::stopsAtNul(int line, int column)
{
    nulLine = line;
    nulColumn = column;
}

void XMLReader::recordLibxmlError(void* self, xmlErrorPtr error)
{
    if (error == nullptr) {
        return;
    }
    // libxml2 names no code of its own for its text size limit: it reports
    // a text past it as a failure of memory, which is the document's fault.
    const char* text = error->message != nullptr ? error->message : "";
    if (std::strstr(text, "huge text node") != nullptr) {
        static_cast<XMLReader*>(self)->hugeTextSeen = true;
    } else if (error->code == XML_ERR_NO_MEMORY) {
        static_cast<XMLReader*>(self)->memoryFailed = true;
    }
    if (error->level < XML_ERR_ERROR) {
        return;
    }
    Finding& found = static_cast<XMLReader*>(self)->found;
    // The first fatal error placed in the document is what stopped
    // libxml2 (one met in an entity's text is placed in that text, and
    // the reference is reported after it); failing that, the first
    // fatal error, and failing that (the text size limit is no fatal
    // error, and ends the reading), the first error.
    bool fatal = error->level == XML_ERR_FATAL;
    bool inDocument = error->file != nullptr;
    bool better = found.line == 0 ||
                  (!found.hugeText && fatal &&
                   (!found.fatal || (inDocument && !found.inDocument)));
    if (!better) {
        return;
    }
    const char* message = error->message != nullptr ? error->message : "";
    // libxml2 names no code of its own for its text size limit.
    found.hugeText = std::strstr(message, "huge text node") != nullptr;
    found.message = libraryText(message);
    found.line = std::max(error->line, 1);
    found.column = std::max(error->int2, 1);
    found.code = error->code;
    found.fatal = fatal;
    found.inDocument = inDocument;
}

std::string XMLReader::libraryText(const char* message)
{
    // One line (libxml2 ends its messages with a line end and may add
    // a second line, such as the bytes that are not UTF-8), cut short
    // at a character's start so that the place after it still fits a
    // report.
    constexpr std::size_t longest = 150;
    std::string text;
    for (const char* c = message; *c != '\0'; ++c) {
        if (text.size() >= longest && (static_cast<unsigned char>(*c) & 0xc0) != 0x80) {
            text += "...";
            break;
        }
        text += *c == '\n' || *c == '\r' ? ' ' : *c;
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    // libxml2's name for one piece of markup (a start tag with its
    // attributes, ...) beyond what it looks ahead.
    if (text.find("Huge input lookup") != std::string::npos) {
        text += " (markup longer than " + std::to_string(maxLookahead) + " bytes)";
    }
    return text.empty() ? std::string("XML error") : text;
}

bool XMLReader::stoppedAtFinding() const
{
    // At or past a NUL cut, libxml2 finds only the cut end of the text.
    bool beforeNul = nulLine == 0 || found.line < nulLine ||
                     (found.line == nulLine && found.column < nulColumn);
    // Before any element, libxml2 calls the end of a document without
    // one "extra content".
    bool noRoot = found.code == XML_ERR_DOCUMENT_END && elements.front().empty;
    return libraryStopped && found.line > 0 && beforeNul && !noRoot;
}

std::string XMLReader::endMessage() const
{
    if (stoppedAtFinding()) {
        if (found.hugeText) {
            return "Text longer than " + std::to_string(maxTextNode) + " bytes in XML document";
        }
        return found.message + " in XML document at line " + std::to_string(found.line) +
               " column " + std::to_string(found.column);
    }
    if (nulLine > 0) {
        return "NUL character in XML document at line " + std::to_string(nulLine) + " column " +
               std::to_string(nulColumn);
    }
    return "Unexpected end of XML document";
}

XMLReader::~XMLReader() { xmlFreeTextReader(reader); }

void XMLReader::read()
{
    // The library's string functions answer no memory with null, as they
    // answer an absent attribute or text; they leave the failure as the
    // library's last error, which is checked at the end.
    xmlResetLastError();
    try {
        advance();
        readNta();
    } catch (const StructureError& error) {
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
    const xmlError* last = xmlGetLastError();
    if (memoryFailed || (!hugeTextSeen && last != nullptr && last->code == XML_ERR_NO_MEMORY)) {
        throw std::bad_alloc();
    }
}

// The document walk

std::string XMLReader::path() const
{
    // The last level holds the children of the deepest open element,
    // read so far; the open elements are the last codes of the others.
    std::string out;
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

// The node under way

int XMLReader::nodeType() const
{
    if (walks.empty()) {
        return xmlTextReaderNodeType(reader);
    }
    const Walk& walk = walks.back();
    switch (walk.node->type) {
    case XML_ELEMENT_NODE: return walk.closing ? readerNodeEndElement : readerNodeElement;
    case XML_TEXT_NODE:
    case XML_ENTITY_DECL:  // a predefined entity stands for its text
        return readerNodeText;
    case XML_CDATA_SECTION_NODE: return readerNodeCdata;
    case XML_COMMENT_NODE: return readerNodeComment;
    case XML_PI_NODE: return readerNodeProcessingInstruction;
    case XML_ENTITY_REF_NODE: return readerNodeEntityReference;
    default: return XML_READER_TYPE_NONE;
    }
}

bool XMLReader::isEmptyElement() const
{
    if (walks.empty()) {
        return xmlTextReaderIsEmptyElement(reader) == 1;
    }
    return walks.back().node->children == nullptr;
}

const xmlChar* XMLReader::localName() const
{
    return walks.empty() ? xmlTextReaderConstLocalName(reader) : walks.back().node->name;
}

const char* XMLReader::value() const
{
    if (walks.empty()) {
        const xmlChar* chars = xmlTextReaderConstValue(reader);
        return chars != nullptr ? reinterpret_cast<const char*>(chars) : "";
    }
    return contentOf(walks.back().node);
}

const char* XMLReader::contentOf(xmlNodePtr node)
{
    const xmlChar* chars = node->type == XML_ENTITY_DECL
                               ? reinterpret_cast<xmlEntityPtr>(node)->content
                               : node->content;
    return chars != nullptr ? reinterpret_cast<const char*>(chars) : "";
}

bool XMLReader::readNode(bool expand)
{
    bool leave = true;
    for (;;) {
        if (leave && !step()) {
            return false;
        }
        if (!expand || nodeType() != readerNodeEntityReference) {
            return true;
        }
        xmlNodePtr ref = walks.empty() ? xmlTextReaderCurrentNode(reader) : walks.back().node;
        // On the content's first node, which may be a reference in turn;
        // past an empty content, the node after the reference.
        leave = !enterEntity(ref);
        if (!leave) {
            spendOn(walks.back().node);
        }
    }
}

bool XMLReader::step()
{
    // Leave the node: into its children, to its next sibling, or up to
    // its parent's end; past the last node of an entity's content, the
    // reference itself is left.
    while (!walks.empty()) {
        Walk& walk = walks.back();
        xmlNodePtr node = walk.node;
        if (walk.single) {
            walks.pop_back();
            continue;
        }
        if (node->type == XML_ELEMENT_NODE && !walk.closing && node->children != nullptr) {
            walk.node = node->children;
            ++walk.depth;
            spendOn(walk.node);
            return true;
        }
        if (node->next != nullptr) {
            walk.node = node->next;
            walk.closing = false;
            spendOn(walk.node);
            return true;
        }
        if (walk.depth > 0) {
            walk.node = node->parent;
            --walk.depth;
            walk.closing = true;
            return true;
        }
        walks.pop_back();
    }
    int read = xmlTextReaderRead(reader);
    libraryStopped = read < 0;
    return read == 1;
}

void XMLReader::spend(std::size_t bytes)
{
    if (bytes > entityBudget) {
        throw StructureError("Entities expand to more than " + std::to_string(maxEntityText) +
                             " bytes in XML document");
    }
    entityBudget -= bytes;
}

void XMLReader::spendOn(xmlNodePtr node)
{
    // Elements and references hold no text of their own (a reference's
    // content field repeats its entity's).
    bool text = node->type != XML_ELEMENT_NODE && node->type != XML_ENTITY_REF_NODE;
    spend(1 + (text ? std::strlen(contentOf(node)) : 0));
}

bool XMLReader::enterEntity(xmlNodePtr ref)
{
    const char* name =
        ref != nullptr && ref->name != nullptr ? reinterpret_cast<const char*>(ref->name) : "";
    xmlEntityPtr entity =
        ref != nullptr && ref->doc != nullptr ? xmlGetDocEntity(ref->doc, ref->name) : nullptr;
    if (entity == nullptr) {
        throw StructureError(std::string("Entity not read: ") + name);
    }
    if (entity->etype == XML_INTERNAL_PREDEFINED_ENTITY) {
        walks.push_back(Walk{reinterpret_cast<xmlNodePtr>(entity), 0, false, true});
        return true;
    }
    if (entity->etype != XML_INTERNAL_GENERAL_ENTITY) {
        throw StructureError(std::string("External entity not read: ") + name);
    }
    // libxml2 parses an internal entity's content at its first
    // reference; no parsed content is the empty content.
    if (entity->children == nullptr && entity->content != nullptr &&
        entity->content[0] != '\0') {
        throw StructureError(std::string("Entity not read: ") + name);
    }
    // A reference costs a byte even when its content is empty.
    spend(1);
    if (entity->children == nullptr) {
        return false;
    }
    walks.push_back(Walk{entity->children, 0, false, false});
    return true;
}

void XMLReader::advance(bool expand)
{
    int type = nodeType();
    if (type == readerNodeEndElement || (type == readerNodeElement && isEmptyElement())) {
        elements.pop_back();
        int code = lookupTag(localName());
        if (elements.empty() || elements.back().empty || elements.back().last != code) {
            throw StructureError(invalidNesting);
        }
    }
    if (!readNode(expand)) {
        // libxml2 meets a fault while it reads ahead of the element under
        // way, as far ahead as its buffers happen to reach: the fault is
        // placed at /nta, its message holding its line and column. A text
        // beyond libxml2's limit is met at its own element.
        bool wholeDocument = stoppedAtFinding() && !found.hugeText;
        throw StructureError(endMessage(), wholeDocument ? "/nta" : "");
    }
    if (nodeType() == readerNodeElement) {
        int code = lookupTag(localName());
        if (code < 0) {
            throw StructureError("Unknown tag in XML file");
        }
        elements.back().add(static_cast<tag_t>(code));
        elements.emplace_back();
    }
}

bool XMLReader::seek(tag_t tag, bool skipEmpty)
{
    for (;;) {
        int type = nodeType();
        // On the root's end tag (the stack down to the root's children)
        // no element is left to read.
        if (type == readerNodeEndElement && elements.size() == 2) {
            return false;
        }
        if (type == readerNodeElement) {
            // The element's own code is last in the level before its
            // (still empty) level of children.
            tag_t code = elements[elements.size() - 2].last;
            if (code != tag) {
                return false;
            }
            if (!skipEmpty || !isEmptyElement()) {
                return true;
            }
        }
        advance();
    }
}

bool XMLReader::enterElement()
{
    bool content = !isEmptyElement();
    advance();
    return content;
}

void XMLReader::skipContent()
{
    // The element's own end comes at the depth of its children's level;
    // the ends of elements inside it come deeper.
    // References inside it stay unread.
    const std::size_t depth = elements.size();
    while (nodeType() != readerNodeEndElement || elements.size() != depth) {
        advance(false);
    }
}

bool XMLReader::collectText(std::string& text, bool used)
{
    text.clear();
    if (!used) {
        skipContent();
        return false;
    }
    const std::string at = path();
    bool any = false;
    for (;;) {
        int type = nodeType();
        const char* chars = value();
        if (type == readerNodeText || type == readerNodeCdata || type == readerNodeWhitespace ||
            type == readerNodeSignificantWhitespace) {
            text += chars;
            any = true;
        } else if (type == readerNodeComment) {
            appendBlanks(text, 4, chars, 3);  // "<!--" and "-->"
        } else if (type == readerNodeProcessingInstruction) {
            // "<?", the target, a blank before any data, the data, "?>".
            const xmlChar* target = localName();
            std::size_t open =
                2 + (target != nullptr ? std::strlen(reinterpret_cast<const char*>(target)) : 0);
            appendBlanks(text, *chars != '\0' ? open + 1 : open, chars, 2);
        } else if (type == readerNodeElement) {
            // Taking the text on either side of it would read another text.
            throw StructureError(invalidNesting, at);
        } else {
            return any;
        }
        advance();
    }
}

bool XMLReader::attribute(const char* name, std::string& value)
{
    const xmlChar* key = reinterpret_cast<const xmlChar*>(name);
    xmlChar* found = walks.empty() ? xmlTextReaderGetAttribute(reader, key)
                                   : xmlGetNoNsProp(walks.back().node, key);
    if (found == nullptr) {
        return false;
    }
    value = reinterpret_cast<const char*>(found);
    xmlFree(found);
    return true;
}

void XMLReader::place(const std::string& at)
{
    PositionCounter::beginText(builder, at);
    PositionCounter::advance(builder, 1);
}

int XMLReader::parse(const std::string& text, int part, const std::string& at)
{
    return parseFragment(text.c_str(), builder, newSyntax, part, at);
}

// The steps

void XMLReader::readNta()
{
    if (!seek(NTA, false)) {
        throw StructureError("Missing nta element", "/nta");
    }
    // The steps read no further than the end of nta (see seek); an empty
    // nta is not left, since nothing follows it.
    bool content = !isEmptyElement();
    if (content) {
        enterElement();
        readDeclaration();
        while (readTemplate()) {
        }
        readTextElement(INSTANTIATION, PART_INSTANTIATIONS);
    }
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
        bool hasId = attribute("id", id);
        enterElement();
        std::string name = readName();

        bool hasInvariant = false;
        if (seek(LABEL, true)) {
            std::string kind;
            bool hasKind = attribute("kind", kind);
            enterElement();
            std::string at = path();
            std::string text;
            bool invariant = hasKind && kind == "invariant";
            if (collectText(text, invariant) && hasNonBlank(text)) {
                hasInvariant = parse(text, PART_INVARIANT, at) == 0;
            }
        }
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
            name = "_" + id;
        }
        // No reference can name a location without an id.
        if (hasId) {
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
    if (!seek(INIT, false)) {
        builder->reportError("Missing initial state");
        return;
    }
    try {
        std::string ref;
        if (!attribute("ref", ref)) {
            builder->reportError("Missing initial state");
        } else {
            auto found = names.find(ref);
            if (found == names.end()) {
                throw StructureError("Missing reference");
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
    if (!seek(tag, false)) {
        throw StructureError(missing, transitionPath);
    }
    std::string ref;
    if (!attribute("ref", ref)) {
        throw StructureError("Missing reference");
    }
    auto found = names.find(ref);
    if (found == names.end()) {
        throw StructureError("Missing reference");
    }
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
            bool hasKind = attribute("kind", kind);
            enterElement();
            std::string at = path();
            std::string text;
            int part = hasKind ? labelPart(kind) : -1;
            if (collectText(text, part >= 0) && hasNonBlank(text)) {
                parse(text, part, at);
            }
        }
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
    return readXMLBuffer(buffer, std::strlen(buffer), builder, newSyntax);
}

int readXMLBuffer(const char* buffer, std::size_t length, ParserBuilder* builder, bool newSyntax)
{
    if (length > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return -1;
    }
    ForeignEncoding foreign = foreignEncoding(buffer, length);
    if (foreign.name != nullptr) {
        reportSafely([&] {
            PositionCounter::beginText(builder, "/nta");
            PositionCounter::advance(builder, 1);
            builder->reportError("XML document in %s cannot be read: %s", foreign.name,
                                 foreign.reason);
        });
        return 0;
    }
    setUpLibrary();
    const std::uint64_t failures = libraryAllocationFailures;
    // libxml2 reads the document up to its first NUL, which no document
    // may hold, so that what comes before is read and reported as usual.
    const void* nul = std::memchr(buffer, '\0', length);
    std::size_t readable = nul != nullptr ? static_cast<const char*>(nul) - buffer : length;
    xmlTextReaderPtr reader =
        xmlReaderForMemory(buffer, static_cast<int>(readable), "", "", XML_PARSE_NOCDATA);
    if (reader == nullptr) {
        // Over a buffer of a length it takes, the library makes a reader
        // unless it has no memory for one.
        throw std::bad_alloc();
    }
    XMLReader xml(reader, builder, newSyntax);
    if (nul != nullptr) {
        std::pair<int, int> place = documentPlace(buffer, readable);
        xml.stopsAtNul(place.first, place.second);
    }
    xml.read();
    if (libraryAllocationFailures != failures) {
        throw std::bad_alloc();
    }
    return 0;
}

int readXMLFile(const char* filename, ParserBuilder* builder, bool newSyntax)
{
    setUpLibrary();
    const std::uint64_t failures = libraryAllocationFailures;
    xmlTextReaderPtr reader =
        xmlReaderForFile(filename, "", XML_PARSE_NOCDATA | XML_PARSE_NOBLANKS);
    if (reader == nullptr) {
        if (libraryAllocationFailures != failures) {
            throw std::bad_alloc();
        }
        return -1;
    }
    XMLReader(reader, builder, newSyntax).read();
    if (libraryAllocationFailures != failures) {
        throw std::bad_alloc();
    }
    return 0;
}
}
