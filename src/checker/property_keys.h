// Property keys published by the model checker that no lower stage defines.
//
// Like every property key, each is a process-wide constant string
// "old-moklinor:" and an upper-case name, compared by address.
//   REUSE                   pointer to a bool: the pipeline may be reused
//   PASSEDLISTFACTORY       a PassedListFactory in the value word
//   PASSEDLIST              the PassedList a liveness checker made
//   JOB                     the AbstractJob of the run in progress
//   SUPCOST, INFCOST        cost functions (CostFunction) in the value word
//   EDGESELECTOR, PRUNE_SATISFYING_STATES, REMAINING
//                           part of the key set; nobody publishes or reads them
// The other keys of the system are defined where their readers are:
// storage/propertykeys.h, exploration/search_keys.h, exploration/successor.h,
// exploration/symmetry.h.
#ifndef KELVOR_CHECKER_PROPERTY_KEYS_H
#define KELVOR_CHECKER_PROPERTY_KEYS_H

class PassedList;

// Makes a new, unconnected passed list (count 0) owned by the caller.
using PassedListFactory = PassedList* (*)();

extern const char REUSE[];
extern const char PASSEDLISTFACTORY[];
extern const char PASSEDLIST[];
extern const char JOB[];
extern const char SUPCOST[];
extern const char INFCOST[];
extern const char EDGESELECTOR[];
extern const char PRUNE_SATISFYING_STATES[];
extern const char REMAINING[];

#endif
