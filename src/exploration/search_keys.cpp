/*
 * Defines the search-loop property keys; each key is its own array, so comparing by address tells
 * them apart.
 */
#include "exploration/search_keys.h"

const char STOP[] = "old-moklinor:STOP";
const char SILENT[] = "old-moklinor:SILENT";
const char PWLIST[] = "old-moklinor:PWLIST";
const char PWLISTFACTORY[] = "old-moklinor:PWLISTFACTORY";
const char EXPRESSION_INFO[] = "old-moklinor:EXPRESSION_INFO";
const char EXTRAPOLATE_LU[] = "old-moklinor:EXTRAPOLATE_LU";
