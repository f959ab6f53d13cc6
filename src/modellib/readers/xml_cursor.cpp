#include "modellib/readers/xml_cursor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlmemory.h>

namespace ZEVO {
namespace {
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

// libxml2 allocates through these (see the header): every failure is
// counted, per thread.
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

// libxml2's messages outside a reader (its initialisation, a reader it could
// not make, a parser context without memory) would go to standard error;
// every one of them also leaves a failure or an answer that the cursor reads.
void ignoreLibraryMessage(void*, const char*, ...) {}

// Clears libxml2's record of its last error (its string functions answer no
// memory with null, as they answer an absent attribute, and leave the
// failure there) and keeps its messages off standard error (a setting of
// the calling thread); answers the failures counted so far.
std::uint64_t beginRead()
{
    XMLCursor::prepare();
    xmlSetGenericErrorFunc(nullptr, ignoreLibraryMessage);
    xmlResetLastError();
    return libraryAllocationFailures;
}
}

void XMLCursor::prepare()
{
    static const bool done = [] {
        // libxml2's initialisation does not survive a failed allocation (it
        // reads through the null it gets): it runs once a megabyte was found
        // free, and otherwise std::bad_alloc leaves it for a later call.
        void* room = std::malloc(std::size_t(1) << 20);
        if (room == nullptr) throw std::bad_alloc();
        std::free(room);
        xmlMemSetup(libraryFree, libraryAllocate, libraryReallocate, libraryDuplicate);
        xmlThrDefSetGenericErrorFunc(nullptr, ignoreLibraryMessage);
        xmlSetGenericErrorFunc(nullptr, ignoreLibraryMessage);
        xmlInitParser();
        return true;
    }();
    static_cast<void>(done);
}

static_assert(XMLCursor::maxTextNode == XML_MAX_TEXT_LENGTH, "libxml2's limit of a text node");
static_assert(XMLCursor::maxLookahead == XML_MAX_LOOKUP_LIMIT, "libxml2's lookahead");
static_assert(XMLCursor::maxName == XML_MAX_NAME_LENGTH, "libxml2's limit of a name");

XMLCursor::ForeignEncoding XMLCursor::foreignEncoding(const char* document, std::size_t length)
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
    // By the byte-order mark, or by NUL bytes around the first characters
    // (ASCII ones: "<?xml", "<nta", blanks).
    if (starts("\x00\x00\xfe\xff", 4)) return {"UTF-32BE", withNul};
    if (starts("\xff\xfe\x00\x00", 4)) return {"UTF-32LE", withNul};
    if (starts("\xfe\xff", 2)) return {"UTF-16BE", withNul};
    if (starts("\xff\xfe", 2)) return {"UTF-16LE", withNul};
    if (isAscii(0) && is(1, 0) && is(2, 0) && is(3, 0)) return {"UTF-32LE", withNul};
    if (is(0, 0) && is(1, 0) && is(2, 0) && isAscii(3)) return {"UTF-32BE", withNul};
    if (isAscii(0) && is(1, 0) && isAscii(2) && is(3, 0)) return {"UTF-16LE", withNul};
    if (is(0, 0) && isAscii(1) && is(2, 0) && isAscii(3)) return {"UTF-16BE", withNul};
    // "<?xm" is 4C 6F A7 94 in every EBCDIC code page.
    if (starts("\x4c\x6f\xa7\x94", 4)) return {"EBCDIC", notAscii};
    return {nullptr, nullptr};
}

XMLCursor::XMLCursor(const char* buffer, std::size_t length) : failuresBefore(beginRead())
{
    // libxml2 reads the document up to its first NUL, which no document
    // may hold, so that what comes before is read and reported as usual.
    const void* nul = std::memchr(buffer, '\0', length);
    std::size_t readable = nul != nullptr ? static_cast<const char*>(nul) - buffer : length;
    xmlTextReaderPtr opened =
        xmlReaderForMemory(buffer, static_cast<int>(readable), "", "", XML_PARSE_NOCDATA);
    if (opened == nullptr) {
        // Over a buffer of a length it takes, the library makes a reader
        // unless it has no memory for one.
        throw std::bad_alloc();
    }
    attach(opened);
    if (nul != nullptr) {
        std::pair<int, int> place = documentPlace(buffer, readable);
        nulLine = place.first;
        nulColumn = place.second;
    }
}

