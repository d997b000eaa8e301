// Firmware coverage as lcov's tools read it: the console's character input,
// called through the harness, counts each arm of its branch as often as it
// ran, its entries exactly, a function nothing called as not run, and lcov
// and genhtml take the tracefile.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "debug/coverage.h"
#include "support/emulator_process.h"
#include "support/firmware_fixture.h"
#include "support/host_commands.h"

namespace vuzo::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kUartSource = fs::path(VUZO_FIRMWARE_DIR) / "../../firmware/common/src/uart.cpp";

// The number of the first line of `file` that contains `text`; 0 if none does.
int lineOf(const fs::path& file, const std::string& text) {
    std::ifstream in(file);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (line.find(text) != std::string::npos) return number;
    }
    return 0;
}

// A source file's record of a tracefile: its DA and FNDA counts.
struct Record {
    std::map<int, std::uint64_t> lines;
    std::map<std::string, std::uint64_t> functions;
};

Record recordOf(const std::string& info, const std::string& fileSuffix) {
    Record record;
    std::istringstream in(info);
    bool inFile = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("SF:", 0) == 0) inFile = line.ends_with(fileSuffix);
        if (!inFile) continue;
        std::smatch m;
        if (std::regex_match(line, m, std::regex("DA:([0-9]+),([0-9]+)"))) record.lines[std::stoi(m[1])] = std::stoull(m[2]);
        if (std::regex_match(line, m, std::regex("FNDA:([0-9]+),(.+)"))) record.functions[m[2]] = std::stoull(m[1]);
    }
    return record;
}

class CoverageTest : public FirmwareTest {};

TEST_F(CoverageTest, EachArmOfABranchCountsAsOftenAsItRanAndLcovAndGenhtmlTakeTheFile) {
    bootToMainLoop();
    Coverage coverage;
    board().cpu.setExecutionProbe(&coverage);
    // Two ordinary characters and a backspace: the echo's two arms.
    board().console.type("ab\b");
    for (char expected : {'a', 'b', '\b'}) EXPECT_EQ(call("uart0_getchar"), static_cast<std::uint32_t>(expected));
    board().cpu.setExecutionProbe(nullptr);

    const fs::path dir = fs::path(VUZO_TEST_OUTPUT_DIR) / "coverage";
    fs::create_directories(dir);
    const fs::path info = dir / "getchar.info";
    const CoverageSummary summary = coverage.write(info.string(), firmwareImage().elfPath, "getchar");
    EXPECT_GT(summary.linesHit, 0u);
    EXPECT_LT(summary.functionsHit, summary.functions);

    const Record uart = recordOf(readFile(info), "firmware/common/src/uart.cpp");
    const int erase = lineOf(kUartSource, "uart0_puts(\"\\b \\b\");");
    const int echo = lineOf(kUartSource, "        uart0_putchar(ch);");
    const int read = lineOf(kUartSource, "char ch = static_cast<char>(URXH0 & 0xFF);");
    ASSERT_GT(erase, 0);
    ASSERT_GT(echo, erase);
    ASSERT_GT(read, 0);
    EXPECT_EQ(uart.lines.at(read), 3u);
    EXPECT_EQ(uart.lines.at(erase), 1u);
    EXPECT_EQ(uart.lines.at(echo), 2u);
    EXPECT_EQ(uart.functions.at("uart0_getchar"), 3u);
    // Nothing called these in the window the coverage saw.
    EXPECT_EQ(uart.functions.at("uart0_gethex"), 0u);
    EXPECT_EQ(uart.lines.at(lineOf(kUartSource, "uint32 uart0_gethex(void)") + 1), 0u);

    const std::string lcov = commandOutput("lcov --summary " + info.string() + " 2>&1; echo rc=$?");
    EXPECT_NE(lcov.find("lines......:"), std::string::npos) << lcov;
    EXPECT_NE(lcov.find("(" + std::to_string(summary.functionsHit) + " of " + std::to_string(summary.functions) +
                        " functions)"),
              std::string::npos)
        << lcov;
    EXPECT_NE(lcov.find("rc=0"), std::string::npos) << lcov;
    const std::string html = commandOutput("genhtml -q -o " + (dir / "html").string() + " " + info.string() +
                                           " 2>&1; echo rc=$?");
    EXPECT_NE(html.find("rc=0"), std::string::npos) << html;
    EXPECT_TRUE(fs::exists(dir / "html" / "index.html"));
}

TEST(CoverageRun, TheRunnersTracefileMergesWithAnotherAndABadImageIsNamed) {
    if (!haveProgram("lcov")) GTEST_SKIP() << "lcov is missing (scripts/install-deps.sh installs it)";
    const fs::path dir = fs::path(VUZO_TEST_OUTPUT_DIR) / "coverage-run";
    const std::string elf = std::string(VUZO_FIRMWARE_DIR) + "/vuzo.elf";
    EmulatorProcess boot({"-f", elf, "-t", "0.5", "--coverage", (dir / "boot.info").string()}, dir / "boot");
    ASSERT_EQ(boot.wait(), 0) << boot.err();
    EXPECT_NE(boot.err().find("boot.info: lines "), std::string::npos) << boot.err();
    EmulatorProcess typed({"-f", elf, "-t", "0.5", "--input", "x", "--coverage", (dir / "typed.info").string()},
                          dir / "typed");
    ASSERT_EQ(typed.wait(), 0) << typed.err();
    const std::string merged = commandOutput("lcov -q -a " + (dir / "boot.info").string() + " -a " +
                                             (dir / "typed.info").string() + " -o " + (dir / "all.info").string() +
                                             " 2>&1; echo rc=$?");
    EXPECT_NE(merged.find("rc=0"), std::string::npos) << merged;
    // sys_init ran once in each run: the merge adds the two.
    const Record system = recordOf(readFile(dir / "all.info"), "firmware/common/src/system.cpp");
    ASSERT_TRUE(system.functions.count("sys_init"));
    EXPECT_EQ(system.functions.at("sys_init"), 2u);

    // An image without a line table is named, with status 2.
    const fs::path stripped = dir / "stripped.elf";
    ASSERT_EQ(std::system(("arm-none-eabi-strip -g -o " + stripped.string() + " " + elf + " && cp " +
                           std::string(VUZO_FIRMWARE_DIR) + "/vuzo.bin " + (dir / "stripped.bin").string())
                              .c_str()),
              0);
    EmulatorProcess bad({"-f", stripped.string(), "-t", "0.01", "--coverage", (dir / "bad.info").string()},
                        dir / "bad");
    EXPECT_EQ(bad.wait(), 2);
    EXPECT_NE(bad.err().find("stripped.elf: no DWARF line table"), std::string::npos) << bad.err();
}

}  // namespace
}  // namespace vuzo::testing
