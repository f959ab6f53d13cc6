#include "checker/model_checker.h"

#include <cstdlib>
#include <new>
#include <string>

#include "cdd/cdd.h"
#include "checker/pipeline.h"
#include "checker/property_keys.h"
#include "checker/system_exception.h"
#include "exploration/deadlockhelper.h"
#include "exploration/filter_registry.h"
#include "exploration/search_keys.h"
#include "exploration/sorting.h"
#include "exploration/successor.h"
#include "exploration/symmetry.h"
#include "states/errors.h"
#include "states/registries.h"
#include "states/zone_block.h"
#include "states/variable_info.h"
#include "storage/propertykeys.h"
#include "storage/sweepline.h"

namespace {

// Read once, before main: each counts as set when the variable exists.
const bool showGbcFlag = std::getenv("KELVOR_SHOW_GBC") != nullptr;
const bool disableSweepLineFlag = std::getenv("KELVOR_DISABLE_SWEEPLINE") != nullptr;
const bool disableSymmetryFlag = std::getenv("KELVOR_DISABLE_SYMMETRY") != nullptr;

// Process-wide products of the last build. Held through pointers that are
// never destroyed, so that nothing of them runs during static destruction.
ServerOptions& factoryOptions()
{
    static ServerOptions* options = new ServerOptions();
    return *options;
}

base::Ref<System>& currentSystem()
{
    static base::Ref<System>* system = new base::Ref<System>();
    return *system;
}

// Index of "#depth" in the meta-variable table for depthCost; -1 when absent.
int32_t depthIndex = -1;

// The CDD package of a build: levels for up to 96 intervals per node, an
// operation cache of 40000 entries and a work stack of 256 pairs at first.
// Every build starts the package, and most never use it: the stack doubles
// when an operation needs more, rather than being cleared in full up front.
constexpr uint32_t cddMaxIntervals = 96;
constexpr uint32_t cddCacheEntries = 40000;
constexpr uint32_t cddStackEntries = 256;

const bool deadlockHelperInstalled = (installDeadlockHelper(), true);

pipeline::Connectable* makeRandomSortingFilter() { return createRandomSortingFilter(); }

}  // namespace

bool showGarbageCollection() { return showGbcFlag; }

bool sweepLineDisabled() { return disableSweepLineFlag; }

bool symmetryDisabled() { return disableSymmetryFlag; }

void setCurrentSystem(base::Ref<System> system) { currentSystem() = std::move(system); }

System* getCurrentSystem() { return currentSystem().get(); }

const ServerOptions& getFactoryOptions() { return factoryOptions(); }

int32_t depthCost(const SymbolicState& state)
{
    if (depthIndex < 0) {
        return 0;
    }
    return (*state.getMetaVector())[depthIndex];
}

int32_t elapsedTimeLowerBound(const SymbolicState& state)
{
    const ZoneBlock* zone = state.getZone();
    return -(zone->get(0, hiddenClockIndex) >> 1);
}

int32_t elapsedTimeUpperBound(const SymbolicState& state)
{
    const ZoneBlock* zone = state.getZone();
    return zone->get(hiddenClockIndex, 0) >> 1;
}

PassedList* createPassedList()
{
    const ServerOptions& options = factoryOptions();
    PassedList* list;
    switch (options.representation) {
    case 0:
    case 1: list = createStoragePassedList(); break;
    case 2: list = createBitStatePassedList(); break;
    case 3: list = createConvexHullPassedList(); break;
    default: throw Bug("Representation not supported");
    }
    bool reduce = options.representation == 1;
    list->setProperty(REDUCE, &reduce);
    return list;
}