XMLCursor::XMLCursor(const char* filename) : failuresBefore(beginRead())
{
    xmlTextReaderPtr opened =
        xmlReaderForFile(filename, "", XML_PARSE_NOCDATA | XML_PARSE_NOBLANKS);
    if (opened == nullptr) {
        checkMemory();
        return;
    }
    attach(opened);
}

void XMLCursor::attach(xmlTextReaderPtr opened)
{
    reader.reset(opened);
    // libxml2 writes its own parser messages to standard error by default;
    // a malformed document is reported as an error of the model instead.
    xmlTextReaderSetStructuredErrorHandler(opened, recordLibxmlError, this);
}

void XMLCursor::checkMemory() const
{
    const xmlError* last = xmlGetLastError();
    if (memoryFailed || libraryAllocationFailures != failuresBefore ||
        (!hugeTextSeen && last != nullptr && last->code == XML_ERR_NO_MEMORY)) {
        throw std::bad_alloc();
    }
}

// Errors of libxml2

void XMLCursor::recordLibxmlError(void* self, xmlErrorPtr error)
{
    if (error == nullptr) {
        return;
    }
    // libxml2 names no code of its own for its text size limit: it reports
    // a text past it as a failure of memory, which is the document's fault.
    const char* text = error->message != nullptr ? error->message : "";
    if (std::strstr(text, "huge text node") != nullptr) {
        static_cast<XMLCursor*>(self)->hugeTextSeen = true;
    } else if (error->code == XML_ERR_NO_MEMORY) {
        static_cast<XMLCursor*>(self)->memoryFailed = true;
    }
    if (error->level < XML_ERR_ERROR) {
        return;
    }
    Finding& found = static_cast<XMLCursor*>(self)->found;
    // The first fatal error placed in the document is what stopped
    // libxml2 (one met in an entity's text is placed in that text, and
    // the reference is reported after it); failing that, the first
    // fatal error, and failing that (the text size limit is no fatal
    // error, and ends the reading), the first error.
    bool fatal = error->level == XML_ERR_FATAL;
    bool inDocument = error->file != nullptr;
    bool better = found.line == 0 ||
                  (!found.hugeText && fatal && (!found.fatal || (inDocument && !found.inDocument)));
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

std::string XMLCursor::libraryText(const char* message)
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

bool XMLCursor::stoppedAtFinding() const
{
    // At or past a NUL cut, libxml2 finds only the cut end of the text.
    bool beforeNul =
        nulLine == 0 || found.line < nulLine || (found.line == nulLine && found.column < nulColumn);
    // Before any element, libxml2 calls the end of a document without
    // one "extra content".
    bool noRoot = found.code == XML_ERR_DOCUMENT_END && !anyElement;
    return libraryStopped && found.line > 0 && beforeNul && !noRoot;
}

bool XMLCursor::endsWholeDocument() const
{
    // libxml2 meets a fault while it reads ahead of the node under way,
    // as far ahead as its buffers happen to reach. A text beyond its limit
    // is met at the text's own element.
    return stoppedAtFinding() && !found.hugeText;
}

std::string XMLCursor::endMessage() const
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

// The node under way

void XMLCursor::load()
{
    Node view;
    if (walks.empty()) {
        xmlTextReaderPtr pull = reader.get();
        view.node = xmlTextReaderCurrentNode(pull);
        view.type = xmlTextReaderNodeType(pull);
        if (view.type == nodeElement) {
            view.empty = xmlTextReaderIsEmptyElement(pull) == 1;
        }
        if (view.type == nodeElement || view.type == nodeEndElement ||
            view.type == nodeProcessingInstruction) {
            view.name = xmlTextReaderConstLocalName(pull);
        }
        const xmlChar* chars = xmlTextReaderConstValue(pull);
        if (chars != nullptr) {
            view.value = reinterpret_cast<const char*>(chars);
        }
    } else {
        const Walk& walk = walks.back();
        view.node = walk.node;
        switch (walk.node->type) {
        case XML_ELEMENT_NODE:
            view.type = walk.closing ? nodeEndElement : nodeElement;
            view.empty = walk.node->children == nullptr;
            break;
        case XML_TEXT_NODE:
        case XML_ENTITY_DECL:  // a predefined entity stands for its text
            view.type = nodeText;
            break;
        case XML_CDATA_SECTION_NODE: view.type = nodeCdata; break;
        case XML_COMMENT_NODE: view.type = nodeComment; break;
        case XML_PI_NODE: view.type = nodeProcessingInstruction; break;
        case XML_ENTITY_REF_NODE: view.type = nodeEntityReference; break;
        default: view.type = nodeNone; break;
        }
        view.name = walk.node->name;
        view.value = contentOf(walk.node);
    }
    here = view;
}

const char* XMLCursor::contentOf(xmlNodePtr node)
{
    const xmlChar* chars = node->type == XML_ENTITY_DECL
                               ? reinterpret_cast<xmlEntityPtr>(node)->content
                               : node->content;
    return chars != nullptr ? reinterpret_cast<const char*>(chars) : "";
}

bool XMLCursor::attribute(const char* name, std::string& value) const
{
    xmlChar* found = xmlGetNoNsProp(here.node, reinterpret_cast<const xmlChar*>(name));
    if (found == nullptr) {
        return false;
    }
    value = reinterpret_cast<const char*>(found);
    xmlFree(found);
    return true;
}

// Moves

bool XMLCursor::next(bool expand)
{
    bool leave = true;
    for (;;) {
        if (leave && !step()) {
            // What libxml2 stood on when it stopped is not looked at.
            here = Node();
            return false;
        }
        load();
        if (!expand || here.type != nodeEntityReference) {
            anyElement = anyElement || here.type == nodeElement;
            return true;
        }
        // On the content's first node, which may be a reference in turn;
        // past an empty content, the node after the reference.
        leave = !enterEntity(here.node);
        if (!leave) {
            spendOn(walks.back().node);
        }
    }
}

bool XMLCursor::step()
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
    int read = xmlTextReaderRead(reader.get());
    libraryStopped = read < 0;
    return read == 1;
}

