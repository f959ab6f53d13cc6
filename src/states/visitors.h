// Double-dispatch interfaces of the engine.
//
// The engine walks three object graphs: the compiled network (system,
// processes, locations, edges), the run-time expression objects and the
// property formula nodes. A ModelElement accepts a ModelVisitor; the run-time
// expressions accept an ExpressionVisitor and the formula nodes a TCTLVisitor
// (their accept operations belong to their own classes). Every walk is
// post-order: the parts of a composite are visited before the composite
// (a process visits its locations, then its edges, then itself; a system its
// processes, then itself). The interfaces hold no data, and every visit
// operation does nothing by default, so a visitor overrides only what it needs.
#ifndef KELVOR_STATES_VISITORS_H
#define KELVOR_STATES_VISITORS_H

class System;
class Process;
class Location;
class Edge;

class Product;
class CommaExpression;
class Constant;
class NotExpression;

class CDDDeadlockExpr;
class NotDeadlockExpr;
class ClockExpr;
class AndExpr;
class OrExpr;
class TCTLExpressionAdaptor;

class ModelVisitor {
public:
    virtual ~ModelVisitor() = default;
    virtual void visitSystem(System&) {}
    virtual void visitProcess(Process&) {}
    virtual void visitLocation(Location&) {}
    virtual void visitEdge(Edge&) {}
};

// Something a ModelVisitor can visit: locations, edges, processes, the system.
class ModelElement {
public:
    virtual ~ModelElement() = default;
    virtual void accept(ModelVisitor& visitor) = 0;
};

// The visitor of run-time expressions (not the model library's visitor of
// model expressions). Composite expressions visit their operands first, left
// before right.
class ExpressionVisitor {
public:
    virtual ~ExpressionVisitor() = default;
    virtual void visitProduct(Product&) {}
    virtual void visitCommaExpression(CommaExpression&) {}
    virtual void visitConstant(Constant&) {}
    virtual void visitNotExpression(NotExpression&) {}
};

// The visitor of property formula nodes. AndExpr and OrExpr visit their left
// operand, then their right operand, then themselves.
class TCTLVisitor {
public:
    virtual ~TCTLVisitor() = default;
    virtual void visitCDDDeadlockExpr(CDDDeadlockExpr&) {}
    virtual void visitNotDeadlockExpr(NotDeadlockExpr&) {}
    virtual void visitClockExpr(ClockExpr&) {}
    virtual void visitAndExpr(AndExpr&) {}
    virtual void visitOrExpr(OrExpr&) {}
    virtual void visitTCTLExpressionAdaptor(TCTLExpressionAdaptor&) {}
};

#endif
