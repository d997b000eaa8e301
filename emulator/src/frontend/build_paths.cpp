#include "frontend/build_paths.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <system_error>

namespace vuzo {

namespace {

namespace fs = std::filesystem;

// The first of `relative` beside the program's build folder and `configured`
// that exists.
std::string firstExisting(const fs::path& relative, const fs::path& configured) {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        const fs::path besideBuild = self.parent_path().parent_path() / relative;
        if (fs::is_regular_file(besideBuild, error)) return besideBuild.string();
    }
    if (fs::is_regular_file(configured, error)) return configured.string();
    return {};
}

}  // namespace

std::string buildFirmwarePath() {
    return firstExisting(fs::path("firmware") / "vuzo.elf", fs::path(VUZO_BUILD_FIRMWARE_DIR) / "vuzo.elf");
}

std::string buildMediaPath() {
    return firstExisting(fs::path("media") / "manifest.txt", fs::path(VUZO_BUILD_MEDIA_DIR) / "manifest.txt");
}

const char* projectVersion() { return VUZO_VERSION; }

std::string imageBuildDate(const std::string& elfPath) {
    fs::path bin(elfPath);
    bin.replace_extension(".bin");
    std::ifstream in(bin, std::ios::binary);
    if (!in) in.open(elfPath, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The compiler's __DATE__ and __TIME__, each a string of its own, the
    // time within a few words of the date.
    static const std::regex kStamp(
        "((?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] [0-9]{4})[^]{1,64}?"
        "([012][0-9]:[0-5][0-9]:[0-5][0-9])");
    std::smatch match;
    if (!std::regex_search(bytes, match, kStamp)) return {};
    return match[1].str() + " " + match[2].str();
}

}  // namespace vuzo
