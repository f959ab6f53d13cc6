// The entry points of property checks. They live apart from the rest of the
// assembly because they call the property runs.
#include "checker/model_checker.h"
#include "checker/pipeline.h"

void ModelChecker::check(AbstractJob& job)
{
    answerRefusals(
        job,
        [&] {
            TCTLExpressionRef formula = buildFormula(job);
            NormalisationInfo info;
            formula->accept(info);
            run(info, job);
        },
        [&] { restoreModelBuild(); });
}

void ModelChecker::checkAll(const std::vector<AbstractJob*>& jobs)
{
    if (options.reuse == 0) {
        for (AbstractJob* job : jobs) {
            check(*job);
        }
        return;
    }
    // One collection of every formula's bounds, so that one build serves
    // all the checks.
    NormalisationInfo info;
    for (AbstractJob* job : jobs) {
        answerRefusals(
            *job, [&] { buildFormula(*job)->accept(info); }, [&] { restoreModelBuild(); });
    }
    for (AbstractJob* job : jobs) {
        answerRefusals(
            *job, [&] { run(info, *job); }, [&] { restoreModelBuild(); });
    }
}
