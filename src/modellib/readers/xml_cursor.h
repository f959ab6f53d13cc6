// A cursor over a document that libxml2 reads.
//
// The cursor stands on one node at a time, in document order, and knows
// nothing of what the document's elements mean (the XML model reader walks
// its grammar over the cursor). The nodes come from libxml2's pull reader;
// at a reference to an entity declared in the document's internal subset,
// the cursor walks the entity's content (which libxml2 parsed at the
// reference) in its place, as if written there: a stack of walks, innermost
// last, since a content may hold references in turn. Each walk stands on one
// node of a content, `depth` elements below the content's top level (on an
// element's end when `closing`); a predefined entity (&lt; ...) is one node
// of text. What the walks add to one document is bounded: each node of an
// entity's content counts one byte besides its text, against
// `maxEntityText`. Whether the node under way is the reader's or a walk's is
// decided in one place (`load`, after every move), which fills the view of
// the node that the accessors answer from.
//
// The cursor also finds what cannot be read, and names it:
// - an encoding in which a document cannot arrive (`foreignEncoding`),
//   found by the document's first bytes before anything is read: UTF-16 and
//   UTF-32 (by the byte-order mark or the NUL bytes around ASCII
//   characters) and EBCDIC (by its XML declaration); documents arrive as
//   lines of text, in UTF-8 or another encoding that writes ASCII
//   characters as their ASCII bytes;
// - the NUL byte at which a document in memory is cut (libxml2 is given
//   what comes before it), by its line and column;
// - the fault libxml2 stops at (a malformed document, bytes not in its
//   encoding, an unknown encoding, an undeclared entity, its guards against
//   entity expansion, a name or a start tag beyond its limits): its own
//   message on one line, with its line and column of the whole document;
//   libxml2 meets such a fault while reading ahead of the node under way,
//   so the fault belongs to the document as a whole (`endsWholeDocument`);
// - a text node beyond libxml2's limit (`maxTextNode`), which libxml2
//   reports as a failure of memory, and which is the document's fault.
// A fault that ends the reading is thrown as an `XMLStructureError`.
//
// libxml2 allocates through the cursor's own functions, set up once per
// process before libxml2's first use; they count every failed allocation
// (per thread). libxml2 answers some failures by dropping what it was
// making (an entity's declaration, its parsed content) and reporting a
// fault of the document, or nothing; `checkMemory` makes any failure since
// the cursor was made a std::bad_alloc, whatever libxml2 made of it.
#ifndef MODELLIB_READERS_XML_CURSOR_H
#define MODELLIB_READERS_XML_CURSOR_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <libxml/xmlreader.h>

namespace ZEVO {
// A problem with the document's structure: it ends the reading and is
// reported at `path`, or at the element being read when that is empty.
class XMLStructureError : public std::runtime_error {
public:
    explicit XMLStructureError(const std::string& message, std::string path = std::string())
        : std::runtime_error(message), path(std::move(path))
    {}
    std::string path;
};

class XMLCursor {
public:
    // The longest text node libxml2 reads (its own limit, in bytes).
    static constexpr std::size_t maxTextNode = 10000000;
    // The most libxml2 looks ahead for one piece of markup, such as a start
    // tag with its attributes (its own limit, in bytes), and the longest
    // element or attribute name it reads (in characters).
    static constexpr std::size_t maxLookahead = 10000000;
    static constexpr std::size_t maxName = 50000;
    // The most text that entity substitution adds to one document, each
    // node of an entity's content counting one byte besides its text.
    static constexpr std::size_t maxEntityText = 10000000;

    // The kinds of node, as libxml2's pull reader numbers them.
    static constexpr int nodeNone = XML_READER_TYPE_NONE;
    static constexpr int nodeElement = XML_READER_TYPE_ELEMENT;
    static constexpr int nodeText = XML_READER_TYPE_TEXT;
    static constexpr int nodeCdata = XML_READER_TYPE_CDATA;
    static constexpr int nodeEntityReference = XML_READER_TYPE_ENTITY_REFERENCE;
    static constexpr int nodeProcessingInstruction = XML_READER_TYPE_PROCESSING_INSTRUCTION;
    static constexpr int nodeComment = XML_READER_TYPE_COMMENT;
    static constexpr int nodeWhitespace = XML_READER_TYPE_WHITESPACE;
    static constexpr int nodeSignificantWhitespace = XML_READER_TYPE_SIGNIFICANT_WHITESPACE;
    static constexpr int nodeEndElement = XML_READER_TYPE_END_ELEMENT;

    // An encoding in which a document cannot arrive, and why it cannot
    // (a clause that follows "cannot be read: "); no name for a document
    // that may be in any other.
    struct ForeignEncoding {
        const char* name;
        const char* reason;
    };
    static ForeignEncoding foreignEncoding(const char* document, std::size_t length);

    // Sets libxml2 up once per process: the counting allocation functions,
    // no messages of its own on standard error, its tables. Every read calls
    // it; the server calls it before its greeting, so that a start without
    // the memory for it is refused there. Throws std::bad_alloc (nothing is
    // set up) when the memory is not there.
    static void prepare();

