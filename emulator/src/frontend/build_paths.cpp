#include "frontend/build_paths.h"

#include <filesystem>
#include <regex>
#include <system_error>
#include <vector>

#include "core/input_file.h"

namespace vuzo {

namespace {

namespace fs = std::filesystem;

// As large as the ELF the loader takes.
constexpr std::uint64_t kMaxImageFileBytes = 256 * kMebibyte;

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

std::string buildSavesFolder() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return ((error ? fs::current_path() : self.parent_path().parent_path()) / "saves").string();
}

const char* projectVersion() { return VUZO_VERSION; }

std::string imageBuildDate(const std::string& elfPath) {
    fs::path bin(elfPath);
    bin.replace_extension(".bin");
    // Checked like every file the user names: --version with a FIFO or
    // /dev/zero as the firmware must not block or read without end.
    std::vector<std::uint8_t> image;
    for (const std::string& path : {bin.string(), elfPath}) {
        InputFile file(path, kMaxImageFileBytes);
        if (file.ok() && file.readAll(image)) break;
        image.clear();
    }
    const std::string bytes(image.begin(), image.end());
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
