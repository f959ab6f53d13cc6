/*
 * Defines the storage keys. Settings are matched by address, so each array's identity is the key,
 * not its text.
 */
#include "storage/propertykeys.h"

const char STATISTICS[] = "old-moklinor:STATISTICS";
const char PRIORITYFUNCTION[] = "old-moklinor:PRIORITYFUNCTION";
const char RANDOMISE[] = "old-moklinor:RANDOMISE";
const char SYSTEM[] = "old-moklinor:SYSTEM";
const char REDUCE[] = "old-moklinor:REDUCE";
const char REUSE_KEYS[] = "old-moklinor:REUSE_KEYS";
const char PASSEDSIZE[] = "old-moklinor:PASSEDSIZE";
