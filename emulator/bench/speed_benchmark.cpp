// How fast the emulator runs the player, with busy waits skipped and with
// every instruction executed, in one run so the two see the same machine
// load: board seconds per wall second for the demo tour, a minute idle on
// the main menu, a song played to its end and the splash's 2 s delay; and
// host time per call for drawing the main menu, the song screen and a photo;
// and the host's share of a core that the window's sound takes for a song.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "board/s3cev40.h"
#include "frontend/script.h"
#include "frontend/window/sound_feed.h"

namespace {

using Clock = std::chrono::steady_clock;
using vuzo::Board;
using vuzo::Picos;

struct Setup {
    vuzo::FirmwareImage image;
    vuzo::MediaPack media;
    std::filesystem::path tour;
};

std::unique_ptr<Board> freshBoard(const Setup& setup, bool skip) {
    auto board = std::make_unique<Board>(vuzo::BoardOptions{.strict = true, .skipBusyWaits = skip});
    board->load(setup.image, setup.media);
    return board;
}

void check(Board& board, vuzo::StopReason reason, const char* what) {
    if (reason == vuzo::StopReason::TimeReached && !board.diag.hasFaults()) return;
    throw std::runtime_error(std::string(what) + ": the board stopped\n" + board.reportText());
}

// Powered on and on the main menu (the tour's first steps).
void toMenu(Board& board) {
    board.inputs.hold(vuzo::Input::LeftButton, vuzo::milliseconds(1500), vuzo::milliseconds(300));
    check(board, board.runUntil(vuzo::milliseconds(4500)), "power-on");
}

struct Figure {
    double boardSeconds = 0;
    double wallSeconds = 0;
    unsigned calls = 0;
};

template <typename F>
Figure timed(F&& body) {
    Figure f;
    const auto start = Clock::now();
    body(f);
    f.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    return f;
}

Figure tour(const Setup& setup, bool skip) {
    auto board = freshBoard(setup, skip);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vuzo-bench-tour";
    std::filesystem::create_directories(dir);
    std::string text;
    {
        std::FILE* in = std::fopen(setup.tour.c_str(), "rb");
        if (in == nullptr) throw std::runtime_error("cannot read " + setup.tour.string());
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
        std::fclose(in);
    }
    const vuzo::Script script = vuzo::Script::parseText(text, setup.tour.filename().string(), dir);
    return timed([&](Figure& f) {
        const vuzo::ScriptResult result = vuzo::runScript(*board, script, vuzo::RunOptions{});
        if (!result.failures.empty() || !result.completed) throw std::runtime_error("the tour failed");
        f.boardSeconds = vuzo::toSeconds(board->now());
    });
}

Figure idleMenu(const Setup& setup, bool skip, double seconds) {
    auto board = freshBoard(setup, skip);
    toMenu(*board);
    return timed([&](Figure& f) {
        check(*board, board->runFor(static_cast<Picos>(seconds * 1e12)), "idle on the menu");
        f.boardSeconds = seconds;
    });
}

Figure song(const Setup& setup, bool skip) {
    auto board = freshBoard(setup, skip);
    toMenu(*board);
    // Item 1 is the song screen, which starts the first song (6.4 s).
    board->inputs.hold(static_cast<vuzo::Input>(5), vuzo::milliseconds(5000), vuzo::milliseconds(100));
    const Picos start = board->now();
    return timed([&](Figure& f) {
        check(*board, board->runUntil(vuzo::milliseconds(13'500)), "a song");
        f.boardSeconds = vuzo::toSeconds(board->now() - start);
    });
}

Figure splashDelay(const Setup& setup, bool skip) {
    auto board = freshBoard(setup, skip);
    check(*board, board->runFor(vuzo::milliseconds(1400)), "start-up");
    const Picos start = board->now();
    return timed([&](Figure& f) {
        if (!board->call("sw_delay_s", {2}, vuzo::seconds(5))) throw std::runtime_error("sw_delay_s did not return");
        f.boardSeconds = vuzo::toSeconds(board->now() - start);
    });
}

// Only the calls are timed; `settle` of board time after each lets what the
// call started (a song) finish first.
Figure drawing(const Setup& setup, bool skip, const char* function, std::uint32_t argument, unsigned calls,
               Picos settle = 0) {
    auto board = freshBoard(setup, skip);
    toMenu(*board);
    Figure f;
    for (unsigned i = 0; i < calls; ++i) {
        const auto start = Clock::now();
        if (!board->call(function, {argument}, vuzo::seconds(5)))
            throw std::runtime_error(std::string(function) + " did not return");
        f.wallSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        if (settle != 0) check(*board, board->runFor(settle), function);
    }
    f.calls = calls;
    return f;
}

// The window's sound for one song: the codec's frames as they come in the
// window's 5 ms slices, through the feed (conversion to 48 kHz included),
// to a device that takes all it is given. Host seconds per board second.
double soundShare(const Setup& setup) {
    const vuzo::MediaEntry* entry = setup.media.find("BlackAndYellow");
    if (entry == nullptr) throw std::runtime_error("the pack has no BlackAndYellow");
    std::vector<vuzo::StereoFrame> frames(entry->bytes.size() / 4);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::uint8_t* b = &entry->bytes[i * 4];
        frames[i] = {static_cast<std::int16_t>(b[0] | b[1] << 8), static_cast<std::int16_t>(b[2] | b[3] << 8)};
    }
    constexpr double kRate = 15'625;
    const Picos slice = vuzo::milliseconds(5);
    const Picos end = static_cast<Picos>(static_cast<double>(frames.size()) / kRate * 1e12) + slice;
    vuzo::SoundFeed feed(vuzo::SoundFeedSettings{}, 0);
    std::vector<vuzo::AudioBlock> output{{0, kRate, {}}};
    const auto start = Clock::now();
    for (Picos now = slice; now <= end; now += slice) {
        const auto due = std::min(frames.size(), static_cast<std::size_t>(vuzo::toSeconds(now) * kRate));
        output[0].frames.insert(output[0].frames.end(), frames.begin() + static_cast<long>(output[0].frames.size()),
                                frames.begin() + static_cast<long>(due));
        feed.advance(output, now, 4'800);
    }
    return std::chrono::duration<double>(Clock::now() - start).count() / vuzo::toSeconds(end);
}

void row(const char* what, const Figure& skipped, const Figure& full) {
    if (skipped.calls != 0) {
        std::printf("%-34s %12.3f ms %12.3f ms   (host time a call)\n", what, 1e3 * skipped.wallSeconds / skipped.calls,
                    1e3 * full.wallSeconds / full.calls);
    } else {
        std::printf("%-34s %12.1f x  %12.1f x    (board s / wall s; %.1f s of board time)\n", what,
                    skipped.boardSeconds / skipped.wallSeconds, full.boardSeconds / full.wallSeconds,
                    skipped.boardSeconds);
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"The emulator's speed on the player, busy waits skipped and not"};
    std::string firmware = "build/firmware/vuzo.elf";
    std::string media = "build/media/manifest.txt";
    std::string tourPath = "demo/tour.txt";
    double idleSeconds = 60.0;
    app.add_option("-f,--firmware", firmware, "The firmware's ELF file")->capture_default_str();
    app.add_option("--media", media, "The media pack's manifest")->capture_default_str();
    app.add_option("--tour", tourPath, "The demo tour's script")->capture_default_str();
    app.add_option("--idle-seconds", idleSeconds, "Board time idle on the main menu")->capture_default_str();
    CLI11_PARSE(app, argc, argv);

    try {
        const Setup setup{vuzo::FirmwareImage::load(firmware), vuzo::MediaPack::load(media), tourPath};
        std::printf("%-34s %15s %15s\n", "", "skipping", "every insn");
        const auto both = [&](const char* what, const std::function<Figure(bool)>& measure) {
            const Figure skipped = measure(true);
            const Figure full = measure(false);
            row(what, skipped, full);
        };
        both("demo tour", [&](bool s) { return tour(setup, s); });
        both("idle on the main menu", [&](bool s) { return idleMenu(setup, s, idleSeconds); });
        both("a song to its end", [&](bool s) { return song(setup, s); });
        both("the splash's 2 s delay", [&](bool s) { return splashDelay(setup, s); });
        both("drawing the main menu", [&](bool s) { return drawing(setup, s, "mostrarMenu", 0, 20); });
        both("drawing the song screen", [&](bool s) { return drawing(setup, s, "mostrarCancion", 0, 5, vuzo::seconds(7)); });
        both("drawing a photo", [&](bool s) { return drawing(setup, s, "viewPhotosList", 5, 20); });
        std::printf("%-34s %12.1f %% of a core while a song plays\n", "the window's sound", 100 * soundShare(setup));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vuzo-bench: %s\n", e.what());
        return 2;
    }
}
