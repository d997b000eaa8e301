// The window's live sound as a user hears it, through a real sound server:
// a PulseAudio server of the test's own with a null sink, whose monitor is
// recorded (parec) while vuzo-emu --window, on an Xvfb display, plays a
// script: song 1 to its end, then the next song, paused and resumed with the
// player's own key. The recording is judged against the board's WAV of the
// same run, converted to 48 kHz; meanwhile the window itself is paused for
// a second (P) in song 1. Every song's start and end are found in the
// recording by correlation, and
// - what lies between the songs and in either pause is silent (no tail of
//   the last sound held back until the next);
// - nothing above 8.5 kHz comes within 60 dB of the music (the images of a
//   poor conversion lie between 7.8 and 24 kHz);
// - each song, and each part of it between pauses, lasts as long as on the
//   board, within 5 ms: nothing of it lost or repeated;
// - what the board played before a pause is heard before the pause's
//   silence, and the song goes on after it from where it stopped;
// - the sound stays where the board's time puts it, within the device's
//   buffer, from the window's pause to the last song's end.
// Skipped only where a tool is not installed (scripts/install-deps.sh
// installs them all) or the sound server cannot start on this machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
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
    const auto shown = [&](const std::string& text) { return readFile(dir / "console.txt").find(text) != std::string::npos; };
    // Song 1 starts at 5.2 s of board time, a second after the power-on's
    // log line: at about 8 s the window pauses for a second (P).
    ASSERT_TRUE(waitFor([&] { return shown("1) Vuzo encendido:"); }, 30s)) << readFile(dir / "emu.err");
    const std::string x = "DISPLAY=" + display + " ";
    std::string window;
    ASSERT_TRUE(waitFor(
        [&] {
            std::istringstream ids(commandOutput(x + "xdotool search --onlyvisible --name Vuzo 2>/dev/null"));
            return static_cast<bool>(ids >> window);
        },
        5s));
    const auto pressP = [&] {
        ASSERT_EQ(std::system((x + "xdotool keydown --window " + window + " p").c_str()), 0);
        std::this_thread::sleep_for(50ms);
        ASSERT_EQ(std::system((x + "xdotool keyup --window " + window + " p").c_str()), 0);
    };
    std::this_thread::sleep_for(3500ms);
    pressP();
    std::this_thread::sleep_for(1s);
    pressP();
    const int status = emu.wait(90s);
    std::this_thread::sleep_for(300ms);  // the monitor's last block
    recorder.stop();
    const std::string err = readFile(dir / "emu.err");
    ASSERT_EQ(status, 0) << err;
    ASSERT_EQ(err.find("no audio"), std::string::npos) << err;
    // The pace can be judged only where the host keeps the board to the wall
    // clock, give or take a short dry spell the feed recovers from. The
    // sanitized build cannot while the firmware draws a full screen (every
    // store to RAM pays the engine's code check and the sanitizer's
    // allocator): there the pace is not judged.
#if defined(__SANITIZE_ADDRESS__)
    if (err.find("vuzo-emu: the host fell behind the wall clock") != std::string::npos)
        GTEST_SKIP() << "this build cannot run the board in real time here, so the sound's pace cannot be judged:\n"
                     << err;
