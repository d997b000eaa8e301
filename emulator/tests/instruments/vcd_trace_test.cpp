// The signal trace as the tools people use read it, as it stands: sigrok-cli
// reads a default trace with no input options and its UART decoder turns
// TXD into the console's bytes, its I2S decoder turns the IIS lines into the
// samples of the WAV file, GTKWave's converters take the whole trace, and a
// button press sits at the board time the script gave it.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <sstream>

#include "debug/vcd_writer.h"
#include "support/emulator_process.h"
#include "support/firmware_fixture.h"
#include "support/host_commands.h"

namespace vuzo::testing {
namespace {

namespace fs = std::filesystem;

fs::path testDir(const std::string& name) {
    const fs::path dir = fs::path(VUZO_TEST_OUTPUT_DIR) / "vcd-trace" / name;
    fs::create_directories(dir);
    return dir;
}

fs::path writeFile(const fs::path& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
    return path;
}

std::string firmware() { return std::string(VUZO_FIRMWARE_DIR) + "/vuzo.elf"; }

// sigrok-cli on a trace as it stands, a sample a timescale unit.
std::string sigrok(const fs::path& vcd, const std::string& decoder, const std::string& annotations) {
    return commandOutput("sigrok-cli -i " + vcd.string() + " -P " + decoder + " -A " + annotations + " 2>&1");
}

// A board time as the trace writes it.
unsigned long long traceTime(Picos time) { return time / kVcdTimeUnit; }

// The baud rate the run reports the firmware set.
std::string reportedBaud(const std::string& err) {
    std::smatch rate;
    return std::regex_search(err, rate, std::regex("\\(([0-9]+) baud from MCLK")) ? rate[1].str() : "";
}

// "uart-1: 2A" lines into bytes.
std::string decodedBytes(const std::string& text) {
    std::string bytes;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const std::size_t colon = line.rfind(": ");
        if (colon != std::string::npos) bytes.push_back(static_cast<char>(std::stoi(line.substr(colon + 2), nullptr, 16)));
    }
    return bytes;
}

TEST(VcdTrace, SigrokDecodesTxdIntoTheBytesTheConsoleShowed) {
    if (!haveProgram("sigrok-cli")) GTEST_SKIP() << "sigrok-cli is missing (scripts/install-deps.sh installs it)";
    const fs::path dir = testDir("uart");
    const fs::path vcd = dir / "txd.vcd";
    EmulatorProcess run({"-f", firmware(), "-t", "0.3", "--vcd", vcd.string(), "--vcd-signals", "uart"}, dir);
    ASSERT_EQ(run.wait(), 0) << run.err();
    const std::string console = run.out();
    ASSERT_NE(console.find("MTyR Firmware"), std::string::npos);
    // The decoder at the rate the run reports the firmware set.
    const std::string baud = reportedBaud(run.err());
    ASSERT_FALSE(baud.empty()) << run.err();
    const std::string decoded = decodedBytes(sigrok(vcd, "uart:rx=TXD:baudrate=" + baud + ":format=hex", "uart=rx-data"));
    EXPECT_EQ(decoded, console);
}

TEST(VcdTrace, SigrokReadsADefaultTraceAsItStandsAndDecodesTheBanner) {
    if (!haveProgram("sigrok-cli")) GTEST_SKIP() << "sigrok-cli is missing (scripts/install-deps.sh installs it)";
    const fs::path dir = testDir("default");
    const fs::path vcd = dir / "board.vcd";
    EmulatorProcess run({"-f", firmware(), "-t", "1", "--vcd", vcd.string()}, dir);
    ASSERT_EQ(run.wait(), 0) << run.err();
    ASSERT_NE(run.out().find("MTyR Firmware"), std::string::npos) << run.out();
    // Every wire, the segments' before TXD, at the timescale's rate.
    const std::string show = commandOutput("sigrok-cli -i " + vcd.string() + " --show 2>&1");
    EXPECT_NE(show.find("Samplerate: 10000000"), std::string::npos) << show;
    std::string channels;
    for (const char* name : {"L3MODE", "L3CLOCK", "L3DATA", "LED_LEFT", "LED_RIGHT", "BUTTON_LEFT", "BUTTON_RIGHT",
                             "EINT1", "SEG_A", "SEG_B", "SEG_C", "SEG_D", "SEG_E", "SEG_F", "SEG_G", "SEG_DP", "TXD"})
        channels += std::string("- ") + name + ": logic\n";
    EXPECT_NE(show.find("Channels: 17\n" + channels), std::string::npos) << show;
    const std::string baud = reportedBaud(run.err());
    ASSERT_FALSE(baud.empty()) << run.err();
    EXPECT_EQ(decodedBytes(sigrok(vcd, "uart:rx=TXD:baudrate=" + baud + ":format=hex", "uart=rx-data")), run.out());
}

TEST(VcdTrace, SigrokDecodesTheIisLinesIntoTheSamplesOfTheWavFile) {
    if (!haveProgram("sigrok-cli")) GTEST_SKIP() << "sigrok-cli is missing (scripts/install-deps.sh installs it)";
    const fs::path dir = testDir("iis");
    // Power on, then the first menu item plays the first song.
    const fs::path script = writeFile(dir / "song.txt",
                                      "at 1.5s hold left 300ms\n"
                                      "at 5s hold key 5 100ms\n"
                                      "at 6.5s expect console \"1) Vuzo encendido:\"\n");
    const fs::path vcd = dir / "iis.vcd", wav = dir / "song.wav";
    EmulatorProcess run({"-f", firmware(), "--media", std::string(VUZO_MEDIA_DIR) + "/manifest.txt", "--script",
                         script.string(), "--wav", wav.string(), "--vcd", vcd.string(), "--vcd-signals", "leds",
                         "--vcd-iis-window", "6:6.01"},
                        dir);
    ASSERT_EQ(run.wait(), 0) << run.err();

    // The WAV's frames, 16-bit stereo after its 44-byte header.
    const std::string bytes = readFile(wav);
    ASSERT_GT(bytes.size(), 44u);
    std::vector<std::pair<int, int>> frames;
    for (std::size_t i = 44; i + 4 <= bytes.size(); i += 4) {
        const auto sample = [&](std::size_t at) {
            return static_cast<int>(static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                                              static_cast<std::uint8_t>(bytes[at + 1]) << 8));
        };
        frames.emplace_back(sample(i), sample(i + 2));
    }

