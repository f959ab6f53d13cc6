// A state wrapper that records the clock constraints and resets given to it.
//
// The pre-image of a transition (System::constrainToTransition) replays the
// source invariants, the guards and the updates of the transition on a
// RegionRecorder: integer and meta assignments go to private copies of the
// wrapped state's values, clock constraints and clock resets are written down
// in arrival order, and the wrapped state is not changed. It has no symbolic
// state of its own (getSymbolicState answers null).
#ifndef KELVOR_STATES_REGION_RECORDER_H
#define KELVOR_STATES_REGION_RECORDER_H

#include <cstdint>
#include <vector>

#include "states/public_state.h"

class RegionRecorder : public PublicState {
public:
    struct Reset {
        uint32_t clock;
        int32_t value;
    };

    // Copies the wrapped state's integer and meta values.
    explicit RegionRecorder(SymbolicState* state);

    int32_t* getIntegers() override { return integers.data(); }
    int32_t* getMetas() override { return metas.data(); }
    // Records the constraints; always true.
    bool constrain(const DbmConstraint* constraints, uint32_t n) override;
    // Records the reset.
    void reset(uint32_t clock, int32_t value) override;
    const Location* getLocation(uint32_t process) override;
    SymbolicState* getSymbolicState() override { return nullptr; }
    int32_t getStateWord() override;

    const std::vector<DbmConstraint>& getConstraints() const { return constraints; }
    const std::vector<Reset>& getResets() const { return resets; }

private:
    std::vector<int32_t> integers;
    std::vector<int32_t> metas;
    std::vector<DbmConstraint> constraints;
    std::vector<Reset> resets;
    SymbolicState* state;
};

#endif
