#include "storage/propertykeys.h"

const char STATISTICS[] = "old-moklinor:STATISTICS";
const char PRIORITYFUNCTION[] = "old-moklinor:PRIORITYFUNCTION";
const char RANDOMISE[] = "old-moklinor:RANDOMISE";
