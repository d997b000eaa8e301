/*
 * Creates a temporary folder on first use, writes inputs into it by name, replacing an earlier one
 * of that name, and deletes it all at normal exit.
 */
#include "fuzz_files.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace vuzo::fuzz {

namespace {

struct Folder {
    std::string path;
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vuzo-fuzz-XXXXXX").string();
        // mkdtemp fills in the X's in place, so it needs a writable string.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder for fuzz inputs");
        path = pattern;
    }
    ~Folder() {
        // With an error code remove_all reports failures without throwing, which a destructor must
        // not do.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

const std::string& inputFolder() {
    static const Folder folder;
    return folder.path;
}

std::string writeInput(const std::string& name, const std::uint8_t* data, std::size_t size) {
    const std::string path = inputFolder() + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // An empty input skips fwrite and leaves an empty file. fclose is checked too, since buffered
    // bytes may fail only then.
    if (file == nullptr || (size > 0 && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0)
        throw std::runtime_error("cannot write the fuzz input " + path);
    return path;
}

}  // namespace vuzo::fuzz
