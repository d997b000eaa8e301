// Devices that catch up on elapsed time when looked at must leave every trace
// the board keeps exactly as devices that run an event for every step. The
// same runs (a song with changes on the way, the codec's warnings, a watchdog
// reset, random keys with bounce, the demo tour), made both ways on boards
// that keep no log of device writes (a log keeps the audio path eager), give
// the same console bytes at the same times, the same samples at the same
// times, the same register values read at the same moments, the same reports,
// pictures, RAM and instruction count; the per-step runs also match digests
// taken from the models as they were before they could catch up.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "board/monitor.h"
#include "frontend/script.h"
#include "support/firmware_fixture.h"

namespace vuzo::testing {
namespace {

constexpr std::uint32_t kSong1 = 0x0c200000;    // the pack's first song
constexpr std::uint32_t kSongBytes = 400000;    // 6.4 s
constexpr std::uint32_t kFreeRam = 0x0C740000;  // above the media, below the stacks
constexpr std::uint32_t IIS_DMA = 1, IIS_POLLING = 2;

// Registers whose values move with time, read from the host between slices of a run.
constexpr std::uint32_t kProbed[] = {
    0x01D18000, 0x01D18004, 0x01D1800C,                          // IISCON, IISMOD, IISFCON
    0x01F80000, 0x01F80010, 0x01F80014, 0x01F80018,              // BDCON0, BDCSRC0, BDCDES0, BDCCNT0
    0x01F80020, 0x01F80038,                                      // BDCON1, BDCCNT1
    0x01D50014, 0x01D50020, 0x01D5002C, 0x01D50038, 0x01D50044,  // TCNTO0 .. TCNTO4
    0x01D50048,                                                  // TCNTO5
    0x01D00010, 0x01D00018,                                      // UTRSTAT0, UFSTAT0
    0x01F00000,                                                  // LCDCON1 (LINECNT)
    0x01E00004,                                                  // INTPND
};

struct Reading {
    Picos time;
    std::uint32_t address;
    std::uint32_t value;
    bool operator==(const Reading&) const = default;
};

struct Outputs {
    std::vector<std::pair<Picos, std::uint8_t>> console;
    std::vector<std::tuple<Picos, double, std::vector<StereoFrame>>> audio;
    std::vector<Reading> readings;
    std::vector<std::pair<Picos, std::string>> reports;
    std::vector<std::uint8_t> ram;
    std::uint64_t instructions = 0;
    Picos end = 0;
    std::uint64_t slotEvents = 0;  // not compared: the point of catching up
};

std::unique_ptr<Board> makeBoard(bool lazy) {
    auto board = std::make_unique<Board>(BoardOptions{.strict = true, .lazyDevices = lazy});
    board->load(firmwareImage(), defaultMedia());
    return board;
}

Outputs collect(Board& board, std::vector<Reading> readings = {}) {
    Outputs out;
    for (const ConsoleByte& b : board.console.received()) out.console.emplace_back(b.time, b.byte);
    for (const AudioBlock& block : board.codec.output()) out.audio.emplace_back(block.start, block.rateHz, block.frames);
    out.readings = std::move(readings);
    for (const Report& r : board.diag.reports()) out.reports.emplace_back(r.time, r.text);
    out.ram = board.readBytes(memory_map::kRamBase, memory_map::kRamSize);
    out.instructions = board.cpu.instructionsExecuted();
    out.end = board.now();
    out.slotEvents = board.iis.slotEvents();
    return out;
}

// FNV-1a over everything kept, for comparing with a run of the models as
// they were before they learnt to catch up.
class Digest {
public:
    template <typename T>
    void add(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        bytes(&value, sizeof value);
    }
    void bytes(const void* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) hash_ = (hash_ ^ static_cast<const std::uint8_t*>(data)[i]) * 0x100000001B3ull;
    }
    std::uint64_t value() const { return hash_; }

private:
    std::uint64_t hash_ = 0xCBF29CE484222325ull;
};

// The image holds its build's date and time, which the banner prints: the
// digest leaves out the console's byte values (their times stay) and the
// image's own bytes in RAM, so it is the same for every build of the same
// sources.
std::uint64_t digestOf(const Outputs& out) {
    Digest d;
    for (const auto& [time, byte] : out.console) d.add(time);
    for (const auto& [start, rate, frames] : out.audio) {
        d.add(start), d.add(rate);
        for (const StereoFrame& f : frames) d.add(f.left), d.add(f.right);
    }
    for (const Reading& r : out.readings) d.add(r.time), d.add(r.address), d.add(r.value);
    for (const auto& [time, text] : out.reports) d.add(time), d.bytes(text.data(), text.size());
    const std::size_t imageStart = monitor_map::kLoadAddress - memory_map::kRamBase;
    const std::size_t imageEnd = imageStart + firmwareImage().bytes.size();
    d.bytes(out.ram.data(), imageStart);
    d.bytes(out.ram.data() + imageEnd, out.ram.size() - imageEnd);
    d.add(out.instructions), d.add(out.end);
    return d.value();
}

void expectSame(const Outputs& eager, const Outputs& lazy) {
    EXPECT_EQ(lazy.end, eager.end);
    EXPECT_EQ(lazy.instructions, eager.instructions);
    EXPECT_TRUE(lazy.console == eager.console) << "console bytes or their times differ";
    ASSERT_EQ(lazy.audio.size(), eager.audio.size()) << "the captured output falls into other blocks";
    for (std::size_t i = 0; i < eager.audio.size(); ++i) {
        SCOPED_TRACE("block " + std::to_string(i));
        EXPECT_EQ(std::get<0>(lazy.audio[i]), std::get<0>(eager.audio[i])) << "start";
        EXPECT_EQ(std::get<1>(lazy.audio[i]), std::get<1>(eager.audio[i])) << "rate";
        EXPECT_TRUE(std::get<2>(lazy.audio[i]) == std::get<2>(eager.audio[i])) << "samples";
    }
    ASSERT_EQ(lazy.readings.size(), eager.readings.size());
    for (std::size_t i = 0; i < eager.readings.size(); ++i) {
        if (lazy.readings[i] == eager.readings[i]) continue;
        ADD_FAILURE() << "reading " << i << " of " << hex32(eager.readings[i].address) << " at "
                      << formatTime(eager.readings[i].time) << ": " << hex32(eager.readings[i].value)
                      << " eager, " << hex32(lazy.readings[i].value) << " lazy";
        break;
    }
    EXPECT_TRUE(lazy.reports == eager.reports) << "the reports differ";
    EXPECT_TRUE(lazy.ram == eager.ram) << "RAM differs";
}

// Reads every probed register from the host, then runs `step`, until `until`.
void runProbing(Board& board, Picos until, Picos step, std::vector<Reading>& readings) {
    while (board.now() < until) {
        for (std::uint32_t address : kProbed)
            readings.push_back({board.now(), address, board.bus.sfrRead(address, 4)});
        ASSERT_EQ(board.runFor(std::min(step, until - board.now())), StopReason::TimeReached) << board.reportText();
    }
}

std::uint32_t call(Board& board, const std::string& function, std::initializer_list<std::uint32_t> args) {
    const auto result = board.call(function, args, seconds(10));
    EXPECT_TRUE(result.has_value()) << function << " did not return\n" << board.reportText();
    return result.value_or(0);
}

// The player's first song by DMA to its end interrupt, its volume changed,
// muted and paused on the way, its registers read at odd moments or not at
// all; then a polling playback and a DMA recording.
Outputs songAndMore(bool lazy, bool probe) {
    auto board = makeBoard(lazy);
    std::vector<Reading> readings;
    EXPECT_EQ(board->runFor(seconds(1)), StopReason::TimeReached) << board->reportText();
    call(*board, "iis_init", {IIS_DMA});
    call(*board, "iis_playwav", {kSong1, kSongBytes, 0});
    const auto play = [&](Picos duration) {
        if (probe) {
            runProbing(*board, board->now() + duration, microseconds(1733), readings);  // not a multiple of a slot
        } else {
            EXPECT_EQ(board->runFor(duration), StopReason::TimeReached) << board->reportText();
        }
    };
    // The codec's settings and the interface change while frames pass unseen.
    play(milliseconds(1500));
    call(*board, "uda1341ts_setvol", {20});
    play(milliseconds(700) + microseconds(13));
    call(*board, "uda1341ts_mute", {1});
    play(milliseconds(300));
    call(*board, "uda1341ts_mute", {0});
    call(*board, "iis_pausewav", {});
    play(milliseconds(250) + microseconds(7));
    call(*board, "iis_continuewav", {});
    play(milliseconds(4300));
    EXPECT_EQ(call(*board, "iis_statuswav", {}), 0u) << "the song has ended";

    std::vector<std::uint8_t> ramp(4 * 300);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::uint8_t>(i * 7);
    board->writeBytes(kFreeRam, ramp);
    call(*board, "iis_init", {IIS_POLLING});
    call(*board, "iis_playwav", {kFreeRam, 4 * 300, 0});
    if (probe) runProbing(*board, board->now() + milliseconds(5), microseconds(97), readings);

    std::vector<StereoFrame> input(400);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = {static_cast<std::int16_t>(i * 3), static_cast<std::int16_t>(-static_cast<int>(i))};
    board->codec.setAdcInput(input);
    call(*board, "iis_init", {IIS_DMA});
    call(*board, "iis_recwav", {kFreeRam + 0x2000, 4 * 400});
    if (probe) {
        runProbing(*board, board->now() + milliseconds(40), microseconds(311), readings);
    } else {
        EXPECT_EQ(board->runFor(milliseconds(40)), StopReason::TimeReached);
    }
    return collect(*board, std::move(readings));
}

// The digests of these runs by the models as they were when every slot of
// the IIS was an event of its own (taken again whenever the firmware, the
// default pack, the tour or the CPU's timing changes, from the eager run).
constexpr std::uint64_t kSongProbedDigest = 15342931221885510794ull, kSongUnprobedDigest = 2571095156150156876ull;

TEST(LazyDevicesSameness, ASongToItsEndPollingAndRecordingLeaveEveryTraceAsEventsDo) {
    for (bool probe : {true, false}) {
        SCOPED_TRACE(probe ? "registers read every 1.7 ms" : "nothing read on the way");
        const Outputs eager = songAndMore(false, probe), lazy = songAndMore(true, probe);
        std::size_t frames = 0;
        for (const auto& block : eager.audio) frames += std::get<2>(block).size();
        ASSERT_GT(frames, 100'000u) << "the song was played";
        EXPECT_EQ(digestOf(eager), probe ? kSongProbedDigest : kSongUnprobedDigest) << "the eager models changed";
        expectSame(eager, lazy);
        // The recording's units go to RAM, one event a slot either way; the song needs only its end.
        EXPECT_GT(eager.slotEvents, 200'000u);
        EXPECT_LT(lazy.slotEvents, 1'000u) << "the song's slots ran as events";
    }
}

// Frames that draw the codec's warnings: no IIS pins at first, then a line
// format the codec does not expect; each warning at its frame's time.
Outputs framesThatWarn(bool lazy) {
    auto board = std::make_unique<Board>(BoardOptions{.strict = true, .lazyDevices = lazy});
    board->load(firmwareImage(), defaultMedia());
    EXPECT_EQ(board->runFor(seconds(1)), StopReason::TimeReached) << board->reportText();
    call(*board, "iis_init", {IIS_DMA});
    constexpr std::uint32_t PCONC = 0x01D20010, IISMOD = 0x01D18004;
    const std::uint32_t pconc = board->bus.sfrRead(PCONC, 4);
    board->bus.sfrWrite(PCONC, pconc & ~0xFFu, 4);  // PC0..PC3 inputs
    call(*board, "iis_playwav", {kSong1, 40000, 0});
    EXPECT_EQ(board->runFor(milliseconds(30)), StopReason::TimeReached);
    call(*board, "iis_pausewav", {});
    board->bus.sfrWrite(PCONC, pconc, 4);
    call(*board, "iis_continuewav", {});
    EXPECT_EQ(board->runFor(milliseconds(20) + microseconds(5)), StopReason::TimeReached);
    board->bus.sfrWrite(IISMOD, board->bus.sfrRead(IISMOD, 4) | 0x10, 4);  // MSB-justified
    EXPECT_EQ(board->runFor(milliseconds(30)), StopReason::TimeReached);
    return collect(*board);
}

TEST(LazyDevicesSameness, TheCodecsWarningsComeAtTheTimesOfTheirFrames) {
    const Outputs eager = framesThatWarn(false), lazy = framesThatWarn(true);
    ASSERT_GE(eager.reports.size(), 2u) << "the missing pins and the format were reported";
    expectSame(eager, lazy);
}

// A watchdog reset while a song plays unseen: the board restarts with the
// frames before it captured.
Outputs songCutByAWatchdogReset(bool lazy) {
    auto board = makeBoard(lazy);
    EXPECT_EQ(board->runFor(seconds(1)), StopReason::TimeReached) << board->reportText();
    call(*board, "iis_init", {IIS_DMA});
    call(*board, "iis_playwav", {kSong1, kSongBytes, 0});
    EXPECT_EQ(board->runFor(milliseconds(300)), StopReason::TimeReached);
    board->bus.sfrWrite(0x01D30008, 1563, 4);  // WTCNT: 100 ms at 64 MHz / 256 / 16
    board->bus.sfrWrite(0x01D30004, 1563, 4);  // WTDAT
    board->bus.sfrWrite(0x01D30000, (255u << 8) | (1u << 5) | 1u, 4);
    EXPECT_EQ(board->runFor(milliseconds(400)), StopReason::TimeReached);
    EXPECT_EQ(board->watchdogResets(), 1u);
    return collect(*board);
}

TEST(LazyDevicesSameness, AWatchdogResetCutsASongWhereItWasBothWays) {
    const Outputs eager = songCutByAWatchdogReset(false), lazy = songCutByAWatchdogReset(true);
    std::size_t frames = 0;
    for (const auto& block : eager.audio) frames += std::get<2>(block).size();
    EXPECT_GT(frames, 5'000u) << "the song played until the reset";
    expectSame(eager, lazy);
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr std::uint64_t kTourDigest = 16919753517527106063ull;

// Power on, then a seeded run of key and button holds with contact bounce:
// songs start, change and stop at moments no one chose.
std::string randomInputs(std::uint32_t seed) {
    std::mt19937 random(seed);
    std::ostringstream script;
    script << "at 0s bounce on seed " << seed << "\n";
    script << "at 1.5s hold left 300ms\n";
    const char* inputs[] = {"key 5", "key 6", "key 7", "key B", "key 4", "key C", "key 1", "key 2",
                            "key 5", "key 7", "left", "right"};
    Picos t = seconds(5);
    while (t < seconds(18)) {
        const char* input = inputs[random() % std::size(inputs)];
        const Picos hold = milliseconds(40 + random() % 200);
        script << "at " << formatTime(t) << " hold " << input << " " << formatTime(hold) << "\n";
        t += hold + milliseconds(150 + random() % 900);
    }
    script << "at 20s end\n";
    return script.str();
}

TEST(LazyDevicesSameness, RandomKeysAndButtonsWithBounceLeaveTheSameTracesBothWays) {
    const std::string text = randomInputs(12);
    std::vector<Outputs> outputs;
    for (bool lazy : {false, true}) {
        auto board = makeBoard(lazy);
        const ScriptResult result = runScript(*board, Script::parseText(text, "random.txt", VUZO_TEST_OUTPUT_DIR),
                                              RunOptions{});
        EXPECT_TRUE(result.completed) << (result.failures.empty() ? "" : result.failures.front());
        outputs.push_back(collect(*board));
    }
    std::size_t frames = 0;
    for (const auto& block : outputs[0].audio) frames += std::get<2>(block).size();
    EXPECT_GT(frames, 15'625u) << "songs played";
    expectSame(outputs[0], outputs[1]);
}

TEST(LazyDevicesSameness, TheDemoTourShowsSaysAndPlaysTheSameBothWays) {
    const std::string text = readFile(std::filesystem::path(VUZO_DEMO_DIR) / "tour.txt");
    ASSERT_FALSE(text.empty());
    std::vector<Outputs> outputs;
    std::vector<std::filesystem::path> dirs;
    for (bool lazy : {false, true}) {
        const auto dir = std::filesystem::path(VUZO_TEST_OUTPUT_DIR) / (lazy ? "tour-lazy" : "tour-eager");
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        auto board = makeBoard(lazy);
        const ScriptResult result = runScript(*board, Script::parseText(text, "tour.txt", dir), RunOptions{});
        EXPECT_TRUE(result.completed);
        EXPECT_TRUE(result.failures.empty());
        outputs.push_back(collect(*board));
        dirs.push_back(dir);
    }
    EXPECT_EQ(digestOf(outputs[0]), kTourDigest) << "the eager models changed";
    expectSame(outputs[0], outputs[1]);
    unsigned pictures = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dirs[0])) {
        ++pictures;
        EXPECT_TRUE(readFile(entry.path()) == readFile(dirs[1] / entry.path().filename()))
            << entry.path().filename() << " differs";
    }
    EXPECT_GE(pictures, 10u);
}

}  // namespace
}  // namespace vuzo::testing
