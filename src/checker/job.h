// What the model checker knows of one property check request.
//
// A job carries the parsed property in and the verdict status and the
// diagnostic trace (in two parts: prefix and loop) back out. The server's
// implementation lives in the server; the model checker sees only this
// interface.
#ifndef KELVOR_CHECKER_JOB_H
#define KELVOR_CHECKER_JOB_H

#include <string>

#include "base/object.h"
#include "exploration/tracestore.h"
#include "modellib/model/expression.h"

class StatisticsCollector;

// Property kinds as the property builder records them.
enum PropertyKind { ALWAYS = 0, REACHABLE = 1, POSSIBLY_ALWAYS = 2, EVENTUALLY = 3, LEADS_TO = 4 };

// Job status values.
enum JobStatus { NOT_STARTED = 0, RUNNING = 1, HOLDS = 2, DOES_NOT_HOLD = 3, UNDECIDED = 4 };

class AbstractJob : public base::Object {
public:
    // The counterexample or witness: a reference is taken to each handle
    // (either may be null) and the handles held before are released.
    virtual void setTrace(base::Ref<Trace> prefix, base::Ref<Trace> loop) = 0;
    virtual void setStatus(int status) = 0;
    // The property kind (PropertyKind).
    virtual int getType() = 0;
    // A copy of the property expression.
    virtual ZEVO::expression_t getProperty() = 0;
    // A collector for the search's counters, or null.
    virtual StatisticsCollector* getStatistics() = 0;
    // Called once for every state the search passes.
    virtual void progress() = 0;
    // Refuses the request with a message (throws).
    virtual void error(const std::string& message) = 0;
};

#endif
