// The statement compiler. Until the statements of function bodies compile,
// every statement that needs code is refused.
#include "compiler/compiler.h"
#include "states/errors.h"

int32_t Compiler::visitExprStatement(ZEVO::ExprStatement&)
{
    throw Bug("Not implemented");
}

int32_t Compiler::visitForStatement(ZEVO::ForStatement&)
{
    throw Bug("Not implemented");
}

int32_t Compiler::visitIterationStatement(ZEVO::IterationStatement&)
{
    throw Bug("Not implemented");
}

int32_t Compiler::visitWhileStatement(ZEVO::WhileStatement&)
{
    throw Bug("Not implemented");
}

int32_t Compiler::visitDoWhileStatement(ZEVO::DoWhileStatement&)
{
    throw Bug("Not implemented");
}

int32_t Compiler::visitBlockStatement(ZEVO::BlockStatement&)
{
    throw Bug("Not implemented");
}

int32_t Compiler::visitIfStatement(ZEVO::IfStatement&)
{
    throw Bug("Not implemented");
}

int32_t Compiler::visitReturnStatement(ZEVO::ReturnStatement&)
{
    throw Bug("Not implemented");
}
