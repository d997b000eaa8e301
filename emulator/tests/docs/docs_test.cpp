// The documentation cannot drift from the program: every `sh` block of the
// README and of docs/ runs as it stands, in a fresh git checkout of the
// repository's files with this build as its build/, must succeed and must
// leave nothing new in the checkout (everything goes under build/); the
// README's media table is the media tool's own; every docs/ link leads to a
// file. And a checkout whose path holds a blank builds its firmware and
// runs, with a media pack whose path holds one too.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/host_commands.h"

namespace vuzo::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kRoot = fs::canonical(VUZO_SOURCE_DIR);
const fs::path kBuild = fs::path(VUZO_FIRMWARE_DIR).parent_path();

struct Block {
    fs::path file;
    int line;  // of the opening fence
    std::string language;
    std::string text;
};

std::vector<Block> blocksOf(const fs::path& file) {
    std::vector<Block> blocks;
    std::istringstream in(readFile(file));
    std::string line;
    std::optional<Block> open;
    for (int number = 1; std::getline(in, line); ++number) {
        const auto first = line.find_first_not_of(' ');
        const std::string trimmed = first == std::string::npos ? "" : line.substr(first);
        if (trimmed.rfind("```", 0) != 0) {
            if (open) open->text += (first == std::string::npos ? "" : line.substr(std::min(first, line.size()))) + "\n";
            continue;
        }
        if (open) {
            blocks.push_back(*open);
            open.reset();
        } else {
            open = Block{file, number, trimmed.substr(3), ""};
        }
    }
    return blocks;
}

std::vector<fs::path> documents() {
    std::vector<fs::path> files{kRoot / "README.md"};
    for (const auto& entry : fs::directory_iterator(kRoot / "docs"))
        if (entry.path().extension() == ".md") files.push_back(entry.path());
    std::sort(files.begin() + 1, files.end());
    return files;
}

// `command` by bash in `folder`; its exit status, the output into `log`.
int runIn(const fs::path& folder, const std::string& command, const fs::path& log) {
    const fs::path script = log.string() + ".sh";
    std::ofstream(script) << command;
    const std::string status = commandOutput("cd '" + folder.string() + "' && timeout 600 bash -e '" +
                                             script.string() + "' >'" + log.string() + "' 2>&1 </dev/null; echo $?");
    return status.empty() ? -1 : std::stoi(status);
}

// An environment variable removed for a scope, for the commands run in it.
class ScopedUnset {
public:
    explicit ScopedUnset(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) saved_ = value;
        ::unsetenv(name);
    }
    ~ScopedUnset() {
        if (saved_) ::setenv(name_, saved_->c_str(), 1);
    }
    ScopedUnset(const ScopedUnset&) = delete;
    ScopedUnset& operator=(const ScopedUnset&) = delete;

private:
    const char* name_;
    std::optional<std::string> saved_;
};

