// libFuzzer entry: see fuzzing::runCommandLoop in targets.h.
#include "targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzzing::runCommandLoop(data, size);
    return 0;
}
