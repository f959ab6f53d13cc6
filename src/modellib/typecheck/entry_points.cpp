// The parse-and-check entry points.
#include "modellib/typecheck/parse_and_check.h"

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

// Reads an XML document (held in memory or named by a file) with `reader`
// and checks the system when reading succeeded without errors.
int readXMLAndCheck(int (*reader)(const char*, ParserBuilder*, bool), const char* source,
                    TimedAutomataSystem* system, bool newSyntax)
{
    SystemBuilder builder(system);
    int result = reader(source, &builder, newSyntax);
    if (result == 0) {
        checkSystem(system);
    }
    return result;
}

}  // namespace

int parseXMLBuffer(const char* buffer, TimedAutomataSystem* system, bool newSyntax)
{
    return readXMLAndCheck(readXMLBuffer, buffer, system, newSyntax);
}

int parseXMLFile(const char* filename, TimedAutomataSystem* system, bool newSyntax)
{
    return readXMLAndCheck(readXMLFile, filename, system, newSyntax);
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
