/*
 * Stores what the model checker reports about one property: the two trace handles it hands over,
 * and through error a failure thrown as a ProtocolError.
 */
#include "server/jobs.h"

#include "server/protocol.h"

namespace server {

Job::Job(base::Ref<System> system, int line, int number, int kind, ZEVO::expression_t property)
    : system(std::move(system)), line(line), number(number), kind(kind),
      property(std::move(property))
{}

void Job::setTrace(base::Ref<Trace> prefix, base::Ref<Trace> loop)
{
    prefixTrace = std::move(prefix);
    loopTrace = std::move(loop);
}

void Job::error(const std::string& message)
{
    throw ProtocolError(ProtocolError::verbatim, message);
}

}  // namespace server
