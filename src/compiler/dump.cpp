// The debug listing and the compile-only dump of a compiled model.
//
// The debug listing (KELVOR_DEBUG_VM) shows the scope tree, the variable
// table and the program, and the compile goes on. The compile-only dump
// (KELVOR_COMPILE_ONLY) shows the layout of the variables, the instructions,
// and the processes, locations, edges and expressions with the code
// addresses at which they were compiled; the rows of the last four sections
// were collected while compiling, in compile order.
#include <iostream>

#include "compiler/compiler.h"

void Compiler::writeDebugListing()
{
    scope->print("");
    std::cout << *variables << '\n' << *program << '\n';
    std::cout.flush();
}

void Compiler::writeDump(std::ostream& out)
{
    out << "layout\n"
           "#index:const:value\n"
           "#index:clock:nr:name\n"
           "#index:var:min:max:init:nr:name\n"
           "#index:meta:min:max:init:nr:name\n"
           "#index:cost\n"
           "#index:location:flags:name\n"
           "#index:static:min:max:name\n"
        << *variables << '\n';

    out << "instructions\n"
           "#address: opcode\n"
        << *program << '\n';

    out << "processes\n"
           "#index:initial:name\n";
    const std::vector<int32_t>& initial = initialLocations();
    for (uint32_t i = 0; i < compiled->getProcessCount(); ++i) {
        out << i << ':' << (i < initial.size() ? initial[i] : -1) << ':'
            << compiled->getProcess(i)->getName() << '\n';
    }
    out << '\n';

    out << "locations\n"
           "#index:process:invariant\n"
        << locationRows().str() << '\n';
    out << "edges\n"
           "#process:source:target:guard:sync:update\n"
        << edgeRows().str() << '\n';
    out << "expressions\n"
           "#address:reads:writes:text\n"
        << expressionRows().str();
}
