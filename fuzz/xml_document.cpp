// libFuzzer entry: see fuzzing::readXmlDocument in targets.h.
#include "targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzzing::readXmlDocument(data, size);
    return 0;
}
