// The window's live sound as a user hears it, through a real sound server:
// a PulseAudio server of the test's own with a null sink, whose monitor is
// recorded (parec) while vuzo-emu --window, on an Xvfb display, plays a
// script: song 1 to its end, then the next song, paused and resumed with the
// player's own key. The recording is judged against the board's WAV of the
// same run, converted to 48 kHz: every song's start and end are found in it
// by correlation, and
// - what lies between the songs and in the pause is silent (no tail of the
//   last sound held back until the next);
// - nothing above 8.5 kHz comes within 60 dB of the music (the images of a
//   poor conversion lie between 7.8 and 24 kHz);
// - each song lasts as long as on the board, within 5 ms, and the resumed
//   song goes on exactly where it paused, within 1 ms;
// - the sound stays where the board's time puts it, within the device's
//   buffer, from the first song to the last.
// Skipped only where a tool is not installed (scripts/install-deps.sh
// installs them all) or the sound server cannot start on this machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/wav_file.h"
#include "frontend/window/resampler.h"
#include "support/emulator_process.h"
#include "support/host_commands.h"
#include "support/sound_analysis.h"
#include "support/test_servers.h"

namespace vuzo::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr double kDeviceRate = 48'000;
constexpr double kBoardRate = 15'625;
constexpr double kRatio = kDeviceRate / kBoardRate;
constexpr std::size_t kDeviceBuffer = 2048;           // the window asks SDL for this
constexpr std::size_t kPiece = 1920;                  // 40 ms: a song's start or end, as it is looked for
constexpr long kSearch = static_cast<long>(kDeviceRate / 2);  // how far from the first lag a piece is looked for
constexpr long kMargin = 240;                         // 5 ms: the edges of a gap, where a sound's last ring may lie

// Power on, song 1 from the menu and to its end (6.4 s), the next song, a
// pause of 1.5 s in it and the rest of it, then a second of silence.
constexpr const char* kScript = R"(at 1.5s hold left 300ms
at 4.5s expect console "1) Vuzo encendido:"
at 5s hold key 5 100ms
at 6s screenshot song-1.png
at 13s hold key 7 100ms
at 16s hold key 5 100ms
at 17.5s hold key 5 100ms
at 22.5s end
)";

std::vector<StereoFrame> readRaw(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<StereoFrame> frames;
    StereoFrame frame;
    while (in.read(reinterpret_cast<char*>(&frame), sizeof frame)) frames.push_back(frame);
    return frames;
}

// The board's timeline as the device would play it, had nothing come between.
std::vector<double> atDeviceRate(const std::vector<StereoFrame>& board) {
    Resampler resampler;
    std::vector<StereoFrame> out;
    resampler.convert(board, kRatio, out);
    resampler.flush(out);
    return monoOf(out);
}

std::size_t toDevice(std::size_t boardFrame) {
    return static_cast<std::size_t>(std::llround(static_cast<double>(boardFrame) * kRatio));
}

double toMs(long samples) { return static_cast<double>(samples) * 1000 / kDeviceRate; }

