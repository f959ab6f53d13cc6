// Stages of a search pipeline: configuration, lifecycle, and the two ends.
//
// A search is a chain of stages through which items travel by pointer, one
// virtual call per stage and no copy; a stage that keeps an item copies it.
// Every stage is a Connectable: it is given its settings with setProperty,
// initialised once when all settings are in and the chain is connected, fed
// items, and told with finish() when the run is over. A Sink<T> takes items
// pushed to it; a Source<T> hands items out when asked (the pulling side of a
// buffer). Both inherit Connectable virtually, so that a stage that is a sink
// of one type and a source or generator of another is one Connectable.
//
// Property keys are global constant strings "old-moklinor:" + NAME and are
// compared by address, never by text, so configuration costs no string
// comparison. The value is a pointer whose meaning the key fixes; flags and
// integers point to storage valid only during the call.
#ifndef KELVOR_PIPELINE_CONNECTABLE_H
#define KELVOR_PIPELINE_CONNECTABLE_H

namespace pipeline {

class Connectable {
public:
    virtual ~Connectable() = default;

    // Called once after all properties were set and the chain was connected.
    virtual void initialise() {}

    // Called once after the last item of a run, before the stages are
    // destroyed; stages release per-run state here.
    virtual void finish() {}

    // One setting or collaborator. The key is compared by address; keys a
    // stage does not know are ignored.
    virtual void setProperty(const char* /*key*/, void* /*value*/) {}
};

template <typename T>
class Sink : public virtual Connectable {
public:
    // Takes one item (borrowed for the call). False means that the item was
    // refused or that the producer is to stop; producers pass it back up.
    virtual bool receive(T* item) = 0;
};

template <typename T>
class Source : public virtual Connectable {
public:
    // Writes the next item into *item; false, leaving *item alone, when there
    // is none.
    virtual bool get(T* item) = 0;
};

}  // namespace pipeline

#endif
