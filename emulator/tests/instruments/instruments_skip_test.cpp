// The instruments see a run as the board makes it, whether or not the
// emulator skips its busy waits: a power-on, a song and a trip through the
// menus give the same profile (instructions and board time per stack), the
// same line and function counts, and the same pin trace, byte for byte,
// with skipping on and with --no-skip.
#include <gtest/gtest.h>

#include <fstream>

#include "support/emulator_process.h"
#include "support/host_commands.h"

namespace vuzo::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kScript = R"(at 0s bounce on 2ms seed 7
at 1.5s hold left 300ms
at 5s hold key 5 100ms
at 9s hold key 7 100ms
at 11s hold key 1 100ms
at 12s hold key 7 100ms
at 13s hold key 5 100ms
at 15s hold right 300ms
at 18s end
)";

fs::path runWith(const std::string& name, bool skip) {
    const fs::path dir = fs::path(VUZO_TEST_OUTPUT_DIR) / "instruments-skip" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "run.txt") << kScript;
    std::vector<std::string> args{"-f", std::string(VUZO_FIRMWARE_DIR) + "/vuzo.elf",
                                  "--media", std::string(VUZO_MEDIA_DIR) + "/manifest.txt",
                                  "--script", (dir / "run.txt").string(),
                                  "--profile", (dir / "run.folded").string(),
                                  "--coverage", (dir / "run.info").string(),
                                  "--vcd", (dir / "run.vcd").string()};
    if (!skip) args.push_back("--no-skip");
    EmulatorProcess run(args, dir);
    EXPECT_EQ(run.wait(), 0) << run.err();
    return dir;
}

TEST(InstrumentsWithSkipping, SeeTheSameRunAsWithEveryInstructionExecuted) {
    const fs::path fast = runWith("skipping", true);
    const fs::path full = runWith("every-instruction", false);
    for (const char* file : {"run.folded", "run.time.folded", "run.info", "run.vcd"}) {
        SCOPED_TRACE(file);
        const std::string a = readFile(fast / file), b = readFile(full / file);
        ASSERT_FALSE(b.empty());
        EXPECT_TRUE(a == b) << "the file differs between the two runs";
    }
    // The delay loop's iterations, applied at once when skipping, are in the profile.
    EXPECT_NE(readFile(fast / "run.folded").find(";delay_loop "), std::string::npos);
}

}  // namespace
}  // namespace vuzo::testing