TEST(WindowSound, SongsPausesAndGapsSoundAsTheBoardPlayedThem) {
    for (const char* tool : {"Xvfb", "xdotool", "pulseaudio", "pactl", "parec"})
        if (!haveProgram(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";
    const fs::path dir = fs::path(VUZO_TEST_OUTPUT_DIR) / "window-sound";
    fs::remove_all(dir);
    fs::create_directories(dir);

    SoundServer pulse(dir);
    if (!pulse.started()) GTEST_SKIP() << "no sound server can run here: " << pulse.why();
    std::unique_ptr<ChildProcess> xvfb;
    std::string why;
    const std::string display = startXvfb(xvfb, dir, why);
    ASSERT_FALSE(display.empty()) << why;

    const fs::path recording = dir / "monitor.raw";
    ChildProcess recorder({"parec", "-d", std::string(SoundServer::kNullSink) + ".monitor", "--rate=48000",
                           "--channels=2", "--format=s16le", "--raw", "--latency-msec=20", recording.string()},
                          pulse.clientEnv(), dir / "parec.out", dir / "parec.err");
    ASSERT_TRUE(recorder.started());
    ASSERT_TRUE(waitFor([&] { return fs::exists(recording) && fs::file_size(recording) > 0; }, 5s))
        << "parec records nothing: " << readFile(dir / "parec.err");

    std::ofstream(dir / "songs.txt") << kScript;
    std::vector<std::string> env = pulse.clientEnv();
    env.insert(env.end(), {"DISPLAY=" + display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=pulseaudio"});
    ChildProcess emu({VUZO_EMU_PATH, "--window", "--script", (dir / "songs.txt").string(), "--wav",
                      (dir / "board.wav").string(), "--firmware", std::string(VUZO_FIRMWARE_DIR) + "/vuzo.elf",
                      "--media", std::string(VUZO_MEDIA_DIR) + "/manifest.txt"},
                     env, dir / "console.txt", dir / "emu.err");
    ASSERT_TRUE(emu.started());
    const int status = emu.wait(90s);
    std::this_thread::sleep_for(300ms);  // the monitor's last block
    recorder.stop();
    const std::string err = readFile(dir / "emu.err");
    ASSERT_EQ(status, 0) << err;
    ASSERT_EQ(err.find("no audio"), std::string::npos) << err;
    // A script's screenshots are named as they are saved, as in a headless run.
    EXPECT_NE(err.find("vuzo-emu: saved " + (dir / "song-1.png").string() + "\n"), std::string::npos) << err;

    const WavRead board = readWav((dir / "board.wav").string());
    ASSERT_EQ(board.rateHz, kBoardRate);
    const std::vector<Stretch> songs = soundStretches(board.frames, static_cast<std::size_t>(kBoardRate / 10));
    ASSERT_EQ(songs.size(), 3u) << "song 1, song 2 up to the pause, and the rest of song 2";
    const std::vector<double> reference = atDeviceRate(board.frames);
    const std::vector<double> heard = monoOf(readRaw(recording));

    // The first lag, roughly from the first sound, then exactly by correlation.
    const auto firstLoud = [](const std::vector<double>& s) {
        return static_cast<long>(std::find_if(s.begin(), s.end(), [](double v) { return std::abs(v) > 1e-3; }) -
                                 s.begin());
    };
    ASSERT_LT(firstLoud(heard), static_cast<long>(heard.size())) << "the recording is silent";
    const long rough = firstLoud(heard) - firstLoud(reference);
    struct Edge {
        const char* what;
        std::size_t at;  // the piece's first sample in the reference
        Match match;
    };
    std::vector<Edge> edges;
    const char* const names[3][2] = {{"song 1's start", "song 1's end"},
                                     {"song 2's start", "song 2's last sound before the pause"},
                                     {"song 2's first sound after the pause", "song 2's end"}};
    for (std::size_t i = 0; i < songs.size(); ++i) {
        for (const bool end : {false, true}) {
            const std::size_t at = end ? toDevice(songs[i].to) - kPiece : toDevice(songs[i].from);
            const long around = edges.empty() ? rough : edges.front().match.lag;
            const std::optional<Match> m = bestMatch(reference, at, kPiece, heard, around - kSearch, around + kSearch);
            ASSERT_TRUE(m) << names[i][end];
            EXPECT_GT(m->correlation, 0.95) << names[i][end] << " is not heard within 0.5 s of where it belongs";
            edges.push_back({names[i][end], at, *m});
        }
    }
    const auto lag = [&](std::size_t song, bool end) { return edges[song * 2 + (end ? 1 : 0)].match.lag; };

    // Each song lasts as long as on the board; the pause loses and repeats nothing.
    for (std::size_t i = 0; i < songs.size(); ++i)
        EXPECT_LE(std::abs(lag(i, true) - lag(i, false)), kMargin)
            << names[i][0] << " to " << names[i][1] << ": " << toMs(lag(i, true) - lag(i, false))
            << " ms longer than on the board";
    EXPECT_LE(std::abs(lag(2, false) - lag(1, true)), 48)
        << "across the pause the song moved by " << toMs(lag(2, false) - lag(1, true)) << " ms";
    // And the sound stays where board time puts it.
    for (const Edge& e : edges)
        EXPECT_LE(std::abs(e.match.lag - edges.front().match.lag), static_cast<long>(kDeviceBuffer))
            << e.what << " is heard " << toMs(e.match.lag - edges.front().match.lag) << " ms off song 1's pace";

    // Between the songs and in the pause, nothing.
    const double music = peakBetween(reference, 0, static_cast<long>(reference.size()));
    for (std::size_t i = 0; i + 1 < songs.size(); ++i) {
        const long from = static_cast<long>(toDevice(songs[i].to)) + lag(i, true) + kMargin;
        const long to = static_cast<long>(toDevice(songs[i + 1].from)) + lag(i + 1, false) - kMargin;
        const double peak = peakBetween(heard, from, to);
        EXPECT_LT(20 * std::log10(std::max(peak, 1e-9) / music), -60)
            << "sound between " << names[i][1] << " and " << names[i + 1][0] << ": peak " << peak;
    }

    // No images.
    for (std::size_t i = 0; i < songs.size(); ++i) {
        const long from = static_cast<long>(toDevice(songs[i].from)) + lag(i, false);
        const long to = static_cast<long>(toDevice(songs[i].to)) + lag(i, true);
        ASSERT_TRUE(from >= 0 && from < to && to <= static_cast<long>(heard.size())) << names[i][0];
        const std::span<const double> part(heard.data() + from, static_cast<std::size_t>(to - from));
        const ImageLevel level = imageLevel(part, kDeviceRate, kBoardRate / 2, 8'500);
        EXPECT_GE(level.belowMusicDb(), 60) << names[i][0] << ": a line at " << level.imageHz << " Hz only "
                                            << level.belowMusicDb() << " dB below the music";
        std::printf("%s to %s: images %.1f dB below the music (worst at %.0f Hz); %+.3f ms against the board\n",
                    names[i][0], names[i][1], level.belowMusicDb(), level.imageHz, toMs(lag(i, true) - lag(i, false)));
    }
    std::printf("across the pause: %+.3f ms; first to last sound: %+.3f ms off the board's pace\n",
                toMs(lag(2, false) - lag(1, true)), toMs(lag(2, true) - lag(0, false)));
}

}  // namespace
}  // namespace vuzo::testing
