/*
 * Defines the stage names used by the search pipelines and fills a FilterConfiguration with the
 * factory of each default stage. Each factory is an instance of one template, which calls the
 * stage's create function and answers the result as pipeline::Connectable, so that every entry has
 * the single function type the registry stores. createFilterConfiguration makes a registry and
 * fills it. The symmetry, sorting and progress names are defined here but get no factory.
 */
#include "exploration/filter_registry.h"

#include "exploration/expansionfilter.h"
#include "exploration/location_normalisation.h"
#include "exploration/normalisation.h"
#include "exploration/priorityfilter.h"
#include "exploration/stages.h"
#include "exploration/successorfilter.h"
#include "exploration/tracestore.h"
#include "exploration/transitionfilter.h"

const char COPY_FILTER[] = "copy-filter";
const char DELAY_FILTER[] = "delay-filter";
const char DIFFERENCE_NORMALISATION_FILTER[] = "difference-normalisation-filter";
const char EXPANSION_FILTER[] = "expansion-filter";
const char LOCAL_NORMALISATION_FILTER[] = "local-normalisation-filter";
const char LU_LOCAL_NORMALISATION_FILTER[] = "lu-local-normalisation-filter";
const char NORMALISATION_FILTER[] = "normalisation-filter";
const char PRIORITY_FILTER[] = "priority-filter";
const char QUERY_FILTER[] = "query-filter";
const char SUCCESSOR_FILTER[] = "successor-filter";
const char TRACESTORE_FILTER[] = "tracestore-filter";
const char TRANSITION_FILTER[] = "transition-filter";
const char SYMMETRY_FILTER[] = "symmetry-filter";
const char SORTING_FILTER[] = "sorting-filter";
const char PROGRESS_FILTER[] = "progress-filter";

namespace {

// The registry's factories answer the common stage base.
template <typename Stage, Stage* (*make)()>
pipeline::Connectable* factory()
{
    // The stage pointer converts implicitly to Connectable, so a stage class that does not derive
    // from it fails to compile here.
    return make();
}

}  // namespace

void fillDefaultFilters(FilterConfiguration& configuration)
{
    using F = FilterConfiguration::Factory;
    // One factory serves two names: both "difference-normalisation-filter" and
    // "normalisation-filter" make a NormalisationFilter.
    const F normalisation = factory<NormalisationFilter, createNormalisationFilter>;
    configuration.setFactory(COPY_FILTER, factory<LazyCopyFilter, createLazyCopyFilter>);
    configuration.setFactory(DELAY_FILTER, factory<DelayFilter, createDelayFilter>);
    configuration.setFactory(DIFFERENCE_NORMALISATION_FILTER, normalisation);
    // ExpansionFilter2 forwards most properties to its own members, so entering it here makes it
    // configurable like the other stages.
    configuration.setFactory(EXPANSION_FILTER, factory<ExpansionFilter2, createExpansionFilter>);
    configuration.setFactory(LOCAL_NORMALISATION_FILTER,
                             factory<LocalNormalisationFilter, createLocalNormalisationFilter>);
    configuration.setFactory(LU_LOCAL_NORMALISATION_FILTER,
                             factory<LULocalNormalisationFilter, createLULocalNormalisationFilter>);
    configuration.setFactory(NORMALISATION_FILTER, normalisation);
    configuration.setFactory(PRIORITY_FILTER, factory<PriorityFilter, createPriorityFilter>);
    configuration.setFactory(QUERY_FILTER, factory<QueryFilter, createQueryFilter>);
    configuration.setFactory(SUCCESSOR_FILTER, factory<SuccessorFilter, createSuccessorFilter>);
    configuration.setFactory(TRACESTORE_FILTER, factory<TraceStoreFilter, createTraceStoreFilter>);
    configuration.setFactory(TRANSITION_FILTER, factory<TransitionFilter, createTransitionFilter>);
}

FilterConfiguration* createFilterConfiguration()
{
    // The registry is returned without being held; the caller takes it over.
    auto* configuration = new FilterConfiguration();
    fillDefaultFilters(*configuration);
    return configuration;
}
