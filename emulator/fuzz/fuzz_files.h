// For targets whose function takes a path: the input written to a file in a
// folder of this process's own, made once and reused for every input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vuzo::fuzz {

// The folder's path joined with `name`, after writing the bytes there.
std::string writeInput(const std::string& name, const std::uint8_t* data, std::size_t size);
// The folder, for fixed files a target puts beside its input.
const std::string& inputFolder();

}  // namespace vuzo::fuzz
