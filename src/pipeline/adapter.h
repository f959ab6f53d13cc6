// A function as the last stage of a chain.
//
// FunctionToSinkAdapter<F,T> is a Sink<T> that answers each item with the
// boolean result of its function object F, called with the item pointer. F is
// any callable: a lambda, or a member function bound to one object with
// boundMember (the call goes through the member-function pointer, so virtual
// members dispatch as usual). The other stage operations keep their empty
// defaults.
#ifndef KELVOR_PIPELINE_ADAPTER_H
#define KELVOR_PIPELINE_ADAPTER_H

#include "pipeline/connectable.h"

#include <cassert>
#include <utility>

namespace pipeline {

template <typename F, typename T>
class FunctionToSinkAdapter : public Sink<T> {
public:
    explicit FunctionToSinkAdapter(F function) : function(std::move(function)) {}

    bool receive(T* item) override { return static_cast<bool>(function(item)); }

private:
    F function;
};

// A new adapter of the function object, for a caller that owns it (a
// collection member): makeFunctionSink<T>(function).
template <typename T, typename F>
FunctionToSinkAdapter<F, T>* makeFunctionSink(F function)
{
    return new FunctionToSinkAdapter<F, T>(std::move(function));
}

// A member function of C taking a T* and answering a bool, bound to one
// object (not owned).
template <typename C, typename T>
class BoundMemberFunction {
public:
    using Member = bool (C::*)(T*);

    BoundMemberFunction(C* object, Member member) : object(object), member(member)
    {
        assert(object != nullptr && member != nullptr);
    }

    bool operator()(T* item) const { return (object->*member)(item); }

private:
    C* object;
    Member member;
};

template <typename C, typename T>
BoundMemberFunction<C, T> boundMember(C* object, bool (C::*member)(T*))
{
    return BoundMemberFunction<C, T>(object, member);
}

}  // namespace pipeline

#endif
