// Model upload: the `newXMLSystem2` command.
//
// The model arrives as an XML document block. It is read and type-checked
// into a new model; a model with errors of reading or type checking is
// refused and the previous model stays current. Otherwise it becomes current
// and is compiled through a new model checker. The answer lists the errors
// and warnings; after a usable model it ends with "1" and the description of
// the compiled system (variables, clocks, processes), else with "0".
#pragma once

#include <iosfwd>

#include "modellib/model/system.h"
#include "states/system.h"

namespace server {

/// Handler of `newXMLSystem2`.
void newXMLSystem2();

/// Writes one error or warning record ("error" or "warning", the start
/// path as a block, the positions line, the message as a block).
void writeRecord(const char* kind, const ZEVO::error_t& record, std::ostream& out);

/// Writes the description of the compiled system: the variable list, the
/// clock list and one block per process, then ".".
void writeSystemDescription(const System& system, std::ostream& out);

}  // namespace server
