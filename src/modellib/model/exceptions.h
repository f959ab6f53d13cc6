// Exceptions of the model representation.
//
// `TypeException` is what the readers, the builders and the system object's
// duplicate checks raise for an error in a model; the text parser and the XML
// reader catch it around every builder call and report its message as an
// error at the current span. It carries only its message.
#ifndef MODELLIB_MODEL_EXCEPTIONS_H
#define MODELLIB_MODEL_EXCEPTIONS_H

#include <stdexcept>
#include <string>

#include <boost/format.hpp>

namespace ZEVO {
class TypeException : public std::runtime_error {
public:
    explicit TypeException(const std::string& message) : std::runtime_error(message) {}
    explicit TypeException(const char* message) : std::runtime_error(message) {}
    // The message is the format's formatted text.
    explicit TypeException(const boost::format& message) : std::runtime_error(message.str()) {}
};
}

#endif
