// The XML model reader.
//
// A model document is a network of timed automata whose structure
// (templates, locations, edges, location marks) is written as elements and
// whose declarations, parameters, instantiations, system line and edge labels
// are texts of the model text language. `XMLReader` walks the document once
// with libxml2's pull reader, reports the structure to a builder itself
// (procBegin, procState, procEdgeBegin, ...) and hands every text to the text
// parser with the part code that selects its grammar and the element path of
// the element holding it, e.g. "/nta/template[2]/transition[3]/label[1]".
// The paths go into the position table, so every error is placed by path,
// line and column.
//
// The element stack is a list of levels: the first stands for the root,
// each further level for the children read so far of the element last in the
// level before it. A level keeps the code of its last element and, per tag
// code, how many of its elements had it, counted as they are read. The path
// of the open element at some depth is "/" and the name of each level's last
// code, with "[k]" after template, location, transition, label and nail, k
// being the element's 1-based index among its same-named siblings read so
// far.
//
// The reader looks for the elements it expects in a fixed order and leaves
// an unexpected element where it is, which ends the reading of everything the
// earlier steps would have read. Every problem becomes an error of the model:
// problems inside names and texts are reported and reading goes on; problems
// with the document's structure (not well formed, an unknown element, bad
// nesting, a missing nta, source, target or reference) and builder operations
// the builder does not support are reported at the element's path (or
// "/nta") and end the reading. Nothing is thrown out of the entry points.
//
// A reference to an entity declared in the document's internal subset
// stands for the entity's content, wherever it is: between elements, the
// elements it brings are read as if written there; in a text, its text. The
// text of an element is all its character data: text and CDATA nodes, with
// comments and processing instructions standing as blanks of their length
// (so lines keep their numbers), entity contents included. Entities are
// never loaded from outside the document; libxml2's own checks against
// reference loops and expansion stay on, and what substitution adds to one
// document is bounded (`maxEntityText`). An element inside a text, a
// reference to an external entity, and a document that passes the bound end
// the reading with an error at the element being read (the texts of labels
// that no step reads are passed over unread). An element of an entity's
// content without content counts as empty, however it is written.
// A document is not read past a NUL character, and a text node longer than
// libxml2's limit (`maxTextNode` bytes) ends the reading: both are reported
// with what is wrong, not as the end of the document. So is every other
// fault libxml2 stops at (a malformed document, bytes that are not in the
// document's encoding, an unknown encoding, an undeclared entity, its guards
// against entity expansion, a name or a start tag beyond its limits): its
// own message, with its line and column of the document, at "/nta" (libxml2
// meets such a fault reading ahead, wherever the reader stands). A document
// in UTF-16 or UTF-32 (by its byte-order mark or its NUL bytes) or in EBCDIC
// (by its XML declaration) is refused by its encoding before it is read:
// documents arrive as lines of text, in UTF-8 or another encoding that
// writes ASCII characters as their ASCII bytes.
//
// libxml2 allocates through the reader's own functions, which count every
// failure: a read during which one failed throws std::bad_alloc, also where
// libxml2 answered the failure by dropping what it was making (an entity's
// declaration) and reporting a fault of the document, or nothing.
#ifndef MODELLIB_READERS_XML_READER_H
#define MODELLIB_READERS_XML_READER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <libxml/xmlreader.h>

#include "modellib/readers/builder.h"

namespace ZEVO {
class XMLReader {
public:
    // Takes ownership of `reader`; reports to `builder`, which it does
    // not own; passes `newSyntax` to the text parser with every text.
    XMLReader(xmlTextReaderPtr reader, ParserBuilder* builder, bool newSyntax);
    virtual ~XMLReader();
    XMLReader(const XMLReader&) = delete;
    XMLReader& operator=(const XMLReader&) = delete;

    // Reads the whole document into the builder. Errors are reported to
    // the builder; a structural problem is reported and ends the reading.
    void read();

    // The document handed to libxml2 was cut short at a NUL character at
    // this line and column (both from 1) of the whole document: its end is
    // reported as that character.
    void stopsAtNul(int line, int column);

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

private:
    // Tag codes of the 19 known element names.
    enum tag_t {
        NTA,
        IMPORTS,
        DECLARATION,
        TEMPLATE,
        INSTANTIATION,
        SYSTEM,
        NAME,
        PARAMETER,
        LOCATION,
        INIT,
        TRANSITION,
        URGENT,
        COMMITTED,
        WINNING,
        LOSING,
        SOURCE,
        TARGET,
        LABEL,
        NAIL
    };

    // The element path of the deepest open element ("" outside the root).
    std::string path() const;

