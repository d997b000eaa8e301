// The runner's script parser, on a script file's bytes as Script::parse hands them over.
#include <string_view>

#include "board/firmware_image.h"
#include "frontend/script.h"
#include "fuzz_targets.h"

void vuzo::fuzz::fuzzScript(const std::uint8_t* data, std::size_t size) {
    try {
        Script::parseText(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.txt", "/fuzz");
    } catch (const InputError&) {
    }
}
