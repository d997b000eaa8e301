// The fuzz targets: each takes an input's bytes to exactly the function that
// the emulator or the media tool uses on a file's (or a socket's) bytes, and
// lets through only what that function is meant to throw for bad input. Each
// lives in its folder here with its seed corpus (corpus/), every input that
// ever crashed, hung or took unbounded memory (regressions/, replayed by the
// ordinary tests), and such inputs that still wait for their mend (pending/).
// libFuzzer builds one program per target (entry.cpp); the tests call them all
// through kFuzzTargets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vuzo::fuzz {

using FuzzTarget = void (*)(const std::uint8_t* data, std::size_t size);

void fuzzScript(const std::uint8_t* data, std::size_t size);
void fuzzManifest(const std::uint8_t* data, std::size_t size);
void fuzzFirmware(const std::uint8_t* data, std::size_t size);
void fuzzGdbPackets(const std::uint8_t* data, std::size_t size);
void fuzzRecordInput(const std::uint8_t* data, std::size_t size);
void fuzzPicture(const std::uint8_t* data, std::size_t size);
void fuzzSound(const std::uint8_t* data, std::size_t size);
void fuzzStateFile(const std::uint8_t* data, std::size_t size);

struct NamedTarget {
    std::string_view folder;  // under emulator/fuzz
    FuzzTarget run;
};

inline constexpr NamedTarget kFuzzTargets[] = {
    {"script", fuzzScript},           {"manifest", fuzzManifest},         {"firmware", fuzzFirmware},
    {"gdb_packets", fuzzGdbPackets},  {"record_input", fuzzRecordInput},  {"picture", fuzzPicture},
    {"sound", fuzzSound},             {"state_file", fuzzStateFile},
};

}  // namespace vuzo::fuzz
