#include "modellib/readers/parser_entry.h"

#include <cassert>
#include <exception>
#include <new>

#include "modellib/readers/keywords.h"
#include "modellib/readers/lexer.h"

namespace ZEVO {
namespace {
// Deletes the input buffer and returns the scanner to its state
// between parses however the parse ends, so that an exception leaves
// nothing behind for the next one.
struct BufferSession {
    ~BufferSession() { scanner::finish(); }
};

// The builder is current for exactly one run of the parser.
struct CurrentBuilder {
    explicit CurrentBuilder(ParserBuilder* builder)
    {
        assert(scanner::builder == nullptr && "a parse must not start another");
        scanner::builder = builder;
    }
    ~CurrentBuilder() { scanner::builder = nullptr; }
};

// Reports a failure that ended a parse as an error of the model, at
// the span current at that moment. When even that fails (no place
// to put it), the parse's result alone tells.
void reportFailure(ParserBuilder* builder, const char* message)
{
    try {
        builder->reportError("%s", message);
    } catch (const std::exception&) {
    }
}

// Runs the parser for the builder under the syntax mask. Whatever
// ends the parse early (an operation the builder does not support,
// the scanner's own failures, a text too long for the running
// position, no memory) is an error of the model rather than left to
// end the caller.
template <typename Parse>
int shielded(ParserBuilder* builder, Parse parse)
{
    try {
        return parse();
    } catch (const std::bad_alloc&) {
        // Not the model's fault: the upload is refused as out of memory.
        throw;
    } catch (const std::exception& e) {
        reportFailure(builder, e.what());
        return -1;
    }
}

int runParser(ParserBuilder* builder, int syntax, const std::string& path)
{
    return shielded(builder, [&] {
        CurrentBuilder current(builder);
        scanner::syntax = syntax;
        PositionCounter::beginText(builder, path);
        return runGrammar() == 0 ? 0 : -1;
    });
}
}

int parseModelText(ParserBuilder* builder, bool newSyntax, int part, const std::string& path)
{
    setStartToken(part, newSyntax);
    return runParser(builder, newSyntax ? SYNTAX_NEW : SYNTAX_OLD, path);
}

int parseFragment(const char* text, ParserBuilder* builder, bool newSyntax, int part,
                  const std::string& path)
{
    return shielded(builder, [&] {
        BufferSession session;
        scanner::readString(text);
        return parseModelText(builder, newSyntax, part, path);
    });
}

int parseSystemString(const char* text, ParserBuilder* builder, bool newSyntax)
{
    return parseFragment(text, builder, newSyntax, PART_SYSTEM, "");
}

int parseSystemStream(FILE* stream, ParserBuilder* builder, bool newSyntax)
{
    return shielded(builder, [&] {
        BufferSession session;
        scanner::readStream(stream);
        return parseModelText(builder, newSyntax, PART_SYSTEM, "");
    });
}

int parseProperty(ParserBuilder* builder)
{
    setStartToken(PART_PROPERTY, true);
    return runParser(builder, SYNTAX_PROPERTY, "");
}

int parsePropertyString(const char* text, ParserBuilder* builder)
{
    return shielded(builder, [&] {
        BufferSession session;
        scanner::readString(text);
        return parseProperty(builder);
    });
}

int parsePropertyStream(FILE* stream, ParserBuilder* builder)
{
    return shielded(builder, [&] {
        BufferSession session;
        scanner::readStream(stream);
        return parseProperty(builder);
    });
}
}
