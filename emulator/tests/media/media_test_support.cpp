/*
 * Keeps test files apart on disk and reads back what lands there. Folder names carry the process
 * id, so test processes running side by side do not clear each other's files. The default pack is
 * settled once per process and shared between tests, while a scratch folder lasts only as long as
 * its object.
 */
#include "media/media_test_support.h"

#include "pack.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

namespace vuzo::media::test {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "-" + info->name() : "media";
    // Parameterised gtest names contain slashes, which would otherwise turn into nested folders.
    for (char& c : name)
        if (c == '/') c = '_';
    path_ = fs::path(VUZO_TEST_OUTPUT_DIR) / "media" / (name + "-" + std::to_string(::getpid()));
    fs::remove_all(path_);
    fs::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

namespace {

// A pack this process wrote, removed when it ends.
struct OwnPack {
    fs::path path;
    ~OwnPack() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
};

}  // namespace

const fs::path& defaultPack() {
    // With a pack from the environment own.path stays empty, so the destructor deletes only what
    // this process wrote.
    static OwnPack own;
    static const fs::path pack = [] {
        if (const char* fixture = std::getenv("VUZO_TEST_PACK"); fixture != nullptr && *fixture != 0)
            return fs::path(fixture);
        own.path = fs::path(VUZO_TEST_OUTPUT_DIR) / "media" / ("default-pack-" + std::to_string(::getpid()));
        writePack(own.path);
        return own.path;
    }();
    return pack;
}

std::vector<std::uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::optional<std::string> commandOutput(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return std::nullopt;
    std::string out;
    char chunk[65536];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe.get())) > 0) out.append(chunk, n);
    // release() takes the stream away from the smart pointer, so it is closed once, here, where
    // the exit status can be read.
    const int status = ::pclose(pipe.release());
    if (status != 0) return std::nullopt;
    return out;
}

bool haveCommand(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace vuzo::media::test
