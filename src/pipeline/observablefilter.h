// A pass-through stage that lets an observer veto items and see results.
//
// ObservableFilter<T> asks its observer's before(item) first: false refuses
// the item, which is not passed on. Otherwise the item goes downstream, and
// the filter answers what the observer's after makes of the downstream
// answer. The search loop feeds each state through one, so that an observer
// (a sorting stage) learns when the chain has finished with a state. The
// observer is not owned and must be set before items flow.
#ifndef KELVOR_PIPELINE_OBSERVABLEFILTER_H
#define KELVOR_PIPELINE_OBSERVABLEFILTER_H

#include "pipeline/filter.h"

#include <cassert>

namespace pipeline {

template <typename T>
class ObservableFilter : public AbstractFilter<T, T> {
public:
    class Observer {
    public:
        virtual ~Observer() = default;
        // Whether the item may pass; the default lets everything through.
        virtual bool before(T* /*item*/) { return true; }
        // The filter's answer, given the downstream one; the default keeps it.
        virtual bool after(bool result) { return result; }
    };

    explicit ObservableFilter(Observer* observer = nullptr) : observer(observer) {}

    void setObserver(Observer* replacement) { observer = replacement; }
    Observer* getObserver() const { return observer; }

    bool receive(T* item) override
    {
        assert(observer != nullptr && this->sink != nullptr);
        if (!observer->before(item)) return false;
        return observer->after(this->sink->receive(item));
    }

private:
    Observer* observer;
};

}  // namespace pipeline

#endif
