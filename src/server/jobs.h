// The server's check request: one property as the model checker sees it.
//
// A Job holds the compiled System of the cached model checker for its life,
// the property record's three integers (source line, index in the block,
// property kind) and a copy of its expression; the model checker sets the
// status and the two trace handles, which the server then reads directly.
#pragma once

#include <string>

#include "base/object.h"
#include "checker/job.h"
#include "exploration/tracestore.h"
#include "modellib/model/expression.h"
#include "states/system.h"

namespace server {

class Job : public AbstractJob {
public:
    /// Count 0; both traces null, status 0.
    Job(base::Ref<System> system, int line, int number, int kind, ZEVO::expression_t property);

    void setTrace(base::Ref<Trace> prefix, base::Ref<Trace> loop) override;
    void setStatus(int status) override { this->status = status; }
    int getType() override { return kind; }
    ZEVO::expression_t getProperty() override { return property; }
    /// A server check registers no statistics.
    StatisticsCollector* getStatistics() override { return nullptr; }
    void progress() override {}
    /// Throws ProtocolError with the message.
    void error(const std::string& message) override;

    base::Ref<System> system;
    int line;
    int number;
    int kind;
    ZEVO::expression_t property;
    base::Ref<Trace> prefixTrace;
    base::Ref<Trace> loopTrace;
    int status = NOT_STARTED;
};

}  // namespace server
