// A stage made of an inner chain of stages.
//
// A CompoundFilter<A,B> owns its inner stages in a ConnectableCollection and
// forwards initialise, finish and setProperty to them (in the collection's
// order: the member added last first). The concrete compound stage makes its
// inner stages, adds each to `collection`, connects them in its own
// initialise and then calls CompoundFilter::initialise. Destroying it
// deletes every inner stage.
#ifndef KELVOR_PIPELINE_COMPOUNDFILTER_H
#define KELVOR_PIPELINE_COMPOUNDFILTER_H

#include "pipeline/collection.h"
#include "pipeline/filter.h"

namespace pipeline {

template <typename A, typename B>
class CompoundFilter : public AbstractFilter<A, B> {
public:
    void initialise() override { collection.initialise(); }
    void finish() override { collection.finish(); }
    void setProperty(const char* key, void* value) override { collection.setProperty(key, value); }

protected:
    ConnectableCollection collection;
};

}  // namespace pipeline

#endif