void XMLCursor::spend(std::size_t bytes)
{
    if (bytes > entityBudget) {
        throw XMLStructureError("Entities expand to more than " + std::to_string(maxEntityText) +
                                " bytes in XML document");
    }
    entityBudget -= bytes;
}

void XMLCursor::spendOn(xmlNodePtr node)
{
    // Elements and references hold no text of their own (a reference's
    // content field repeats its entity's).
    bool text = node->type != XML_ELEMENT_NODE && node->type != XML_ENTITY_REF_NODE;
    spend(1 + (text ? std::strlen(contentOf(node)) : 0));
}

bool XMLCursor::enterEntity(xmlNodePtr ref)
{
    const char* name =
        ref != nullptr && ref->name != nullptr ? reinterpret_cast<const char*>(ref->name) : "";
    xmlEntityPtr entity =
        ref != nullptr && ref->doc != nullptr ? xmlGetDocEntity(ref->doc, ref->name) : nullptr;
    if (entity == nullptr) {
        throw XMLStructureError(std::string("Entity not read: ") + name);
    }
    if (entity->etype == XML_INTERNAL_PREDEFINED_ENTITY) {
        walks.push_back(Walk{reinterpret_cast<xmlNodePtr>(entity), 0, false, true});
        return true;
    }
    if (entity->etype != XML_INTERNAL_GENERAL_ENTITY) {
        throw XMLStructureError(std::string("External entity not read: ") + name);
    }
    // libxml2 parses an internal entity's content at its first
    // reference; no parsed content is the empty content.
    if (entity->children == nullptr && entity->content != nullptr && entity->content[0] != '\0') {
        throw XMLStructureError(std::string("Entity not read: ") + name);
    }
    // A reference costs a byte even when its content is empty.
    spend(1);
    if (entity->children == nullptr) {
        return false;
    }
    walks.push_back(Walk{entity->children, 0, false, false});
    return true;
}
}
