// The README's examples of the bench instruments run as written (with the
// build's own paths for build/), end well and leave the files they name,
// in the formats their tools take.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "support/host_commands.h"

namespace vuzo::testing {
namespace {

namespace fs = std::filesystem;

// The vuzo-emu lines of the README's instrument examples, comments cut.
std::vector<std::string> readmeExamples() {
    const std::string readme = readFile(fs::path(VUZO_DEMO_DIR) / ".." / "README.md");
    const std::size_t marker = readme.find("<!-- instrument examples -->");
    if (marker == std::string::npos) return {};
    const std::size_t open = readme.find("```sh\n", marker);
    const std::size_t close = readme.find("```\n", open + 6);
    std::istringstream block(readme.substr(open + 6, close - open - 6));
    std::vector<std::string> commands;
    for (std::string line; std::getline(block, line);) {
        if (line.rfind("build/emulator/vuzo-emu", 0) != 0) continue;
        line = line.substr(0, line.find(" #"));
        commands.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
    }
    return commands;
}

TEST(ReadmeExamples, EachInstrumentsCommandRunsAndLeavesWhatItNames) {
    const std::vector<std::string> commands = readmeExamples();
    ASSERT_EQ(commands.size(), 4u) << "the README's instrument examples are missing";
    const fs::path dir = fs::path(VUZO_TEST_OUTPUT_DIR) / "readme-examples";
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        // The README speaks of the default build folder; the test runs in its own.
        std::string run = std::regex_replace(command, std::regex("^build/emulator/vuzo-emu"),
                                             std::string(VUZO_EMU_PATH) + " -f " + VUZO_FIRMWARE_DIR + "/vuzo.elf");
        run = std::regex_replace(run, std::regex(" build/"), " " + dir.string() + "/");
        const std::string output = commandOutput("cd " + dir.string() + " && " + run + " 2>&1 >/dev/null; echo rc=$?");
        EXPECT_NE(output.find("rc=0"), std::string::npos) << output;
        EXPECT_NE(output.find("stopped at"), std::string::npos) << output;
    }
    const std::string vcd = readFile(dir / "board.vcd");
    EXPECT_NE(vcd.find("$enddefinitions $end"), std::string::npos);
    EXPECT_NE(vcd.find("TXD"), std::string::npos);
    EXPECT_NE(readFile(dir / "boot.folded").find("main;"), std::string::npos);
    EXPECT_NE(readFile(dir / "boot.txt").find("Exact profile:"), std::string::npos);
    const std::string lcov = commandOutput("lcov --summary " + (dir / "boot.info").string() + " 2>&1");
    EXPECT_NE(lcov.find("functions..:"), std::string::npos) << lcov;
}

}  // namespace
}  // namespace vuzo::testing
