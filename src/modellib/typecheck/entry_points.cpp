// The parse-and-check entry points.
#include "modellib/typecheck/parse_and_check.h"

#include <cstring>

#include "modellib/readers/expression_builder.h"
#include "modellib/readers/lexer.h"
#include "modellib/readers/parser_entry.h"
#include "modellib/readers/system_builder.h"
#include "modellib/readers/xml_reader.h"
#include "modellib/typecheck/typechecker.h"

namespace ZEVO {

namespace {

// The whole walk of the checker over a system that was read without errors.
void checkSystem(TimedAutomataSystem* system)
{
    if (system->hasErrors()) {
        return;
    }
    TypeChecker checker(system);
    system->accept(checker);
}

// Reads an XML document into the system with `read` (a call of one of the
// readers with the builder) and checks the system when reading succeeded
// without errors.
template <typename Read>
int readXMLAndCheck(TimedAutomataSystem* system, Read read)
{
    SystemBuilder builder(system);
    int result = read(&builder);
    if (result == 0) {
        checkSystem(system);
    }
    return result;
}

}  // namespace

int parseXMLBuffer(const char* buffer, TimedAutomataSystem* system, bool newSyntax)
{
    return parseXMLBuffer(buffer, std::strlen(buffer), system, newSyntax);
}

int parseXMLBuffer(const char* buffer, std::size_t length, TimedAutomataSystem* system,
                   bool newSyntax)
{
    return readXMLAndCheck(system, [&](ParserBuilder* builder) {
        return readXMLBuffer(buffer, length, builder, newSyntax);
    });
}

int parseXMLFile(const char* filename, TimedAutomataSystem* system, bool newSyntax)
{
    return readXMLAndCheck(
        system, [&](ParserBuilder* builder) { return readXMLFile(filename, builder, newSyntax); });
}

bool parseModelTextBuffer(const char* buffer, TimedAutomataSystem* system, bool newSyntax)
{
    SystemBuilder builder(system);
    parseSystemString(buffer, &builder, newSyntax);
    checkSystem(system);
    return !system->hasErrors();
}

bool parseModelTextFile(FILE* file, TimedAutomataSystem* system, bool newSyntax)
{
    SystemBuilder builder(system);
    parseSystemStream(file, &builder, newSyntax);
    checkSystem(system);
    return !system->hasErrors();
}

expression_t parseExpression(const char* text, TimedAutomataSystem* system, bool newSyntax)
{
    ExpressionBuilder builder(system);
    parseFragment(text, &builder, newSyntax, PART_EXPRESSION, "");
    ExpressionBuilder::ExpressionStack& stack = builder.getExpressions();
    if (stack.empty()) {
        return expression_t();
    }
    expression_t result = stack.back();
    if (!system->hasErrors()) {
        TypeChecker checker(system);
        checker.typeCheckExpression(result);
    }
    return result;
}

}  // namespace ZEVO
