// Producing stages and the filters that chain them.
//
// A Generator<T> is the producing side of a stage: it pushes items to one
// downstream sink (`sink`, null until connected, not owned). It can also be
// connected to a plain function object, which it wraps in a
// FunctionToSinkAdapter that it owns; that adapter is deleted when the
// generator is connected to another function or destroyed.
//
// A Filter<A,B> is a Sink<A> and a Generator<B> at once; AbstractFilter<A,B>
// implements connect by storing the sink, so a concrete stage only implements
// receive and pushes its output with sink->receive. A stage that is not
// connected must not receive items. A class that overrides connect itself
// hides the function form; it brings it back with
// `using pipeline::Generator<T>::connect;`, as AbstractFilter does. connectGenerator wires chains
// left to right and skips stages that are missing (null).
#ifndef KELVOR_PIPELINE_FILTER_H
#define KELVOR_PIPELINE_FILTER_H

#include "pipeline/adapter.h"
#include "pipeline/connectable.h"

#include <type_traits>
#include <utility>

namespace pipeline {

template <typename T>
class Generator {
public:
    Generator() = default;
    Generator(const Generator&) = delete;
    Generator& operator=(const Generator&) = delete;
    virtual ~Generator() { delete adapter; }

    // Makes `downstream` the single downstream stage, replacing any earlier one.
    virtual void connect(Sink<T>* downstream) = 0;

    // Connects a function object taking a T* and answering a bool: deletes the
    // adapter made for an earlier function, wraps this one in a new adapter
    // that the generator owns, and connects to it. (Sinks take the other form.)
    template <typename F, typename = std::enable_if_t<!std::is_convertible_v<F, Sink<T>*>>>
    void connect(F function)
    {
        delete adapter;
        adapter = nullptr;
        auto* wrapped = new FunctionToSinkAdapter<std::decay_t<F>, T>(std::move(function));
        adapter = wrapped;
        connect(static_cast<Sink<T>*>(wrapped));
    }

    Sink<T>* getSink() const { return sink; }

protected:
    Connectable* adapter = nullptr;  // made and owned by this generator
    Sink<T>* sink = nullptr;         // downstream stage, not owned
};

template <typename A, typename B>
class Filter : public Sink<A>, public Generator<B> {};

template <typename A, typename B>
class AbstractFilter : public Filter<A, B> {
public:
    using Generator<B>::connect;
    void connect(Sink<B>* downstream) override { this->sink = downstream; }
};

// When filter is not null, connects generator to it and returns the filter's
// producing side; else returns generator, so that a missing stage is skipped.
template <typename T>
Generator<T>* connectGenerator(Generator<T>* generator, Filter<T, T>* filter)
{
    if (filter == nullptr) return generator;
    generator->connect(static_cast<Sink<T>*>(filter));
    return filter;
}

}  // namespace pipeline

#endif
