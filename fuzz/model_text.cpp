// libFuzzer entry: see fuzzing::readModelText in targets.h.
#include "targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzzing::readModelText(data, size);
    return 0;
}
