/*
 * Fills a build's filter registry with the progress and symmetry factories, turns a
 * SystemException from a check into an undecided, refused job, and holds the ModelChecker steps
 * that compile a job's formula, rebuild for the model alone, and decide (keepBuild) whether
 * prepare may keep the current build.
 */
#include "checker/pipeline.h"

#include "checker/model_checker.h"
#include "checker/property_builder.h"
#include "checker/sinks.h"
#include "checker/system_exception.h"
#include "exploration/filter_registry.h"
#include "exploration/symmetry.h"
#include "states/errors.h"
#include "states/formulas.h"
#include "states/registries.h"

namespace {

pipeline::Connectable* makeProgressFilter() { return createJobProgressFilter(); }

pipeline::Connectable* makeSymmetryFilter() { return createSymmetryFilter(); }

}  // namespace

void registerProgressStage(FilterConfiguration& registry)
{
    registry.setFactory(PROGRESS_FILTER, makeProgressFilter);
}

void registerSymmetryStage(FilterConfiguration& registry, const Compiler& compiler,
                           const ServerOptions& options)
{
    if (compiler.hasScalarSets() && !symmetryDisabled() && options.trace == 0) {
        registry.setFactory(SYMMETRY_FILTER, makeSymmetryFilter);
    }
}

void answerRefusals(AbstractJob& job, const std::function<void()>& check,
                    const std::function<void()>& recover)
{
    try {
        check();
    } catch (const SystemException& refusal) {
        // The status is set before recover runs and the job is refused; any other exception passes
        // through with the status unchanged.
        job.setStatus(UNDECIDED);
        if (recover) {
            recover();
        }
        job.error(refusal.what());
    }
}

base::Ref<PropertyBuilder> ModelChecker::createPropertyBuilder()
{
    return base::Ref<PropertyBuilder>(new PropertyBuilder(description));
}

TCTLExpressionRef ModelChecker::buildFormula(AbstractJob& job)
{
    if (!compiler) {
        // A failed build left nothing: build again for the model alone.
        prepare(NormalisationInfo(), true);
    }
    const ZEVO::expression_t property = job.getProperty();
    switch (job.getType()) {
    case ALWAYS:
    // The search stops on states that satisfy the returned formula, so A[] p and A<> p hand it not
    // p, and a found state is a counterexample.
    case EVENTUALLY: return compiler->compilePredicate(property[0])->negate();
    case REACHABLE:
    case POSSIBLY_ALWAYS: return compiler->compilePredicate(property[0]);
    case LEADS_TO: {
        TCTLExpressionRef left = compiler->compilePredicate(property[0]);
        TCTLExpressionRef right = compiler->compilePredicate(property[1]);
        return TCTLExpressionRef(new OrExpr(left, right));
    }
    default: throw Bug("Invalid property type");
    }
}

void ModelChecker::restoreModelBuild()
{
    // A build for the model alone is no check, so nothing refuses it.
    AbstractJob* running = job;
    job = nullptr;
    prepare(NormalisationInfo(), true);
    // The running job is put back so the rest of the check still reports to it.
    job = running;
}

// True only when a reachability stage exists, trace kind, bounds and LU flag match the last build,
// no cost function or clock difference is in play, reuse is on and representation is not 2; a
// second E<> check with equal bounds and reuse 1 keeps the build.
bool ModelChecker::keepBuild(NormalisationInfo& info, bool luFlag)
{
    NormalisationInfo model;
    system->accept(model);
    if (model.hasDifferences() || info.hasDifferences()) {
        hasDifferenceConstraints = true;
    }
    if (model.omittedDifferences || info.omittedDifferences) {
        omittedDifferences = true;
    }
    // For the fastest trace (kind 3) the hidden clock's upper bound, after a size check, is set to
    // the never-relax constant before the comparison with bounds.
    if (traceKind == 3 && hiddenClockIndex >= 0 &&
        static_cast<size_t>(hiddenClockIndex) < info.maxUpperBounds.size()) {
        info.maxUpperBounds[static_cast<size_t>(hiddenClockIndex)] =
            NormalisationInfo::neverRelaxConstant;
    }
    // A build whose search was discarded after a failed check serves no
    // check again: the next one builds afresh.
    return reachability != nullptr && builtTraceKind == traceKind && !hasDifferenceConstraints &&
           info == bounds && infCost == nullptr && supCost == nullptr && pruning == nullptr &&
           options.representation != 2 && options.reuse != 0 && luFlag == lastLuFlag;
}
