#include "modellib/readers/parser_entry.h"

#include <cassert>

#include "modellib/readers/keywords.h"
#include "modellib/readers/lexer.h"

int yyparse();

namespace ZEVO
{
    namespace
    {
        // Deletes the input buffer and returns the scanner to its state
        // between parses however the parse ends, so that an exception leaves
        // nothing behind for the next one.
        struct BufferSession
        {
            ~BufferSession() { scanner::finish(); }
        };

        // The builder is current for exactly one run of the parser.
        struct CurrentBuilder
        {
            explicit CurrentBuilder(ParserBuilder *builder)
            {
                assert(scanner::builder == nullptr && "a parse must not start another");
                scanner::builder = builder;
            }
            ~CurrentBuilder() { scanner::builder = nullptr; }
        };

        // Runs the parser for the builder under the syntax mask. An operation
        // the builder does not support ends the parse; it is reported as an
        // error at the span current at that moment rather than left to end
        // the caller.
        int runParser(ParserBuilder *builder, int syntax, const std::string &path)
        {
            CurrentBuilder current(builder);
            scanner::syntax = syntax;
            PositionCounter::beginText(builder, path);
            try {
                return yyparse() == 0 ? 0 : -1;
            } catch (const NotSupportedException &e) {
                builder->reportError("%s", e.what());
                return -1;
            }
        }
    }

    int parseModelText(ParserBuilder *builder, bool newSyntax, int part, const std::string &path)
    {
        setStartToken(part, newSyntax);
        return runParser(builder, newSyntax ? SYNTAX_NEW : SYNTAX_OLD, path);
    }

    int parseFragment(const char *text, ParserBuilder *builder, bool newSyntax, int part,
                      const std::string &path)
    {
        BufferSession session;
        scanner::readString(text);
        return parseModelText(builder, newSyntax, part, path);
    }

    int parseSystemString(const char *text, ParserBuilder *builder, bool newSyntax)
    {
        return parseFragment(text, builder, newSyntax, PART_SYSTEM, "");
    }

    int parseSystemStream(FILE *stream, ParserBuilder *builder, bool newSyntax)
    {
        BufferSession session;
        scanner::readStream(stream);
        return parseModelText(builder, newSyntax, PART_SYSTEM, "");
    }

    int parseProperty(ParserBuilder *builder)
    {
        setStartToken(PART_PROPERTY, true);
        return runParser(builder, SYNTAX_PROPERTY, "");
    }

    int parsePropertyString(const char *text, ParserBuilder *builder)
    {
        BufferSession session;
        scanner::readString(text);
        return parseProperty(builder);
    }

    int parsePropertyStream(FILE *stream, ParserBuilder *builder)
    {
        BufferSession session;
        scanner::readStream(stream);
        return parseProperty(builder);
    }
}
