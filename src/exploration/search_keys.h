// Property keys of the search loop and the normalisation stages.
//
// Like every property key, each is a process-wide constant string
// "old-moklinor:" and an upper-case name, compared by address: publishers pass
// these constants, never an equal text of their own.
//   STOP             any value: a sink asks the search to stop after the
//                    current state
//   SILENT           pointer to a bool: no progress stage in the chain
//   PWLIST           the PassedWaitingList the search loop made
//   PWLISTFACTORY    a PassedWaitingListFactory in the value word
//   EXPRESSION_INFO  pointer to the NormalisationInfo of the property
//   EXTRAPOLATE_LU   pointer to a bool: separate lower and upper constants
#ifndef KELVOR_EXPLORATION_SEARCH_KEYS_H
#define KELVOR_EXPLORATION_SEARCH_KEYS_H

class PassedWaitingList;

// Makes a new, unconnected list (count 0) owned by the caller, or null.
using PassedWaitingListFactory = PassedWaitingList* (*)();

extern const char STOP[];
extern const char SILENT[];
extern const char PWLIST[];
extern const char PWLISTFACTORY[];
extern const char EXPRESSION_INFO[];
extern const char EXTRAPOLATE_LU[];

#endif