    // "i2s-1: Left channel: 0000432d" lines, paired from the first left one.
    const std::string text = sigrok(vcd, "i2s:sck=IISCLK:ws=IISLRCK:sd=IISDO", "i2s=left:right");
    std::vector<std::pair<char, int>> channels;
    const std::regex line("(Left|Right) channel: ([0-9a-f]+)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
        channels.emplace_back((*it)[1].str()[0],
                              static_cast<std::int16_t>(std::stoul((*it)[2].str(), nullptr, 16) & 0xFFFF));
    std::vector<std::pair<int, int>> decoded;
    for (std::size_t i = channels.empty() || channels[0].first == 'L' ? 0 : 1; i + 1 < channels.size(); i += 2) {
        ASSERT_EQ(channels[i].first, 'L');
        ASSERT_EQ(channels[i + 1].first, 'R');
        decoded.emplace_back(channels[i].second, channels[i + 1].second);
    }
    // 10 ms at 15,625 frames a second, less the word the decoder starts in.
    ASSERT_GE(decoded.size(), 154u) << text.substr(0, 2000);
    EXPECT_NE(decoded.front(), decoded.back());
    const auto at = std::search(frames.begin(), frames.end(), decoded.begin(), decoded.end());
    EXPECT_NE(at, frames.end()) << "the decoded samples are not a stretch of the WAV file";
}

// Which value each signal of a trace takes when, by name.
std::map<std::string, std::vector<std::pair<unsigned long long, std::string>>> changesIn(const std::string& vcd) {
    std::map<std::string, std::string> names;
    std::map<std::string, std::vector<std::pair<unsigned long long, std::string>>> changes;
    std::istringstream in(vcd);
    unsigned long long time = 0;
    static const std::regex var("\\$var wire [0-9]+ (\\S+) (\\S+).*");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (line.starts_with("$var") && std::regex_match(line, m, var)) names[m[1]] = m[2];
        else if (!line.empty() && line[0] == '#') time = std::stoull(line.substr(1));
        else if (line.size() > 1 && (line[0] == '0' || line[0] == '1') && line.find(' ') == std::string::npos)
            changes[names[line.substr(1)]].emplace_back(time, line.substr(0, 1));
    }
    return changes;
}