    // A cursor over `length` bytes in memory (at most 2^31 - 1), read up to
    // the first NUL among them, which then ends the document at its place.
    // Throws std::bad_alloc when libxml2 has no memory for its reader.
    XMLCursor(const char* buffer, std::size_t length);
    // A cursor over a file; not `isOpen` when libxml2 cannot open it.
    // Throws std::bad_alloc when libxml2 has no memory for its reader.
    explicit XMLCursor(const char* filename);
    XMLCursor(const XMLCursor&) = delete;
    XMLCursor& operator=(const XMLCursor&) = delete;

    bool isOpen() const { return reader != nullptr; }

    // The node under way: its reader node type (nodeNone before the first
    // move and at the end), whether it is an element without content, its
    // local name (elements, their ends and processing instructions; null
    // for others) and its text (text, CDATA, comments and processing
    // instructions; "" for others).
    int nodeType() const { return here.type; }
    bool isEmptyElement() const { return here.empty; }
    const xmlChar* localName() const { return here.name; }
    const char* value() const { return here.value; }
    // The value of an attribute of the element under way; false when
    // absent.
    bool attribute(const char* name, std::string& value) const;

    // Leaves the node under way for the next one in document order: into
    // its children, to its next sibling, or to its parent's end. With
    // `expand`, a reference to an entity stands for the entity's content
    // (the cursor stands on its first node, or past an empty content);
    // without, it is a node passed over like any other. Answers false at
    // the document's end or where libxml2 gave up (see endMessage).
    // Throws XMLStructureError for a reference to an entity that is not
    // declared in the document, to an external one, to one whose content
    // libxml2 could not parse, and when entity contents pass
    // maxEntityText.
    bool next(bool expand);

    // After next() answered false: what ended the reading, and whether it
    // is a fault libxml2 met while reading ahead (the message holds its
    // line and column; the node under way says nothing of its place).
    std::string endMessage() const;
    bool endsWholeDocument() const;

    // Throws std::bad_alloc when libxml2 ran out of memory since the cursor
    // was made (a text beyond maxTextNode is not a failure of memory).
    void checkMemory() const;

private:
    struct ReaderFree {
        void operator()(xmlTextReaderPtr reader) const { xmlFreeTextReader(reader); }
    };
    void attach(xmlTextReaderPtr opened);
    // Fills `here` from the walk last in `walks`, or from the pull reader.
    void load();
    // The move of next(), without the entity references.
    bool step();
    // Stands on the first node of the content of the entity that `ref`
    // names; false (and stays) when the content is empty.
    bool enterEntity(xmlNodePtr ref);
    // Counts what an entity's content adds against `entityBudget`.
    void spend(std::size_t bytes);
    void spendOn(xmlNodePtr node);
    // The text a node of an entity's content holds ("" for none).
    static const char* contentOf(xmlNodePtr node);
    // Whether libxml2 stopped before the document's end on a fault it
    // reported (rather than at the end, or at a NUL cut).
    bool stoppedAtFinding() const;
    static void recordLibxmlError(void* self, xmlErrorPtr error);
    // A message of libxml2 as one line of bounded length.
    static std::string libraryText(const char* message);

    // Allocations libxml2 failed on this thread before the cursor was made.
    std::uint64_t failuresBefore;
    std::unique_ptr<xmlTextReader, ReaderFree> reader;
    // The node under way (see `load`).
    struct Node {
        int type = nodeNone;
        bool empty = false;
        const xmlChar* name = nullptr;
        const char* value = "";
        xmlNodePtr node = nullptr;
    };
    Node here;
    // The entity contents being read, innermost last; none while the
    // reader's own node is under way.
    struct Walk {
        xmlNodePtr node;
        int depth;
        bool closing;
        bool single;
    };
    std::vector<Walk> walks;
    // Bytes that entity substitution may still add (maxEntityText).
    std::size_t entityBudget = maxEntityText;
    // Some element has been read (libxml2 calls the end of a document
    // without one "extra content").
    bool anyElement = false;
    // Where the document was cut at a NUL (line 0: it was not).
    int nulLine = 0;
    int nulColumn = 0;
    // What libxml2 reported first, at its line and column of the document
    // (line 0: nothing); whether that stopped it; whether it gave up on a
    // text node beyond maxTextNode.
    struct Finding {
        std::string message;
        int line = 0;
        int column = 0;
        int code = 0;  // libxml2's error code
        bool fatal = false;
        bool inDocument = false;  // placed in the document, not an entity's text
        bool hugeText = false;
    };
    Finding found;
    // libxml2 stopped reading on an error (rather than at the end).
    bool libraryStopped = false;
    // libxml2 gave up on a text node beyond maxTextNode (it reports that
    // as a failure of memory, which it is not).
    bool hugeTextSeen = false;
    // libxml2 reported a failure of memory.
    bool memoryFailed = false;
};
}

#endif
