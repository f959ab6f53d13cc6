// The stack-machine interpreter on the code of a guard and an update, as the
// compiler writes them (with the peephole optimiser on):
//
//   guard   x < 10 && y >= 0 && a[i] <= 100
//   update  x := (x + 1) % 10, y := y + x, a[i] := a[i] + 1, i := (i + 1) % 4
//
// over integer variables x, y, i and an array a[4] in a state's integer
// vector. Each iteration evaluates the compiled expressions through their
// ProgramExpression, as the search does for every transition.
#include <benchmark/benchmark.h>

#include <vector>

#include "states/expressions.h"
#include "states/program.h"
#include "states/public_state.h"
#include "states/variable_info.h"
#include "states/variables.h"

namespace {

using P = Program;

class VectorState : public PublicState {
public:
    std::vector<int32_t> integers = std::vector<int32_t>(7, 0);
    int32_t meta = 0;

    int32_t* getIntegers() override { return integers.data(); }
    int32_t* getMetas() override { return &meta; }
    bool constrain(const DbmConstraint*, uint32_t) override { return true; }
    void reset(uint32_t, int32_t) override {}
    const Location* getLocation(uint32_t) override { return nullptr; }
    SymbolicState* getSymbolicState() override { return nullptr; }
    int32_t getStateWord() override { return -1; }

    // Back to the start before the values leave the declared ranges.
    void restart() { integers.assign(integers.size(), 0); }
};

// Addresses of the variables.
enum : int32_t { X = 0, Y = 1, I = 2, A = 3 };

struct Model {
    Model()
    {
        VariableInfo& info = VariableInfo::integers();
        info.clear();
        for (const char* name : {"x", "y", "i", "a[0]", "a[1]", "a[2]", "a[3]"}) {
            table->addRegular(info.add(name, 0, 1000000000, 0));
        }
        program.reset(new Program(table));
        Program& p = *program;

        int32_t guardStart = p.label();
        p.append(0, 0, P::LID, X);
        p.append(0, 0, P::PUSH, 10);
        p.append(0, 0, P::LT);
        p.append(0, 0, P::PUSH, 0);
        p.append(0, 0, P::LID, Y);
        p.append(0, 0, P::LE);
        p.append(0, 0, P::AND);
        p.append(0, 0, P::PUSH, A);
        p.append(0, 0, P::LID, I);
        p.append(0, 0, P::ARRAY, 4, 1);
        p.append(0, 0, P::LOAD);
        p.append(0, 0, P::PUSH, 100);
        p.append(0, 0, P::LE);
        p.append(0, 0, P::AND);
        p.append(0, 0, P::HALT);
        guard = ExpressionRef(new ProgramExpression(program, guardStart));

        int32_t updateStart = p.label();
        // x := (x + 1) % 10
        p.append(0, 0, P::PUSH, X);
        p.append(0, 0, P::LID, X);
        p.append(0, 0, P::PUSH, 1);
        p.append(0, 0, P::PLUS);
        p.append(0, 0, P::PUSH, 10);
        p.append(0, 0, P::MOD);
        p.append(0, 0, P::STORE);
        p.append(0, 0, P::POP);
        // y := y + x
        p.append(0, 0, P::PUSH, Y);
        p.append(0, 0, P::LID, Y);
        p.append(0, 0, P::LID, X);
        p.append(0, 0, P::PLUS);
        p.append(0, 0, P::STORE);
        p.append(0, 0, P::POP);
        // a[i] := a[i] + 1
        p.append(0, 0, P::PUSH, A);
        p.append(0, 0, P::LID, I);
        p.append(0, 0, P::ARRAY, 4, 1);
        p.append(0, 0, P::PUSH, 1);
        p.append(0, 0, P::INCREMENT);
        p.append(0, 0, P::POP);
        // i := (i + 1) % 4
        p.append(0, 0, P::PUSH, I);
        p.append(0, 0, P::LID, I);
        p.append(0, 0, P::PUSH, 1);
        p.append(0, 0, P::PLUS);
        p.append(0, 0, P::PUSH, 4);
        p.append(0, 0, P::MOD);
        p.append(0, 0, P::STORE);
        p.append(0, 0, P::POP);
        p.append(0, 0, P::HALT);
        update = ExpressionRef(new ProgramExpression(program, updateStart));
    }

    ~Model() { VariableInfo::integers().clear(); }

    base::Ref<VariableTable> table{new VariableTable};
    base::Ref<Program> program;
    ExpressionRef guard;
    ExpressionRef update;
};

void BM_Guard(benchmark::State& run)
{
    Model model;
    VectorState state;
    for (auto _ : run) {
        benchmark::DoNotOptimize(model.guard->evaluate(&state));
    }
    run.SetItemsProcessed(run.iterations());
}
BENCHMARK(BM_Guard);

void BM_Update(benchmark::State& run)
{
    Model model;
    VectorState state;
    for (auto _ : run) {
        benchmark::DoNotOptimize(model.update->evaluate(&state));
        if (state.integers[Y] > 900000000) {
            state.restart();
        }
    }
    run.SetItemsProcessed(run.iterations());
}
BENCHMARK(BM_Update);

// A transition as the search takes it: the guard, and the update when it holds.
void BM_GuardAndUpdate(benchmark::State& run)
{
    Model model;
    VectorState state;
    for (auto _ : run) {
        if (model.guard->evaluate(&state) != 0) {
            model.update->evaluate(&state);
        } else {
            state.restart();
        }
        benchmark::ClobberMemory();
    }
    run.SetItemsProcessed(run.iterations());
    run.counters["code words"] = model.program->size();
}
BENCHMARK(BM_GuardAndUpdate);

}  // namespace
