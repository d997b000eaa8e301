// Skipping busy waits and lazy devices change nothing the board does: the
// same scripts run on the real image with both on and both off give the same
// console bytes at the same times, the same pictures, digit and LED
// histories, samples, the same register writes (value, PC, time), the same
// RAM and the same number of instructions, byte for byte. A board that logs
// its register writes keeps its audio path eager, so the fast run is made
// once with the log (compared whole) and once without (the lazy audio path;
// compared in all but the log it does not keep).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/script.h"
#include "support/firmware_fixture.h"

namespace vuzo::testing {
namespace {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Everything the board put out, flattened to bytes with their times.
struct Outputs {
    std::vector<std::string> pictures;  // each screenshot's PNG file, in the script's order
    std::string finalPanel;
    std::vector<std::pair<Picos, std::uint8_t>> console;
    std::vector<std::pair<Picos, std::uint8_t>> digit;
    std::vector<std::pair<Picos, std::string>> leds;
    std::vector<std::pair<Picos, std::vector<std::int16_t>>> audio;  // block start, L R L R ...
    std::vector<DeviceWrite> writes;
    std::vector<std::uint8_t> ram;
    std::uint64_t instructions = 0;
    std::uint64_t skipped = 0;
    Picos end = 0;
    unsigned checksHeld = 0;
    std::size_t failures = 0;
};

bool operator==(const DeviceWrite& a, const DeviceWrite& b) {
    return a.address == b.address && a.value == b.value && a.size == b.size && a.pc == b.pc && a.time == b.time;
}

Outputs play(const std::string& scriptText, const std::string& name, bool fast, bool logWrites = true) {
    Board board(
        BoardOptions{.strict = true, .logDeviceWrites = logWrites, .skipBusyWaits = fast, .lazyDevices = fast});
    board.load(firmwareImage(), defaultMedia());
    const std::filesystem::path dir = std::filesystem::path(VUZO_TEST_OUTPUT_DIR) / "fastforward" /
                                      (name + (fast ? "-fast" : "-full") + (logWrites ? "" : "-unlogged"));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const Script script = Script::parseText(scriptText, name, dir);
    const ScriptResult result = runScript(board, script, RunOptions{});

    Outputs out;
    for (const ScriptStep& step : script.steps())
        if (const auto* shot = std::get_if<ScriptStep::Screenshot>(&step.action))
            out.pictures.push_back(readFile(dir / shot->file));
    const std::vector<std::uint8_t> grey = board.panel.grey();
    out.finalPanel.assign(grey.begin(), grey.end());
    for (const ConsoleByte& b : board.console.received()) out.console.emplace_back(b.time, b.byte);
    for (const LatchChange& c : board.segs.history()) out.digit.emplace_back(c.time, c.value);
    for (const LedChange& c : board.leds.history()) {
        std::ostringstream s;
        s << static_cast<int>(c.state.left) << static_cast<int>(c.state.right);
        out.leds.emplace_back(c.time, s.str());
    }
    for (const AudioBlock& block : board.codec.output()) {
        std::vector<std::int16_t> samples;
        for (const StereoFrame& f : block.frames) {
            samples.push_back(f.left);
            samples.push_back(f.right);
        }
        out.audio.emplace_back(block.start, std::move(samples));
    }
    out.writes = board.bus.writeLog();
    out.ram = board.bus.ram();
    out.instructions = board.cpu.instructionsExecuted();
    out.skipped = board.cpu.instructionsSkipped();
    out.end = board.now();
    out.checksHeld = result.checksHeld;
    out.failures = result.failures.size() + result.checksNotRun;
    EXPECT_FALSE(board.diag.hasFaults()) << board.reportText();
    return out;
}

template <typename T>
std::string firstDifference(const std::vector<T>& a, const std::vector<T>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (!(a[i] == b[i])) return "first difference at entry " + std::to_string(i);
    if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    return "";
}

void expectSameOutputs(const Outputs& fast, const Outputs& full, bool compareWrites) {
    EXPECT_EQ(fast.end, full.end);
    EXPECT_EQ(fast.checksHeld, full.checksHeld);
    EXPECT_EQ(fast.failures, full.failures);
    EXPECT_EQ(fast.instructions, full.instructions);
    EXPECT_EQ(firstDifference(fast.console, full.console), "") << "console bytes and times";
    EXPECT_EQ(firstDifference(fast.pictures, full.pictures), "") << "screenshots";
    EXPECT_TRUE(fast.finalPanel == full.finalPanel) << "the panel at the end";
    EXPECT_EQ(firstDifference(fast.digit, full.digit), "") << "the digit's history";
    EXPECT_EQ(firstDifference(fast.leds, full.leds), "") << "the LEDs' history";
    EXPECT_EQ(firstDifference(fast.audio, full.audio), "") << "samples and their times";
    if (compareWrites) {
        EXPECT_EQ(firstDifference(fast.writes, full.writes), "") << "the register write log";
    }
    EXPECT_EQ(firstDifference(fast.ram, full.ram), "") << "RAM at the end";
}

void expectSame(const std::string& scriptText, const std::string& name, std::uint64_t minSkipped) {
    const Outputs full = play(scriptText, name, false);
    EXPECT_EQ(full.skipped, 0u);
    const Outputs logged = play(scriptText, name, true);
    EXPECT_GE(logged.skipped, minSkipped) << "the run skipped less than it should: is the detector working?";
    {
        SCOPED_TRACE("fast, with the register write log");
        expectSameOutputs(logged, full, true);
    }
    const Outputs unlogged = play(scriptText, name, true, false);
    EXPECT_GE(unlogged.skipped, minSkipped);
    {
        SCOPED_TRACE("fast, lazy audio path");
        expectSameOutputs(unlogged, full, false);
    }
}

TEST(SkippingBusyWaits, LeavesTheDemoTourUnchanged) {
    const std::string tour = readFile(std::filesystem::path(VUZO_DEMO_DIR) / "tour.txt");
    ASSERT_FALSE(tour.empty());
    // Most of the tour's instructions are waits.
    expectSame(tour, "tour", 300'000'000);
}

TEST(SkippingBusyWaits, LeavesASongPlayedToItsEndAndAPowerCycleUnchanged) {
    const std::string script = R"(at 1.5s hold left 300ms
at 5s hold key 5 100ms
at 6s screenshot playing.png
at 15s screenshot after-the-song.png
at 16s hold right 300ms
at 17s screenshot farewell.png
at 23s screenshot off.png
at 24s hold left 300ms
at 26s screenshot splash.png
at 28s screenshot menu.png
at 29s end
)";
    expectSame(script, "song-and-power", 100'000'000);
}

// A hundred random presses of every key and both buttons a run, held from
// 1 ms to 300 ms, overlapping at times, with contact bounce; three seeds.
class RandomPresses : public ::testing::TestWithParam<unsigned> {};

TEST_P(RandomPresses, LeaveEverythingUnchangedWithBounce) {
    std::mt19937 random(GetParam());
    std::ostringstream script;
    script << "at 0s bounce on 3ms seed " << GetParam() << "\nat 1.5s hold left 300ms\n";
    const char* inputs[] = {"key 0", "key 1", "key 2", "key 3", "key 4", "key 5", "key 6", "key 7", "key 8",
                            "key 9", "key A", "key B", "key C", "key D", "key E", "key F", "left", "right"};
    Picos t = milliseconds(5000);
    for (int i = 0; i < 100; ++i) {
        t += milliseconds(std::uniform_int_distribution<int>(20, 200)(random));
        const Picos hold = microseconds(std::uniform_int_distribution<int>(1'000, 300'000)(random));
        script << "at " << formatTime(t) << " hold " << inputs[random() % std::size(inputs)] << " " << formatTime(hold)
               << "\n";
        if (i % 25 == 24) script << "at " << formatTime(t + milliseconds(10)) << " screenshot shot-" << i << ".png\n";
    }
    script << "at " << formatTime(t + seconds(2)) << " end\n";
    expectSame(script.str(), "random-presses-" + std::to_string(GetParam()), 50'000'000);
}

INSTANTIATE_TEST_SUITE_P(SkippingBusyWaits, RandomPresses, ::testing::Values(1u, 2u, 3u));

}  // namespace
}  // namespace vuzo::testing