    // The node under way: the pull reader's, or a node of the content of
    // an entity referenced where the reader stands (see `walks`). Its
    // reader node type, whether it is an empty element, its local name
    // and its text.
    int nodeType() const;
    bool isEmptyElement() const;
    const xmlChar* localName() const;
    const char* value() const;
    // The text a node of an entity's content holds ("" for none).
    static const char* contentOf(xmlNodePtr node);

    // Leaves the current node and reads the next one, keeping the element
    // stack; throws a structural error at the end of the document, on a
    // malformed document, an unknown element or bad nesting. With
    // `expand`, a reference to an entity is replaced by the entity's
    // content (see enterEntity); without, it is passed over unread.
    void advance(bool expand = true);
    // The node step of advance: false at the end of the document or
    // when libxml2 gives up.
    bool readNode(bool expand);
    // Leaves the current node for the next in document order, entity
    // contents included.
    bool step();
    // Stands on the first node of the content of the entity that `ref`
    // names; false (and stays) when the content is empty. Throws for an
    // entity that is not declared in the document, an external one, and
    // one whose content libxml2 could not parse.
    bool enterEntity(xmlNodePtr ref);
    // Counts what an entity's content adds against `entityBudget`.
    void spend(std::size_t bytes);
    void spendOn(xmlNodePtr node);
    // Moves forward to the next element start. Answers true when it is
    // `tag` (and, with `skipEmpty`, has content); answers false and stays
    // on it when it is another element. Empty matches with `skipEmpty`
    // are passed over like text, comments and end tags.
    bool seek(tag_t tag, bool skipEmpty);
    // On an element start: steps into the element; answers whether it
    // has content (false for an empty element such as <system/>).
    bool enterElement();
    // Collects the element's text (see above) up to its end. Answers
    // whether any text was met (an entity's content counts). A text that
    // is not `used` (a label of a kind no step reads) is passed over
    // unread, whatever it holds.
    bool collectText(std::string& text, bool used = true);
    // Passes over the rest of the element just entered, to its end.
    void skipContent();
    // Whether libxml2 stopped before the document's end on a fault it
    // reported (rather than at the end, or at a NUL cut).
    bool stoppedAtFinding() const;
    // What ends the reading when libxml2 stops before the document's end.
    std::string endMessage() const;
    static void recordLibxmlError(void* self, xmlErrorPtr error);
    // A message of libxml2 as one line of bounded length.
    static std::string libraryText(const char* message);
    // The value of an attribute of the current element; false when absent.
    bool attribute(const char* name, std::string& value);
    // Starts a piece of source at `path` and sets the builder's span to
    // its first character, to place an element-level report.
    void place(const std::string& path);
    int parse(const std::string& text, int part, const std::string& path);

    void readNta();
    void readDeclaration();
    bool readTemplate();
    std::string readName();
    bool readLocation();
    void readInit();
    bool readTransition();
    // source or target: the name of the location its ref names.
    std::string readReference(tag_t tag, const char* missing, const std::string& transitionPath);
    // instantiation and system: the text, or the empty text, with `part`.
    bool readTextElement(tag_t tag, int part);

    xmlTextReaderPtr reader;
    std::map<std::string, std::string> names;  // location id -> name
    ParserBuilder* builder;
    bool newSyntax;
    // One level of the element stack (see above).
    struct Level {
        bool empty = true;
        tag_t last = NTA;
        std::array<uint32_t, NAIL + 1> seen{};

        void add(tag_t code)
        {
            empty = false;
            last = code;
            ++seen[code];
        }
    };
    std::vector<Level> elements;
    // The entity contents being read, innermost last; none while the
    // reader's own node is under way. A walk stands on one node of an
    // entity's content (on an element's end when `closing`), `depth`
    // elements below the content's top level. A predefined entity is one
    // node of text (`single`).
    struct Walk {
        xmlNodePtr node;
        int depth;
        bool closing;
        bool single;
    };
    std::vector<Walk> walks;
    // Bytes that entity substitution may still add (maxEntityText).
    std::size_t entityBudget = maxEntityText;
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
    // libxml2 ran out of memory: the upload is refused as out of memory,
    // whatever the reading made of the document.
    bool memoryFailed = false;
};

// Reads a document held in memory into `builder`. Answers 0; the
// builder's error list tells whether the model had errors. Throws
// std::bad_alloc when libxml2 ran out of memory, on opening a reader over
// the document or while reading it (what the builder holds then is
// incomplete).
int readXMLBuffer(const char* buffer, ParserBuilder* builder, bool newSyntax);
// The same for a document of `length` bytes, which may hold NUL characters
// (an error at the first); -1 also beyond 2^31 - 1 bytes.
int readXMLBuffer(const char* buffer, std::size_t length, ParserBuilder* builder, bool newSyntax);

// The same for a file.
int readXMLFile(const char* filename, ParserBuilder* builder, bool newSyntax);
}

#endif
