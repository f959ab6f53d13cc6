// libFuzzer entry: see fuzzing::readPropertyText in targets.h.
#include "targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzzing::readPropertyText(data, size);
    return 0;
}
