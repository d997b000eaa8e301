// Helpers for the media tool's tests: scratch folders, files and the
// ImageMagick command line.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vuzo::media::test {

// A fresh folder under the test output folder, named after the running
// test, removed again when the test ends.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The default pack as the tool writes it, for tests that read it or start
// from it: under ctest the one a fixture writes once with vuzo-media before
// them ($VUZO_TEST_PACK), otherwise one this process writes at its first call.
const std::filesystem::path& defaultPack();

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path);
std::string readText(const std::filesystem::path& path);

// Runs a shell command and returns what it printed, or nothing if it failed.
std::optional<std::string> commandOutput(const std::string& command);
bool haveCommand(const std::string& name);

}  // namespace vuzo::media::test