PassedWaitingList* createPassedWaitingList()
{
    const ServerOptions& options = factoryOptions();
    if (options.representation > 3) {
        throw Bug("Representation not supported");
    }
    int orderCode;
    switch (options.order) {
    case 0: orderCode = 0; break;
    case 1:
    case 2:
        // Random depth first gets its randomness from the sorting stage.
        orderCode = 1;
        break;
    default: throw Bug("Order not supported");
    }
    if (options.representation == 2) {
        return createBitStateHashingPassedWaitingList(orderCode);
    }
    if (options.representation < 0) {
        throw Bug("Representation not supported");
    }
    int kind = options.representation == 3 ? 1 : 0;
    PassedWaitingList* list;
    System* system = getCurrentSystem();
    if (!sweepLineDisabled() && system != nullptr && !system->getProgressMeasures().empty()) {
        list = createSweepLinePassedWaitingList(orderCode, kind, system->getProgressMeasures());
    } else {
        list = createSimplePassedWaitingList(orderCode, kind);
    }
    bool reduce = options.representation == 1;
    list->setProperty(REDUCE, &reduce);
    return list;
}

ModelChecker::ModelChecker(ZEVO::TimedAutomataSystem* description, const ServerOptions* options)
    : description(description), options(*options), traceKind(options->trace)
{
    (void)deadlockHelperInstalled;
    fillDefaultFilters(registry);
    try {
        prepare(NormalisationInfo(), true);
    } catch (const CompileError& error) {
        description->addError(error.getSpan().first, error.getSpan().second, error.what());
    } catch (const CannotEvaluateExpression& error) {
        description->addError(error.getSpan().first, error.getSpan().second, error.what());
    }
}

ModelChecker::~ModelChecker()
{
    teardown();
    traceStore.reset();
}

void ModelChecker::publishSettings(pipeline::Connectable& stage)
{
    bool reuse = options.reuse != 0;
    bool silent = options.silentOff == 0;
    bool reuseKeys = options.order == 0;
    int32_t passedSize = options.passedListSize;
    int32_t spaceOptimisation = options.reduction;
    stage.setProperty(REUSE, &reuse);
    stage.setProperty(PWLISTFACTORY, reinterpret_cast<void*>(&createPassedWaitingList));
    stage.setProperty(PASSEDLISTFACTORY, reinterpret_cast<void*>(&createPassedList));
    stage.setProperty(SYSTEM, system.get());
    stage.setProperty(TRACESTORE, traceStore.get());
    stage.setProperty(EXPRESSION_INFO, &bounds);
    stage.setProperty(SILENT, &silent);
    stage.setProperty(REUSE_KEYS, &reuseKeys);
    stage.setProperty(JOB, job);
    stage.setProperty(PRUNING, reinterpret_cast<void*>(pruning));
    stage.setProperty(INFCOST, reinterpret_cast<void*>(infCost));
    stage.setProperty(SUPCOST, reinterpret_cast<void*>(supCost));
    stage.setProperty(PASSEDSIZE, &passedSize);
    stage.setProperty(SPACEOPT, &spaceOptimisation);
    stage.setProperty(SCALARSET_INFO, compiler ? compiler->getScalarInfo() : nullptr);
}

void ModelChecker::teardown()
{
    delete reachability;
    reachability = nullptr;
    compiler.reset();
    system.reset();
    setCurrentSystem(nullptr);
    cddShutdown();
    hiddenClockIndex = -1;
    clearModelRegistries();
    setCostFunction(nullptr);
}

void ModelChecker::discardSearch()
{
    delete reachability;
    reachability = nullptr;
}

void ModelChecker::prepare(NormalisationInfo info, bool luFlag)
{
    try {
        // The previous pipeline is kept when it fits the property.
        if (system && keepBuild(info, luFlag)) {
            return;
        }
        build(info, luFlag);
    } catch (...) {
        teardown();
        throw;
    }
}