class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name)
        : path_(fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~ScratchFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// What `git status` shows of a checkout, untracked files one by one.
std::string gitStatus(const fs::path& checkout) {
    return commandOutput("git -C '" + checkout.string() + "' status --porcelain --untracked-files=all 2>&1");
}

// The repository's files as they stand in the checkout (modified or new,
// ignored ones left out), committed into a fresh repository at `work`, so
// that `git status` there tells what the commands added. False if git is
// missing or the copy failed.
bool checkOutCopy(const fs::path& work, const fs::path& log) {
    if (commandOutput("git --version 2>/dev/null").empty()) return false;
    return runIn(kRoot,
                 "git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' f; do\n"
                 "  if [ -e \"$f\" ]; then cp --parents -p -- \"$f\" '" + work.string() + "'; fi\n"
                 "done\n"
                 "cd '" + work.string() + "' && git init -q && git add -A && "
                 "git -c user.name=docs -c user.email=docs@localhost commit -q -m docs\n",
                 log) == 0;
}

TEST(Docs, EveryCommandBlockRunsAsItStandsAndLeavesTheCheckoutClean) {
    ScratchFolder scratch("vuzo-docs");
    const fs::path work = scratch.path() / "work";
    fs::create_directories(work);
    const bool checkout = checkOutCopy(work, scratch.path() / "checkout.log");
    if (!checkout) {
        for (const char* shared : {"demo", "docs", "firmware", "scripts", "Makefile"})
            fs::create_symlink(kRoot / shared, work / shared);
    }
    fs::create_symlink(kBuild, work / "build");
    ASSERT_TRUE(!checkout || gitStatus(work).empty()) << gitStatus(work);
    const std::string rootBefore = checkout ? gitStatus(kRoot) : "";

    unsigned ran = 0;
    for (const fs::path& file : documents()) {
        for (const Block& block : blocksOf(file)) {
            if (block.language != "sh") continue;
            const std::string where = fs::relative(block.file, kRoot).string() + ":" + std::to_string(block.line);
            SCOPED_TRACE(where);
            std::string command = block.text;
            const fs::path log = scratch.path() / ("block-" + std::to_string(++ran) + ".log");
            if (command.find("make run") != std::string::npos && command.find("make test") != std::string::npos) {
                // The set-up commands, from the checkout: make run headless
                // for real, make test only as a dry run, since running it from
                // inside itself would never end.
                if (kBuild != kRoot / "build") GTEST_SKIP() << "the build is not the checkout's build/";
                command = "cd '" + kRoot.string() + "'\nunset DISPLAY WAYLAND_DISPLAY\nmake run\nmake -n test >/dev/null\n";
            }
            EXPECT_EQ(runIn(work, command, log), 0) << where << ":\n" << block.text << "gave:\n" << readFile(log);
        }
    }
    EXPECT_GT(ran, 0u) << "no sh blocks found";
    if (!checkout) GTEST_SKIP() << "no git: the commands ran, but what they leave is not checked";
    EXPECT_EQ(gitStatus(work), "") << "the documented commands left files in the checkout";
    EXPECT_EQ(gitStatus(kRoot), rootBefore) << "make run left files in the checkout";
}

TEST(Docs, TheReadmesMediaTableIsTheMediaToolsList) {
    const std::string list = commandOutput("'" VUZO_MEDIA_TOOL_PATH "' --list");
    ASSERT_NE(list.find("VELMO2"), std::string::npos) << list;
    bool found = false;
    for (const Block& block : blocksOf(kRoot / "README.md"))
        if (block.text.rfind("NAME", 0) == 0) found = (block.text == list);
    EXPECT_TRUE(found) << "the README's table is not what vuzo-media --list prints:\n" << list;
}

TEST(Docs, MakeHelpListsEveryTargetOfTheMakefile) {
    const std::string help = commandOutput("make -s --no-print-directory -C '" + kRoot.string() + "' help 2>&1");
    const std::regex rule("^([a-z][a-z-]*):([^=]|$)");
    std::istringstream makefile(readFile(kRoot / "Makefile"));
    unsigned targets = 0;
    for (std::string line; std::getline(makefile, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, rule) || m[1] == "help") continue;
        ++targets;
        EXPECT_NE(help.find("make " + m[1].str() + " "), std::string::npos) << "make help leaves out " << m[1] << "\n" << help;
    }
    EXPECT_GE(targets, 10u) << "the Makefile's rules were not found";
}

TEST(Docs, EveryLinkedFileExists) {
    const std::regex link(R"(\]\(([^)#:]+)\))");
    for (const fs::path& file : documents()) {
        const std::string text = readFile(file);
        for (auto it = std::sregex_iterator(text.begin(), text.end(), link); it != std::sregex_iterator(); ++it) {
            const fs::path target = file.parent_path() / (*it)[1].str();
            EXPECT_TRUE(fs::exists(target)) << file.filename() << " links to " << (*it)[1].str();
        }
    }
}

TEST(PathsWithBlanks, ACheckoutInAFolderWithABlankBuildsAndRunsWithAPackInOne) {
    if (commandOutput("git --version 2>/dev/null").empty()) GTEST_SKIP() << "no git";
    ScratchFolder scratch("vuzo-blanks");
    const fs::path checkout = scratch.path() / "a b" / "vuzo";
    const fs::path log = scratch.path() / "log";
    // The clone's image is not this checkout's, and its folder goes when
    // the test ends: `make coverage` takes no tracefile of it.
    const ScopedUnset noCoverage("VUZO_COVERAGE_DIR");
    ASSERT_EQ(runIn(scratch.path(), "git clone -q '" + kRoot.string() + "' 'a b/vuzo'", log), 0) << readFile(log);
    // The checkout's own firmware build, then that image run with a pack
    // made in a folder with a blank, as make run runs it.
    ASSERT_EQ(runIn(checkout, "make firmware JOBS=4", log), 0) << readFile(log);
    ASSERT_TRUE(fs::exists(checkout / "build" / "firmware" / "vuzo.bin")) << readFile(log);
    const std::string emulator = "'" VUZO_EMU_PATH "'";
    ASSERT_EQ(runIn(checkout, "'" VUZO_MEDIA_TOOL_PATH "' 'my media'", log), 0) << readFile(log);
    ASSERT_EQ(runIn(checkout,
                    "RUN_OUT='tour out' scripts/run-player.sh " + emulator +
                        " \"$PWD/build/firmware/vuzo.elf\" 'my media/manifest.txt'",
                    log),
              0)
        << readFile(log);
    EXPECT_TRUE(fs::exists(checkout / "tour out" / "02-menu.png")) << readFile(log);
    EXPECT_NE(readFile(log).find("media " + (checkout / "my media" / "manifest.txt").string()), std::string::npos)
        << readFile(log);
}

}  // namespace
}  // namespace vuzo::testing
