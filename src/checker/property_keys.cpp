/*
 * Defines the key strings; keys are compared by address, so a reader must use these arrays, never
 * an equal literal.
 */
#include "checker/property_keys.h"

const char REUSE[] = "old-moklinor:REUSE";
const char PASSEDLISTFACTORY[] = "old-moklinor:PASSEDLISTFACTORY";
const char PASSEDLIST[] = "old-moklinor:PASSEDLIST";
const char JOB[] = "old-moklinor:JOB";
const char SUPCOST[] = "old-moklinor:SUPCOST";
const char INFCOST[] = "old-moklinor:INFCOST";
const char EDGESELECTOR[] = "old-moklinor:EDGESELECTOR";
const char PRUNE_SATISFYING_STATES[] = "old-moklinor:PRUNE_SATISFYING_STATES";
const char REMAINING[] = "old-moklinor:REMAINING";