TEST(VcdTrace, GtkwaveTakesTheWholeTraceAndAPressSitsAtItsBoardTime) {
    if (!haveProgram("vcd2fst") || !haveProgram("fst2vcd"))
        GTEST_SKIP() << "GTKWave's tools are missing (scripts/install-deps.sh installs gtkwave)";
    const fs::path dir = testDir("all");
    const fs::path script = writeFile(dir / "press.txt",
                                      "at 1.5s hold left 300ms\n"
                                      "at 2.5s hold key 5 100ms\n"
                                      "at 4.5s expect console \"1) Vuzo encendido:\"\n");
    const fs::path vcd = dir / "board.vcd", fst = dir / "board.fst";
    EmulatorProcess run({"-f", firmware(), "--media", std::string(VUZO_MEDIA_DIR) + "/manifest.txt", "--script",
                         script.string(), "--vcd", vcd.string(), "--vcd-signals", "all", "--vcd-iis-window",
                         "4:4.002"},
                        dir);
    ASSERT_EQ(run.wait(), 0) << run.err();
    const std::string converted = commandOutput("vcd2fst " + vcd.string() + " " + fst.string() + " 2>&1; echo rc=$?");
    EXPECT_NE(converted.find("rc=0"), std::string::npos) << converted;
    EXPECT_EQ(converted.find("rror"), std::string::npos) << converted;
    // Back from GTKWave's own format, every signal and every change is there.
    const auto ours = changesIn(readFile(vcd));
    const auto back = changesIn(commandOutput("fst2vcd " + fst.string()));
    for (const char* name : {"L3MODE", "L3CLOCK", "L3DATA", "LED_LEFT", "LED_RIGHT", "BUTTON_LEFT", "BUTTON_RIGHT",
                             "EINT1", "SEG_A", "SEG_B", "SEG_C", "SEG_D", "SEG_E", "SEG_F", "SEG_G", "SEG_DP", "TXD",
                             "IISCLK", "IISLRCK", "IISDO"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(ours.count(name));
        ASSERT_TRUE(back.count(name));
        EXPECT_EQ(ours.at(name), back.at(name));
    }
    // The script's press: PG6 low from 1.5 s to 1.8 s, EINT1 low while the key is down.
    const std::vector<std::pair<unsigned long long, std::string>> press{
        {0, "1"}, {traceTime(milliseconds(1500)), "0"}, {traceTime(milliseconds(1800)), "1"}};
    EXPECT_EQ(ours.at("BUTTON_LEFT"), press);
    const std::vector<std::pair<unsigned long long, std::string>> key{
        {0, "1"}, {traceTime(milliseconds(2500)), "0"}, {traceTime(milliseconds(2600)), "1"}};
    EXPECT_EQ(ours.at("EINT1"), key);
    // The codec was set up over L3, and the digit was written.
    EXPECT_GT(ours.at("L3CLOCK").size(), 16u);
    std::size_t segmentChanges = 0;
    for (const char* name : {"SEG_A", "SEG_B", "SEG_C", "SEG_D", "SEG_E", "SEG_F", "SEG_G", "SEG_DP"})
        segmentChanges += ours.at(name).size() - 1;
    EXPECT_GT(segmentChanges, 0u);
}

class VcdBoard : public FirmwareTest {};

TEST_F(VcdBoard, SigrokDecodesTheL3BusIntoTheBytesTheCodecTook) {
    if (!haveProgram("sigrok-cli")) GTEST_SKIP() << "sigrok-cli is missing (scripts/install-deps.sh installs it)";
    const fs::path vcd = testDir("l3") / "l3.vcd";
    VcdOptions options;
    options.groups = vcd_group::kL3;
    VcdWriter writer(vcd.string(), options, board());
    board().attachSignalProbe(&writer);
    runFor(seconds(1));
    board().attachSignalProbe(nullptr);
    writer.finish(board().now());
    std::string all, addresses;
    for (const L3Byte& b : board().codec.received()) {
        all.push_back(static_cast<char>(b.value));
        if (b.mode == L3Mode::Address) addresses.push_back(static_cast<char>(b.value));
    }
    ASSERT_GE(all.size(), 4u) << "the firmware set no codec register up";
    // L3 as SPI: data taken at L3CLOCK's rising edge, least significant bit
    // first; L3MODE low marks an address byte, as a chip select would.
    const std::string spi = "spi:clk=L3CLOCK:mosi=L3DATA:cpol=1:cpha=1:bitorder=lsb-first:wordsize=8";
    EXPECT_EQ(decodedBytes(sigrok(vcd, spi, "spi=mosi-data")), all);
    EXPECT_EQ(decodedBytes(sigrok(vcd, spi + ":cs=L3MODE:cs_polarity=active-low", "spi=mosi-data")), addresses);
}

TEST_F(VcdBoard, TheLedsAndTheDigitChangeInTheTraceWhenTheBoardSaysTheyDid) {
    const fs::path vcd = testDir("leds-segs") / "board.vcd";
    VcdOptions options;
    options.groups = vcd_group::kLeds | vcd_group::kSegs;
    const LedState first = board().leds.state();
    VcdWriter writer(vcd.string(), options, board());
    board().attachSignalProbe(&writer);
    // Power on, then a key: the player shows the key on the digit.
    board().inputs.hold(Input::LeftButton, seconds(1) + milliseconds(500), milliseconds(300));
    board().inputs.hold(keyInput(5), seconds(2) + milliseconds(500), milliseconds(100));
    runFor(seconds(4));
    // The player leaves the LEDs alone: the driver lights them.
    constexpr std::uint32_t kLeft = 1, kRight = 2;
    call("led_on", {kLeft});
    runFor(milliseconds(3));
    call("led_toggle", {kLeft | kRight});
    runFor(milliseconds(3));
    call("led_off", {kRight});
    runFor(milliseconds(3));
    board().attachSignalProbe(nullptr);
    writer.finish(board().now());
    const auto trace = changesIn(readFile(vcd));

    // Each segment's wire follows its bit of the latch.
    const std::pair<const char*, std::uint8_t> wires[] = {
        {"SEG_A", segment::A}, {"SEG_B", segment::B}, {"SEG_C", segment::C}, {"SEG_D", segment::D},
        {"SEG_E", segment::E}, {"SEG_F", segment::F}, {"SEG_G", segment::G}, {"SEG_DP", segment::P}};
    ASSERT_FALSE(board().segs.history().empty()) << "the digit never changed";
    std::size_t changed = 0;
    for (const auto& [name, bit] : wires) {
        SCOPED_TRACE(name);
        std::vector<std::pair<unsigned long long, std::string>> level{{0, "1"}};
        for (const LatchChange& c : board().segs.history()) {
            const std::string now = (c.value & bit) ? "1" : "0";
            if (now != level.back().second) level.emplace_back(traceTime(c.time), now);
        }
        changed += level.size() > 1;
        EXPECT_EQ(trace.at(name), level);
    }
    EXPECT_GE(changed, 2u) << "the digit's segments did not change";

    // A lit LED is a low pin.
    std::vector<std::pair<unsigned long long, std::string>> left{{0, first.left ? "0" : "1"}},
        right{{0, first.right ? "0" : "1"}};
    for (const LedChange& c : board().leds.history()) {
        const std::string l = c.state.left ? "0" : "1", r = c.state.right ? "0" : "1";
        if (l != left.back().second) left.emplace_back(traceTime(c.time), l);
        if (r != right.back().second) right.emplace_back(traceTime(c.time), r);
    }
    ASSERT_GE(left.size(), 3u);
    ASSERT_GE(right.size(), 2u);
    EXPECT_EQ(trace.at("LED_LEFT"), left);
    EXPECT_EQ(trace.at("LED_RIGHT"), right);
}

TEST(VcdTrace, BadOptionsAndUnwritableFilesEndTheRunWithAMessageAndStatus2) {
    const fs::path dir = testDir("errors");
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--vcd", (dir / "x.vcd").string(), "--vcd-signals", "leds,lamps"}, "unknown group 'lamps'"},
        {{"--vcd", (dir / "x.vcd").string(), "--vcd-signals", "iis"}, "needs --vcd-iis-window"},
        {{"--vcd", (dir / "x.vcd").string(), "--vcd-iis-window", "2:1"}, "ends before it begins"},
        {{"--vcd", (dir / "x.vcd").string(), "--vcd-iis-window", "soon"}, "expected FROM:TO"},
        {{"--vcd", (dir / "no-such-dir" / "x.vcd").string()}, "no-such-dir/x.vcd: cannot write the trace"},
        {{"--serial", "usb"}, "expected pty or tcp:PORT"},
    };
    for (const auto& [extra, message] : cases) {
        SCOPED_TRACE(message);
        std::vector<std::string> arguments{"-f", firmware(), "-t", "0.01"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        EmulatorProcess run(arguments, dir);
        EXPECT_EQ(run.wait(), 2);
        EXPECT_NE(run.err().find(message), std::string::npos) << run.err();
    }
}

}  // namespace
}  // namespace vuzo::testing
