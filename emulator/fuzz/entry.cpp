// libFuzzer's entry for one target, chosen when the program is built
// (VUZO_FUZZ_FUNCTION, one of fuzz_targets.h's functions).
#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vuzo::fuzz::VUZO_FUZZ_FUNCTION(data, size);
    return 0;
}
