// What the front ends' command lines share: one set of exit codes, a parse
// that turns every usage error into one readable line and code 2, and the
// check of an output file that is made before a run rather than after it.
// Header only, so the tools that do not link the front end can use it too.
#pragma once

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vuzo {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;       // a check failed, the emulator reported a fault, or stdout failed
inline constexpr int kExitUsage = 2;        // bad usage or value, or a bad input file
inline constexpr int kExitInterrupted = 130;  // Ctrl-C, as a shell reports a SIGINT death

// For every tool's --help, so the codes are told the same way everywhere.
inline constexpr const char* kExitCodesHelp =
    "Exit status: 0 success; 1 a script's check failed, the emulator reported a fault or\n"
    "standard output could not be written; 2 bad usage, a bad value or a bad input file;\n"
    "130 interrupted (Ctrl-C).";

// At a tool's end: `last` is written, and all it wrote on standard output
// has got there. A full disk or a closed pipe is a failure, said on stderr
// with its cause: kExitFailed.
inline int finishStandardOutput(const char* tool, std::string_view last = {}) {
    errno = 0;
    // fwrite's buffer may not be null, even for nothing: an empty view's data() may be.
    const bool written = last.empty() || std::fwrite(last.data(), 1, last.size(), stdout) == last.size();
    int error = errno;
    const bool flushed = std::fflush(stdout) == 0;
    if (error == 0) error = errno;
    if (written && flushed && !std::ferror(stdout)) return kExitOk;
    // No cause left: an earlier flush failed and spent it.
    std::fprintf(stderr, "%s: cannot write standard output: %s\n", tool, std::strerror(error != 0 ? error : EIO));
    return kExitFailed;
}

// A value on the command line a person has to change.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The exit code when the tool must stop here (help shown, or a usage
// error reported on stderr as "TOOL: what is wrong"), nothing to go on.
inline std::optional<int> parseCommandLine(CLI::App& app, int argc, char** argv, const char* tool) {
    try {
        app.parse(argc, argv);
        return std::nullopt;
    } catch (const CLI::CallForHelp&) {
        return finishStandardOutput(tool, app.help());
    } catch (const CLI::CallForAllHelp&) {
        return finishStandardOutput(tool, app.help("", CLI::AppFormatMode::All));
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "%s: %s (see %s --help)\n", tool, e.what(), tool);
        return kExitUsage;
    }
}

// Seconds of board time: a plain number, 0 or more, said so in words
// rather than with the range of a double.
inline CLI::Validator nonNegativeSeconds() {
    return CLI::Validator(
        [](std::string& value) -> std::string {
            try {
                std::size_t used = 0;
                const double seconds = std::stod(value, &used);
                if (used != value.size()) return "not a number of seconds: " + value;
                if (!(seconds >= 0)) return "must be 0 or more";
            } catch (const std::exception&) {
                return "not a number of seconds: " + value;
            }
            return {};
        },
        "SECONDS");
}

// Before the run: the file's folder must exist and take new files, so a
// typo costs no run. `option` names where the path came from.
inline void checkOutputFile(const std::string& option, const std::string& path) {
    namespace fs = std::filesystem;
    if (path.empty()) throw UsageError(option + ": the file name is empty");
    const fs::path file(path);
    if (!file.has_filename() || fs::is_directory(file)) throw UsageError(option + " " + path + ": is a folder, not a file");
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::error_code error;
    if (!fs::is_directory(folder, error))
        throw UsageError(option + " " + path + ": the folder " + folder.string() + " does not exist");
    if (::access(folder.c_str(), W_OK) != 0)
        throw UsageError(option + " " + path + ": the folder " + folder.string() + " is not writable");
    if (fs::exists(file, error) && ::access(file.c_str(), W_OK) != 0)
        throw UsageError(option + " " + path + ": the file exists and is not writable");
}

}  // namespace vuzo
