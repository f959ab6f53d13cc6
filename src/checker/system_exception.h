// A failure of the model checker that is not an error of the protocol and
// not a fault of the program: the options ask for something the model does
// not allow (for example the fastest trace of a model with clock
// differences). The server answers it as an error of the command.
#ifndef KELVOR_CHECKER_SYSTEM_EXCEPTION_H
#define KELVOR_CHECKER_SYSTEM_EXCEPTION_H

#include <stdexcept>
#include <string>

class SystemException : public std::runtime_error {
public:
    explicit SystemException(const std::string& message) : std::runtime_error(message) {}
};

#endif
