// The entry point libFuzzer calls; VIGILO_FUZZ_TARGET names the target of this program.
#include "fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return VIGILO_FUZZ_TARGET(data, size);
}
