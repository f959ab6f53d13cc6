// A stage that offers each item to several downstream sinks in turn.
//
// While<T> is a Filter<T,T> whose generator side holds an ordered list of
// branches instead of one sink: connect appends a branch (the list is not
// owned, and no setting is forwarded to it). An item is offered to the
// branches in list order until one answers false; the later branches are not
// asked. The answer is true exactly when every branch asked answered true,
// so an empty list answers true. The liveness search uses it to test a new
// state against the passed list first, so that a covered state never reaches
// the detectors or the expansion behind it.
#ifndef KELVOR_PIPELINE_WHILE_H
#define KELVOR_PIPELINE_WHILE_H

#include <cstddef>
#include <vector>

#include "pipeline/filter.h"

namespace pipeline {

template <typename T>
class While : public Filter<T, T> {
public:
    using Generator<T>::connect;
    // Appends a branch; a null sink is ignored.
    void connect(Sink<T>* branch) override
    {
        if (branch != nullptr) branches.push_back(branch);
    }

    bool receive(T* item) override
    {
        for (Sink<T>* branch : branches) {
            if (!branch->receive(item)) return false;
        }
        return true;
    }

    // Forgets every branch, so that a repeated wiring does not add them twice.
    void clearBranches() { branches.clear(); }
    std::size_t branchCount() const { return branches.size(); }

private:
    std::vector<Sink<T>*> branches;
};

}  // namespace pipeline

#endif
