// The model checker's first build: settings in their key order, the lists
// the factories make for each option pair, compile errors filed with the
// model, and the process-wide tables emptied again by the teardown.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cdd/cdd.h"
#include "checker/model_checker.h"
#include "checker/property_keys.h"
#include "exploration/search_keys.h"
#include "exploration/successor.h"
#include "exploration/symmetry.h"
#include "modellib/typecheck/parse_and_check.h"
#include "states/errors.h"
#include "states/registries.h"
#include "states/variable_info.h"
#include "storage/passedwaitinglist.h"
#include "storage/propertykeys.h"
#include "storage/sweepline.h"

namespace {

const char* const plainModel =
    "int i; clock x; chan c;\n"
    "process P() { state A, B; init A; trans A -> B { guard x >= 2; sync c!; assign i = 1; }; }\n"
    "process Q() { state A; init A; trans A -> A { sync c?; }; }\n"
    "system P, Q;\n";

const char* const progressModel =
    "int i;\n"
    "process P() { state A; init A; trans A -> A { guard i < 3; assign i = i + 1; }; }\n"
    "system P;\n"
    "progress { i; }\n";

// Parses with the third argument true; a failed parse is only reported, with the model text, and
// the test goes on with whatever the system holds.
struct Model {
    explicit Model(const char* text)
    {
        EXPECT_TRUE(ZEVO::parseModelTextBuffer(text, &system, true)) << text;
    }
    ZEVO::TimedAutomataSystem system;
};

// Records the keys a stage is given, and the values of the flags and
// integers while they are valid.
struct Recorder : pipeline::Connectable {
    // Keys are matched by pointer, not by string, so a value is recorded only when the checker
    // passes these very key constants; each value is read as the type the test expects for that
    // key.
    void setProperty(const char* key, void* value) override
    {
        keys.push_back(key);
        if (key == REUSE) reuse = *static_cast<bool*>(value);
        if (key == SILENT) silent = *static_cast<bool*>(value);
        if (key == REUSE_KEYS) reuseKeys = *static_cast<bool*>(value);
        if (key == PASSEDSIZE) passedSize = *static_cast<int32_t*>(value);
        if (key == SPACEOPT) spaceOptimisation = *static_cast<int32_t*>(value);
        if (key == SYSTEM) system = value;
        if (key == TRACESTORE) traceStore = value;
        if (key == PWLISTFACTORY) factory = value;
    }
    std::vector<const char*> keys;
    // Each start value is the opposite of the one the first test expects, so a key that was never
    // published shows up as a failure.
    bool reuse = true, silent = false, reuseKeys = false;
    int32_t passedSize = 0, spaceOptimisation = -1;
    void* system = nullptr;
    // Starts non-null so that the expected null can only come from a published TRACESTORE.
    void* traceStore = &keys;
    void* factory = nullptr;
};

TEST(ModelChecker, PublishesTheDefaultSettingsInKeyOrder)
{
    Model model(plainModel);
    ServerOptions options;
    // The build happens in the constructor; getSystem() is empty when it failed, so the fatal
    // assertion keeps the later checks off a missing system.
    base::Ref<ModelChecker> checker(new ModelChecker(&model.system, &options));
    ASSERT_TRUE(checker->getSystem());
    Recorder recorder;
    checker->publishSettings(recorder);
    // Vectors of const char* compare element by element as pointers, so this checks both the order
    // and that the published keys are the shared constants.
    const std::vector<const char*> order = {
        REUSE,           PWLISTFACTORY, PASSEDLISTFACTORY, SYSTEM,   TRACESTORE,
        EXPRESSION_INFO, SILENT,        REUSE_KEYS,        JOB,      PRUNING,
        INFCOST,         SUPCOST,       PASSEDSIZE,        SPACEOPT, SCALARSET_INFO};
    EXPECT_EQ(recorder.keys, order);
    EXPECT_FALSE(recorder.reuse);
    EXPECT_TRUE(recorder.silent);
    EXPECT_TRUE(recorder.reuseKeys);
    EXPECT_EQ(recorder.passedSize, 134217728);
    EXPECT_EQ(recorder.spaceOptimisation, 1);
    EXPECT_EQ(recorder.system, checker->getSystem().get());
    EXPECT_EQ(recorder.traceStore, nullptr);
    // The published factory is the address of the createPassedWaitingList function itself.
    EXPECT_EQ(recorder.factory, reinterpret_cast<void*>(&createPassedWaitingList));
    // The default build: breadth first over a storage set, no difference
    // constraints, so LU extrapolation.
    EXPECT_NE(
        dynamic_cast<SimplePassedWaitingList<void const*>*>(checker->getReachability()->getList()),
        nullptr);
    // Mode 3 is the one the pipeline tests pair with LU allowed and no clock differences.
    EXPECT_EQ(checker->getNormalisationMode(), 3);
    // The build also sets a process-wide current system, which the teardown test expects to be
    // null again afterwards.
    EXPECT_EQ(getCurrentSystem(), checker->getSystem().get());
}

TEST(ModelChecker, ListFactoriesFollowRepresentationAndOrder)
{
    Model plain(plainModel);
    Model progress(progressModel);
    // Names the list class the dynamic_cast must find for a row that builds.
    enum Kind { simple, bitState, sweepLine };
    // A row with bug set expects the constructor to throw a Bug with exactly that message. The row
    // with representation 7 and order 5 shows that the representation is checked first.
    // Representation 2 gives bit-state hashing even with a progress measure.
    const struct {
        const char* why;
        Model* model;
        int32_t representation;
        int32_t order;
        const char* bug;  // null when the build succeeds
        Kind kind;
    } cases[] = {
        {"defaults", &plain, 1, 0, nullptr, simple},
        {"DBM, depth first", &plain, 0, 1, nullptr, simple},
        {"random depth first is depth first", &plain, 0, 2, nullptr, simple},
        {"convex hull", &plain, 3, 0, nullptr, simple},
        {"bit-state hashing", &plain, 2, 1, nullptr, bitState},
        {"a progress measure gives the sweep line", &progress, 1, 0, nullptr, sweepLine},
        {"but not under bit-state hashing", &progress, 2, 0, nullptr, bitState},
        {"order 5", &plain, 3, 5, "Order not supported", simple},
        {"representation 7 before the order is looked at", &plain, 7, 5,
         "Representation not supported", simple},
        {"negative representation", &plain, -1, 0, "Representation not supported", simple},
    };
    for (const auto& c : cases) {
        ServerOptions options;
        options.representation = c.representation;
        options.order = c.order;
        // The checker is built on the stack inside try, so a throw leaves no object behind;
        // ADD_FAILURE does not stop the loop.
        if (c.bug != nullptr) {
            try {
                ModelChecker checker(&c.model->system, &options);
                ADD_FAILURE() << c.why << ": no Bug";
            } catch (const Bug& bug) {
                EXPECT_STREQ(bug.what(), c.bug) << c.why;
            }
            // The CDD library must be shut down again after a constructor throws; otherwise the
            // next row would start with it running.
            EXPECT_FALSE(cddIsRunning()) << c.why << ": a failed build is torn down";
            continue;
        }
        // Released at the end of each iteration, which, as the teardown test shows, empties the
        // process-wide tables before the next row builds.
        base::Ref<ModelChecker> checker(new ModelChecker(&c.model->system, &options));
        PassedWaitingList* list = checker->getReachability()->getList();
        switch (c.kind) {
        case simple:
            EXPECT_NE(dynamic_cast<SimplePassedWaitingList<void const*>*>(list), nullptr) << c.why;
            break;
        case bitState:
            EXPECT_NE(dynamic_cast<BitStateHashingPassedWaitingList<void const*>*>(list), nullptr)
                << c.why;
            break;
        case sweepLine:
            EXPECT_NE(dynamic_cast<SharedSweepLinePassedWaitingList<void const*>*>(list), nullptr)
                << c.why;
            break;
        }
        // Called while this row's checker is alive; the list is owned by the unique_ptr and freed
        // each iteration.
        std::unique_ptr<PassedList> passed(createPassedList());
        EXPECT_NE(passed, nullptr) << c.why;
    }
}

TEST(ModelChecker, TeardownEmptiesEveryProcessWideTable)
{
    Model model(plainModel);
    ServerOptions options;
    // Trace 3 is the option under which the build sets hiddenClockIndex, so its reset to -1 can be
    // checked below.
    options.trace = 3;
    {
        // The only reference is dropped at the closing brace, so every check after the block sees
        // the state after destruction.
        base::Ref<ModelChecker> checker(new ModelChecker(&model.system, &options));
        ASSERT_TRUE(checker->getSystem());
        EXPECT_GE(hiddenClockIndex, 0);
        EXPECT_FALSE(ClockInfo::clocks.empty());
        EXPECT_FALSE(ChannelInfo::channels.empty());
        EXPECT_NE(VariableInfo::integers().size(), 0u);
        EXPECT_TRUE(cddIsRunning());
    }
    // -1 is the value meaning no hidden clock.
    EXPECT_EQ(hiddenClockIndex, -1);
    EXPECT_TRUE(ClockInfo::clocks.empty());
    EXPECT_TRUE(ChannelInfo::channels.empty());
    EXPECT_EQ(VariableInfo::integers().size(), 0u);
    EXPECT_EQ(VariableInfo::metas().size(), 0u);
    EXPECT_FALSE(cddIsRunning());
    EXPECT_EQ(getCurrentSystem(), nullptr);
    EXPECT_EQ(getCostFunction(), nullptr);
}

TEST(ModelChecker, ShortestTraceInstallsTheDepthCost)
{
    Model model(plainModel);
    ServerOptions options;
    // Trace 2 installs depthCost as the process-wide cost function and adds a meta variable named
    // "#depth".
    options.trace = 2;
    base::Ref<ModelChecker> checker(new ModelChecker(&model.system, &options));
    EXPECT_EQ(getCostFunction(), &depthCost);
    EXPECT_GE(VariableInfo::metas().indexOf("#depth"), 0);
    Recorder recorder;
    checker->publishSettings(recorder);
    // Unlike the default build, a trace option makes the published trace store non-null.
    EXPECT_NE(recorder.traceStore, nullptr);
}

TEST(ModelChecker, CompileErrorsBecomeErrorsOfTheModel)
{
    // The select over int[0,70000] gives 70001 combinations, too many for the compiler. The error
    // is filed in the model's error list rather than thrown, and the build leaves no system and no
    // running CDD.
    Model model("int i;\n"
                "process P() { state A; init A; trans A -> A { select k : int[0,70000]; assign i = "
                "k; }; }\n"
                "system P;\n");
    ServerOptions options;
    base::Ref<ModelChecker> checker(new ModelChecker(&model.system, &options));
    EXPECT_FALSE(checker->getSystem());
    ASSERT_EQ(model.system.getErrors().size(), 1u);
    EXPECT_EQ(model.system.getErrors()[0].message, "Too many select combinations");
    EXPECT_FALSE(cddIsRunning());
}

}  // namespace
