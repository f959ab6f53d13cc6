// Property keys read by the storage classes.
//
// A key is a process-wide constant string, "old-moklinor:" and an upper-case
// name, compared by address: whoever publishes one of these settings passes
// the constant defined here, never an equal text of its own.
//   STATISTICS        a StatisticsCollector pointer (or null)
//   PRIORITYFUNCTION  a function SymbolicState* -> int, in the value word
//   RANDOMISE         any non-null value switches random placement on
//   SYSTEM            the System the states belong to
//   REDUCE            a bool: the compact stores of the state sets
//   REUSE_KEYS        a bool: keys of covered locked entries are handed on
//   PASSEDSIZE        an int: the bits of a bit-state table
#ifndef KELVOR_STORAGE_PROPERTYKEYS_H
#define KELVOR_STORAGE_PROPERTYKEYS_H

extern const char STATISTICS[];
extern const char PRIORITYFUNCTION[];
extern const char RANDOMISE[];
extern const char SYSTEM[];
extern const char REDUCE[];
extern const char REUSE_KEYS[];
extern const char PASSEDSIZE[];

#endif