void ModelChecker::build(const NormalisationInfo& info, bool luFlag)
{
    teardown();
    // What one compile fills besides the tables teardown empties.
    Compiler::locationRows().str("");
    Compiler::edgeRows().str("");
    Compiler::expressionRows().str("");
    Compiler::initialLocations().clear();

    compiler = new Compiler(*description);
    system = compiler->compileSystem();

    // The fastest trace measures time in a clock of its own, beyond the
    // model's: a model that leaves no room for it is refused the fastest
    // trace in a check, and is built without the clock (as for the
    // simulation, which needs no trace) otherwise. The kind built then
    // differs from the option, so that a check builds again and is refused.
    int32_t kind = traceKind;
    if (kind == 3 && ClockInfo::clocks.size() >= ZoneBlock::maxDimension) {
        if (job != nullptr) {
            throw SystemException("Cannot find fastest trace for systems with more than " +
                                  std::to_string(ZoneBlock::maxDimension - 2) +
                                  " clocks besides the reference clock.");
        }
        kind = 1;
    }
    builtTraceKind = kind;
    if (kind == 2) {
        system->addDepthCounter();
    } else if (kind == 3) {
        hiddenClockIndex = ClockInfo::add("#tau");
    }

    bounds = NormalisationInfo();
    bounds.merge(info);
    lastLuFlag = luFlag;
    if (kind == 3) {
        bounds.maxUpperBounds[hiddenClockIndex] = NormalisationInfo::neverRelaxConstant;
    }

    system->prepareProcesses();
    assignsNonZeroToClocks = compiler->assignsNonZeroToClocks();

    NormalisationInfo withModel = bounds;
    system->accept(withModel);
    hasDifferenceConstraints = withModel.hasDifferences();
    omittedDifferences = withModel.omittedDifferences;

    switch (kind) {
    case 2: infCost = pruning = globalCost = depthCost; break;
    case 3:
        infCost = pruning = elapsedTimeLowerBound;
        globalCost = nullptr;
        break;
    default: infCost = pruning = globalCost = nullptr; break;
    }
    supCost = nullptr;

    // Only a check refuses the fastest trace: the first build, made before
    // any check, serves simulation, which needs no trace.
    if (kind == 3 && hasDifferenceConstraints && job != nullptr) {
        throw SystemException(
            "Cannot find slowest or fastest trace for models with difference constraints.");
    }

    // Priorities let a transition go only where the guards of the preferred
    // ones fail, so an upper bound in a preferred guard bounds the others
    // from below: separate lower and upper bounds would relax exactly what
    // that negation tests. Such models extrapolate by maximal constants.
    luExtrapolation = luFlag && !system->hasPriorities;
    normalisationMode = options.normalisationMode;
    if (normalisationMode == 0) {
        normalisationMode = hasDifferenceConstraints ? 1 : luExtrapolation ? 3 : 2;
    }

    // The package makes its tables here; without memory for them it does
    // not run, and the build fails as a whole (prepare tears it down).
    if (cddInit(cddMaxIntervals, cddCacheEntries, cddStackEntries) == cddErrorMemory) {
        throw std::bad_alloc();
    }
    if (showGarbageCollection()) {
        cddSetGcHook(cddDefaultGcHook);
        cddSetRehashHook(cddDefaultRehashHook);
    } else {
        cddSetGcHook(nullptr);
        cddSetRehashHook(nullptr);
    }
    cddAddClockLevels(static_cast<uint32_t>(ClockInfo::clocks.size()));

    registry = FilterConfiguration();
    fillDefaultFilters(registry);
    adjustRegistry();

    depthIndex = VariableInfo::metas().indexOf("#depth");
    setCostFunction(globalCost);
    factoryOptions() = options;
    setCurrentSystem(system);
    traceStore =
        kind != 0 ? base::Ref<TraceStore>(new MemoryTraceStore()) : base::Ref<TraceStore>();

    reachability = createReachabilityFilter(registry);
    publishSettings(*reachability);
}

void ModelChecker::adjustRegistry()
{
    registerProgressStage(registry);
    if (options.order == 2) {
        registry.setFactory(SORTING_FILTER, makeRandomSortingFilter);
    }
    registerSymmetryStage(registry, *compiler, options);
    switch (normalisationMode) {
    case 1: registry.alias(NORMALISATION_FILTER, DIFFERENCE_NORMALISATION_FILTER); break;
    case 2:
        registry.alias(NORMALISATION_FILTER, hiddenClockIndex == -1
                                                 ? LOCAL_NORMALISATION_FILTER
                                                 : LU_LOCAL_NORMALISATION_FILTER);
        break;
    case 3: registry.alias(NORMALISATION_FILTER, LU_LOCAL_NORMALISATION_FILTER); break;
    case 4: registry.remove(NORMALISATION_FILTER); break;
    default: break;
    }
}
