// What vuzo-emu puts out over a whole run: the board's console on standard
// output byte for byte, a line on standard error for every screen a script
// saves, as it saves it, and a WAV on the run's timeline. And under --gdb,
// a board no debugger holds keeps to the wall clock.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "frontend/script.h"
#include "support/firmware_fixture.h"
#include "support/host_commands.h"

namespace vuzo::testing {
namespace {

namespace fs = std::filesystem;

class RunnerOutput : public PlayerTest {
protected:
    fs::path folder(const std::string& name) {
        const fs::path dir = fs::path(VUZO_TEST_OUTPUT_DIR) / name;
        fs::remove_all(dir);
        fs::create_directories(dir);
        return dir;
    }
};

TEST_F(RunnerOutput, TheTourNamesEachScreenAsItIsSavedAndLeavesTheConsoleAsTheBoardSentIt) {
    const fs::path dir = folder("runner-tour");
    fs::copy_file(fs::path(VUZO_DEMO_DIR) / "tour.txt", dir / "tour.txt");
    const std::string status = commandOutput("cd '" + dir.string() + "' && '" VUZO_EMU_PATH
                                             "' --script tour.txt --wav sound.wav > out.txt 2> err.txt; echo $?");
    ASSERT_EQ(status, "0\n") << readFile(dir / "err.txt");

    // The same tour on a board here: its console is the runner's stdout.
    const Script tour = Script::parse((dir / "tour.txt").string());
    const ScriptResult result = runScript(board(), tour, RunOptions{});
    ASSERT_TRUE(result.completed);
    EXPECT_TRUE(readFile(dir / "out.txt") == board().console.text()) << "stdout is not the console, byte for byte";

    // One line a screen, in the tour's order.
    const std::string err = readFile(dir / "err.txt");
    std::size_t at = 0;
    unsigned shots = 0;
    for (const ScriptStep& step : tour.steps()) {
        const auto* shot = std::get_if<ScriptStep::Screenshot>(&step.action);
        if (shot == nullptr) continue;
        ++shots;
        // Named as the script names it, relative to the folder the runner started in.
        const std::string line = "vuzo-emu: saved " + shot->file.filename().string() + "\n";
        const std::size_t found = err.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "is not named in order in\n" << err;
        EXPECT_EQ(err.find(line, found + 1), std::string::npos) << line << "is named twice";
        at = found + line.size();
    }
    EXPECT_GE(shots, 10u);

    // The WAV lasts as long as the run, and its sound starts where the board's did.
    SF_INFO info{};
    SNDFILE* wav = sf_open((dir / "sound.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(wav, nullptr) << sf_strerror(nullptr);
    std::vector<short> samples(static_cast<std::size_t>(info.frames) * 2);
    sf_readf_short(wav, samples.data(), info.frames);
    sf_close(wav);
    EXPECT_NEAR(static_cast<double>(info.frames) / info.samplerate, toSeconds(result.endedAt), 1.0 / info.samplerate);
    const auto& blocks = board().codec.output();
    ASSERT_FALSE(blocks.empty());
    const auto firstSent = std::find_if(blocks.begin(), blocks.end(), [](const AudioBlock& b) {
        return std::any_of(b.frames.begin(), b.frames.end(), [](const StereoFrame& f) { return f.left != 0; });
    });
    ASSERT_NE(firstSent, blocks.end());
    const std::size_t firstNonZero = static_cast<std::size_t>(
        std::find_if(samples.begin(), samples.end(), [](short v) { return v != 0; }) - samples.begin()) / 2;
    const auto inBlock = static_cast<std::size_t>(
        std::find_if(firstSent->frames.begin(), firstSent->frames.end(), [](const StereoFrame& f) { return f.left != 0 || f.right != 0; }) -
        firstSent->frames.begin());
    EXPECT_NEAR(static_cast<double>(firstNonZero) / info.samplerate, toSeconds(firstSent->timeOf(inBlock)),
                2.0 / info.samplerate);
}

// A board no debugger holds, under --gdb: 2 s of board time take 2 s on the
// wall clock and little of the host's processor; --fast runs flat out.
// With someone at the other end, a debugger or a terminal on the serial
// port, the board keeps to the wall clock and idles cheaply; --fast runs it
// flat out.
TEST(RunnerRealTime, UnderGdbOrWithATerminalTheBoardKeepsToTheClockUnlessFast) {
    const std::string port = std::to_string(freeLoopbackPort());
    const auto run = [&](std::vector<std::string> args, double& wall, double& cpu, const char* boardSeconds = "1") {
        args.insert(args.begin(), VUZO_EMU_PATH);
        args.insert(args.end(), {"-t", boardSeconds});
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = ::fork();
        if (child == 0) {
            ::freopen("/dev/null", "w", stdout);
            ::freopen("/dev/null", "w", stderr);
            ::execv(VUZO_EMU_PATH, argv.data());
            ::_exit(127);
        }
        int status = 0;
        rusage usage{};
        ::wait4(child, &status, 0, &usage);
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    for (const std::vector<std::string>& attached :
         {std::vector<std::string>{"--gdb", port}, std::vector<std::string>{"--serial", "tcp:0"}}) {
        SCOPED_TRACE(attached[0]);
        double wall = 0, cpu = 0;
        ASSERT_EQ(run(attached, wall, cpu), 0);
        EXPECT_GE(wall, 0.95) << "1 s of board time in " << wall << " s: not in real time";
        EXPECT_LT(cpu, wall / 2) << cpu << " s of processor time in " << wall << " s";
        std::vector<std::string> fast = attached;
        fast.push_back("--fast");
        double fastWall = 0, fastCpu = 0;
        // Five board seconds flat out take start-up and little else, well under five in real time.
        ASSERT_EQ(run(fast, fastWall, fastCpu, "5"), 0);
        EXPECT_LT(fastWall, 4.0) << "--fast: 5 s of board time took " << fastWall << " s";
    }
}

}  // namespace
}  // namespace vuzo::testing
