// The XML model reader.
//
// A model document is a network of timed automata whose structure
// (templates, locations, edges, location marks) is written as elements and
// whose declarations, parameters, instantiations, system line and edge labels
// are texts of the model text language. `XMLReader` walks the document once
// over an `XMLCursor` (libxml2's pull reader, with entity contents in place
// of their references), reports the structure to a builder itself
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
// earlier steps would have read; no step reads past the end of nta. Every
// problem becomes an error of the model: problems inside names and texts are
// reported and reading goes on; problems with the document's structure (not
// well formed, an unknown element, bad nesting, a missing nta, source, target
// or reference) and builder operations the builder does not support are
// reported at the element's path (or "/nta") and end the reading. Only
// std::bad_alloc is thrown out of the entry points.
//
// A reference to an entity declared in the document's internal subset
// stands for the entity's content, wherever it is: between elements, the
// elements it brings are read as if written there; in a text, its text. The
// text of an element is all its character data: text and CDATA nodes, with
// comments and processing instructions standing as blanks of their length
// (so lines keep their numbers), entity contents included. Entities are
// never loaded from outside the document; libxml2's own checks against
// reference loops and expansion stay on, and what substitution adds to one
// document is bounded (`XMLCursor::maxEntityText`). An element inside a
// text, a reference to an external entity, and a document that passes the
// bound end the reading with an error at the element being read (the texts
// of labels that no step reads are passed over unread). An element of an
// entity's content without content counts as empty, however it is written.
// A document is not read past a NUL character, and a text node longer than
// libxml2's limit (`XMLCursor::maxTextNode` bytes) ends the reading: both
// are reported with what is wrong at the element being read, not as the end
// of the document. Every other fault libxml2 stops at (see xml_cursor.h) is
// reported with its own message, its line and column of the document, at
// "/nta": libxml2 meets it reading ahead, wherever the reader stands. A
// document in UTF-16, UTF-32 or EBCDIC is refused by its encoding, at
// "/nta", before it is read.
#ifndef MODELLIB_READERS_XML_READER_H
#define MODELLIB_READERS_XML_READER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "modellib/readers/builder.h"
#include "modellib/readers/xml_cursor.h"

namespace ZEVO {
class XMLReader {
public:
    // Reads from `cursor` and reports to `builder`, neither of which it
    // owns; passes `newSyntax` to the text parser with every text.
    XMLReader(XMLCursor& cursor, ParserBuilder* builder, bool newSyntax);
    XMLReader(const XMLReader&) = delete;
    XMLReader& operator=(const XMLReader&) = delete;

    // Reads the whole document into the builder. Errors are reported to
    // the builder; a structural problem is reported and ends the reading.
    // Throws std::bad_alloc when memory failed, libxml2's included.
    void read();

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

    // Leaves the current node and reads the next one, keeping the element
    // stack; throws a structural error at the end of the document, on a
    // malformed document, an unknown element or bad nesting. With
    // `expand`, a reference to an entity is replaced by the entity's
    // content; without, it is passed over unread.
    void advance(bool expand = true);
    // Moves forward to the next element start. Answers true when it is
    // `tag` (and, with `skipEmpty`, has content); answers false and stays
    // on it when it is another element, or on the end of nta. Empty
    // matches with `skipEmpty` are passed over like text, comments and
    // end tags.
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

    XMLCursor& cursor;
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
};

// Reads a document held in memory into `builder`. Answers 0; the
// builder's error list tells whether the model had errors. Throws
// std::bad_alloc when memory failed, libxml2's included (it may answer a
// failure as a fault of the document), on opening a reader over the
// document or while reading it (what the builder holds then is
// incomplete).
int readXMLBuffer(const char* buffer, ParserBuilder* builder, bool newSyntax);
// The same for a document of `length` bytes, which may hold NUL characters
// (an error at the first); -1 also beyond 2^31 - 1 bytes.
int readXMLBuffer(const char* buffer, std::size_t length, ParserBuilder* builder, bool newSyntax);

// The same for a file.
int readXMLFile(const char* filename, ParserBuilder* builder, bool newSyntax);
}

#endif
