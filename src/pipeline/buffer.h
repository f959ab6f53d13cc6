// A stage that stores what it is pushed and hands it out when pulled.
//
// Buffer<A,B> is a Sink<A> and a Source<B>: the passed/waiting lists and the
// waiting stack of the liveness search are buffers. Items go in with
// receive, come out with get, and count tells how many are held and not yet
// taken; all three are left to the concrete buffer.
#ifndef KELVOR_PIPELINE_BUFFER_H
#define KELVOR_PIPELINE_BUFFER_H

#include "pipeline/connectable.h"

namespace pipeline {

template <typename A, typename B>
class Buffer : public Sink<A>, public Source<B> {
public:
    // The number of items held and not yet taken.
    virtual int count() = 0;
};

}  // namespace pipeline

#endif
