// Test helpers: a model read and checked through the entry points, with its
// errors and warnings in the printed form the server sends to the client
// (message, element path, lines and columns).
#ifndef TESTS_MODELLIB_TYPECHECK_CHECKED_MODEL_H
#define TESTS_MODELLIB_TYPECHECK_CHECKED_MODEL_H

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "modellib/model/system.h"
#include "modellib/typecheck/parse_and_check.h"

namespace checked_model {

inline std::vector<std::string> printed(const std::vector<ZEVO::error_t>& entries)
{
    std::vector<std::string> out;
    for (const ZEVO::error_t& entry : entries) {
        std::ostringstream text;
        text << entry;
        out.push_back(text.str());
    }
    return out;
}

// A model in the text language, read and checked.
struct Text {
    ZEVO::TimedAutomataSystem system;
    bool ok;

    explicit Text(const std::string& text)
        : ok(ZEVO::parseModelTextBuffer(text.c_str(), &system, true))
    {}

    std::vector<std::string> errors() const { return printed(system.getErrors()); }
    std::vector<std::string> warnings() const { return printed(system.getWarnings()); }

    ZEVO::template_t& templ() { return system.getTemplates().front(); }
    ZEVO::variable_t& variable(const std::string& name)
    {
        for (ZEVO::variable_t& variable : system.getGlobals().variables) {
            if (variable.uid.getName() == name) {
                return variable;
            }
        }
        for (ZEVO::variable_t& variable : templ().variables) {
            if (variable.uid.getName() == name) {
                return variable;
            }
        }
        throw std::runtime_error("no variable " + name);
    }
    ZEVO::function_t& function(const std::string& name)
    {
        for (ZEVO::function_t& function : system.getGlobals().functions) {
            if (function.uid.getName() == name) {
                return function;
            }
        }
        throw std::runtime_error("no function " + name);
    }
};

// An XML document around `body`.
inline std::string nta(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta>" + body + "</nta>";
}

// A model document: global declarations, one template P with locations a
// and b (a initial, a's invariant as given), the edges given as XML, and the
// system line.
inline std::string document(const std::string& declarations, const std::string& templateParts,
                            const std::string& systemLine = "system P;")
{
    return nta("<declaration>" + declarations +
               "</declaration>"
               "<template><name>P</name>" +
               templateParts +
               "</template>"
               "<system>" +
               systemLine + "</system>");
}

struct Document {
    ZEVO::TimedAutomataSystem system;
    int result;

    explicit Document(const std::string& xml)
        : result(ZEVO::parseXMLBuffer(xml.c_str(), &system, true))
    {}

    std::vector<std::string> errors() const { return printed(system.getErrors()); }
    std::vector<std::string> warnings() const { return printed(system.getWarnings()); }
};

}  // namespace checked_model

#endif
