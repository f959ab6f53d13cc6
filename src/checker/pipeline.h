// What the property checks add to a build of the model checker.
//
// The filter registry of a build gets two entries besides the defaults: the
// progress stage ("progress-filter", always) and the symmetry stage
// ("symmetry-filter", only for a model with scalar sets, when
// KELVOR_DISABLE_SYMMETRY is not set and no diagnostic trace is asked for,
// since a trace through canonical representatives could not be replayed).
//
// A check whose build is refused by the options (the fastest trace of a model
// with clock differences) is an error of that check, answered to the client;
// it must never reach the server as an unexpected exception.
#ifndef KELVOR_CHECKER_PIPELINE_H
#define KELVOR_CHECKER_PIPELINE_H

#include <functional>

#include "checker/job.h"
#include "checker/server_options.h"
#include "compiler/compiler.h"
#include "pipeline/filterconfiguration.h"

// "progress-filter" makes a JobProgressFilter.
void registerProgressStage(FilterConfiguration& registry);

// "symmetry-filter" makes a SymmetryFilter when the compiled model has scalar
// sets, symmetry is not disabled and the trace option is 0; otherwise the
// registry is left alone.
void registerSymmetryStage(FilterConfiguration& registry, const Compiler& compiler,
                           const ServerOptions& options);

// Runs the check; a SystemException leaving it sets the job's status to
// undecided, runs recover (when given) and refuses the job with the
// exception's message (AbstractJob::error, which the server's job answers
// as an error).
void answerRefusals(AbstractJob& job, const std::function<void()>& check,
                    const std::function<void()>& recover = nullptr);

#endif
