// Boots the firmware and runs the board in its idle main loop, nothing
// skipped, and says how much faster than the real board the emulator runs.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>

#include "board/s3cev40.h"

int main(int argc, char** argv) {
    CLI::App app{"Emulation speed in the firmware's idle main loop"};
    std::string firmware = "build/firmware/vuzo.elf";
    std::string media;
    double seconds = 20.0;
    app.add_option("-f,--firmware", firmware, "The firmware's ELF file")->capture_default_str();
    app.add_option("-t,--seconds", seconds, "Board time to run")->capture_default_str();
    app.add_option("--media", media, "A media pack's manifest to load first");
    CLI11_PARSE(app, argc, argv);

    try {
        vuzo::Board board;
        std::optional<vuzo::MediaPack> pack;
        // Without --media the pack stays empty, and load below is handed that empty optional.
        if (!media.empty()) pack = vuzo::MediaPack::load(media);
        board.load(vuzo::FirmwareImage::load(firmware), std::move(pack));
        // The clock starts once the firmware and media are loaded, so reading the files from disk
        // doesn't count against the emulator's speed.
        const auto start = std::chrono::steady_clock::now();
        // Picos count 1e-12 s, so the default 20 s becomes 2e13; the cast drops any fraction of a
        // picosecond.
        const vuzo::StopReason reason = board.runFor(static_cast<vuzo::Picos>(seconds * 1e12));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Taken from the board's own clock instead of --seconds, so the ratio rests on the time
        // really run. Only a Fault ends the program here; any other stop reason still prints its
        // figures.
        const double boardSeconds = vuzo::toSeconds(board.now());
        if (reason == vuzo::StopReason::Fault) {
            std::fprintf(stderr, "%s", board.reportText().c_str());
            return 1;
        }
        std::printf("board time   %.3f s\n", boardSeconds);
        std::printf("wall time    %.3f s\n", wall);
        // 20 board seconds in 4 wall seconds print as 5.00.
        std::printf("ratio        %.2f (board seconds per wall second)\n", boardSeconds / wall);
        std::printf("instructions %llu (%.1f million a wall second)\n",
                    static_cast<unsigned long long>(board.cpu.instructionsExecuted()),
                    static_cast<double>(board.cpu.instructionsExecuted()) / wall / 1e6);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vuzo-bench: %s\n", e.what());
        return 2;
    }
}