#endif
    ASSERT_NE(err.find("vuzo-emu: resumed at "), std::string::npos) << "the window was not paused and resumed\n" << err;
    // A script's screenshots are named as they are saved, as in a headless run.
    EXPECT_NE(err.find("vuzo-emu: saved " + (dir / "song-1.png").string() + "\n"), std::string::npos) << err;

    const WavRead board = readWav((dir / "board.wav").string());
    ASSERT_EQ(board.rateHz, kBoardRate);
    const std::vector<Stretch> songs = soundStretches(board.frames, static_cast<std::size_t>(kBoardRate / 10));
    ASSERT_EQ(songs.size(), 3u) << "song 1, song 2 up to the pause, and the rest of song 2";
    const std::vector<double> reference = atDeviceRate(board.frames);
    const std::vector<double> heard = monoOf(readRaw(recording));

    // Where a piece of the reference is heard (lag: heard index - reference
    // index), looked for around `around`.
    const auto heardAt = [&](std::size_t at, long around, const std::string& what) {
        const std::optional<Match> m = bestMatch(reference, at, kPiece, heard, around - kSearch, around + kSearch);
        EXPECT_TRUE(m && m->correlation > 0.95) << what << " is not heard within 0.5 s of where it belongs";
        return m ? m->lag : around;
    };
    const auto firstLoud = [](const std::vector<double>& s) {
        return static_cast<long>(std::find_if(s.begin(), s.end(), [](double v) { return std::abs(v) > 1e-3; }) -
                                 s.begin());
    };
    ASSERT_LT(firstLoud(heard), static_cast<long>(heard.size())) << "the recording is silent";
    const auto start = [&](std::size_t song) { return toDevice(songs[song].from); };
    const auto end = [&](std::size_t song) { return toDevice(songs[song].to); };

    // Song 1, and the window's pause in it: the board time it stopped at, as
    // the runner said, and the song just before and just after that time
    // (5 ms off it, clear of the converter's ring and of the millisecond the
    // runner rounds to), heard on either side of a silence.
    const auto pausedAt = err.find("vuzo-emu: paused at ");
    ASSERT_NE(pausedAt, std::string::npos) << err;
    const double pausedSeconds = std::stod(err.substr(pausedAt + std::strlen("vuzo-emu: paused at ")));
    const auto pause = static_cast<std::size_t>(std::llround(pausedSeconds * kDeviceRate));
    ASSERT_TRUE(pause > start(0) + 2 * kPiece && pause + 2 * kPiece < end(0)) << "the window paused outside song 1";
    const long first = heardAt(start(0), firstLoud(heard) - firstLoud(reference), "song 1's start");
    const auto silence = quietRun(heard, static_cast<long>(pause) + first, static_cast<long>(end(0)) + first + 10 * 48'000,
                                  static_cast<long>(kDeviceRate / 2), 1e-4);
    ASSERT_TRUE(silence) << "no silence of half a second or more heard where the window paused";
    const long beforePause = heardAt(pause - kMargin - kPiece, first, "song 1's last sound before the window's pause");
    const long afterPause = heardAt(pause + kMargin, first + (silence->second - silence->first),
                                    "song 1's first sound after the window's pause");
    const long song1End = heardAt(end(0) - kPiece, afterPause, "song 1's end");
    const long song2Start = heardAt(start(1), afterPause, "song 2's start");
    const long song2Paused = heardAt(end(1) - kPiece, afterPause, "song 2's last sound before its pause");
    const long song2Resumed = heardAt(start(2), afterPause, "song 2's first sound after its pause");
    const long song2End = heardAt(end(2) - kPiece, afterPause, "song 2's end");

    // Each song lasts as long as on the board, and so does each part of it
    // between pauses: the sound that reaches the device is all there, once.
    struct Part {
        const char* what;
        long startLag, endLag;
    };
    const Part parts[] = {{"song 1 up to the window's pause", first, beforePause},
                          {"song 1 from the window's pause", afterPause, song1End},
                          {"song 2 up to the player's pause", song2Start, song2Paused},
                          {"song 2 from the player's pause", song2Resumed, song2End}};
    for (const Part& p : parts) {
        EXPECT_LE(std::abs(p.endLag - p.startLag), kMargin)
            << p.what << " is " << toMs(p.endLag - p.startLag) << " ms longer than on the board";
        std::printf("%s: %+.3f ms against the board\n", p.what, toMs(p.endLag - p.startLag));
    }
    // The window's pause held what was played before it back (its end is
    // heard at once, and silence after it) and lost or repeated nothing
    // after it (the song goes on from the time it stopped).
    const double music = peakBetween(reference, 0, static_cast<long>(reference.size()));
    const auto expectSilent = [&](long from, long to, const std::string& what) {
        const double peak = peakBetween(heard, from + kMargin, to - kMargin);
        EXPECT_LT(20 * std::log10(std::max(peak, 1e-9) / music), -60) << "sound " << what << ": peak " << peak;
    };
    expectSilent(static_cast<long>(pause) + beforePause, static_cast<long>(pause) + afterPause,
                 "in the window's pause");
    // And the sound stays where board time puts it (the player's pause is
    // board time too: it may gain or lose a little silence to keep its place).
    for (const long lag : {song1End, song2Start, song2Paused, song2Resumed, song2End})
        EXPECT_LE(std::abs(lag - afterPause), static_cast<long>(kDeviceBuffer))
            << "a sound heard " << toMs(lag - afterPause) << " ms off the pace since the window's pause";

    // Between the songs and in the player's pause, nothing.
    expectSilent(static_cast<long>(end(0)) + song1End, static_cast<long>(start(1)) + song2Start, "between the songs");
    expectSilent(static_cast<long>(end(1)) + song2Paused, static_cast<long>(start(2)) + song2Resumed,
                 "in the player's pause");

    // No images.
    const auto expectNoImages = [&](long from, long to, const std::string& what) {
        ASSERT_TRUE(from >= 0 && from < to && to <= static_cast<long>(heard.size())) << what;
        const ImageLevel level = imageLevel(std::span(heard).subspan(static_cast<std::size_t>(from),
                                                                     static_cast<std::size_t>(to - from)),
                                            kDeviceRate, kBoardRate / 2, 8'500);
        EXPECT_GE(level.belowMusicDb(), 60) << what << ": a line at " << level.imageHz << " Hz only "
                                            << level.belowMusicDb() << " dB below the music";
        std::printf("%s: images above 8.5 kHz %.1f dB below the music (the loudest at %.0f Hz)\n", what.c_str(),
                    level.belowMusicDb(), level.imageHz);
    };
    expectNoImages(static_cast<long>(start(0)) + first, static_cast<long>(end(0)) + song1End, "song 1");
    expectNoImages(static_cast<long>(start(1)) + song2Start, static_cast<long>(end(2)) + song2End, "song 2");
    std::printf("from the window's pause to song 2's end %+.3f ms off the pace\n", toMs(song2End - afterPause));
}

}  // namespace
}  // namespace vuzo::testing
