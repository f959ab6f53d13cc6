// The default entries of the filter registry.
//
// A model checker's FilterConfiguration starts with these twelve names, each
// bound to the factory of its stage class:
//
//   "copy-filter"                       LazyCopyFilter
//   "delay-filter"                      DelayFilter
//   "difference-normalisation-filter"   NormalisationFilter
//   "expansion-filter"                  ExpansionFilter2
//   "local-normalisation-filter"        LocalNormalisationFilter
//   "lu-local-normalisation-filter"     LULocalNormalisationFilter
//   "normalisation-filter"              NormalisationFilter
//   "priority-filter"                   PriorityFilter
//   "query-filter"                      QueryFilter
//   "successor-filter"                  SuccessorFilter
//   "tracestore-filter"                 TraceStoreFilter
//   "transition-filter"                 TransitionFilter
//
// "symmetry-filter", "sorting-filter" and "progress-filter" have no default
// entry: they make nothing until the model checker registers a factory.
#ifndef KELVOR_EXPLORATION_FILTER_REGISTRY_H
#define KELVOR_EXPLORATION_FILTER_REGISTRY_H

#include "base/object.h"
#include "pipeline/filterconfiguration.h"

// The stage names used by the search pipelines (constant texts that live as
// long as the process, as the registry requires).
extern const char COPY_FILTER[];
extern const char DELAY_FILTER[];
extern const char DIFFERENCE_NORMALISATION_FILTER[];
extern const char EXPANSION_FILTER[];
extern const char LOCAL_NORMALISATION_FILTER[];
extern const char LU_LOCAL_NORMALISATION_FILTER[];
extern const char NORMALISATION_FILTER[];
extern const char PRIORITY_FILTER[];
extern const char QUERY_FILTER[];
extern const char SUCCESSOR_FILTER[];
extern const char TRACESTORE_FILTER[];
extern const char TRANSITION_FILTER[];
extern const char SYMMETRY_FILTER[];
extern const char SORTING_FILTER[];
extern const char PROGRESS_FILTER[];

// Enters the twelve default names with their factories (replacing the
// factories those names had).
void fillDefaultFilters(FilterConfiguration& configuration);

// A new registry (count 0) holding the default entries.
FilterConfiguration* createFilterConfiguration();

#endif
