// What a saved board costs: its size in memory and as a file, and the host
// time to save and to load it, in memory and through a file, at a few
// moments of the demo tour (the median of many rounds each).
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "board/s3cev40.h"
#include "board/state_file.h"
#include "frontend/script.h"

namespace {

using Clock = std::chrono::steady_clock;

double medianMs(unsigned rounds, const std::function<void()>& body) {
    std::vector<double> ms;
    for (unsigned i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        body();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"The size of a saved board and the time to save and load it"};
    std::string firmware = "build/firmware/vuzo.elf";
    std::string media = "build/media/manifest.txt";
    std::string tourPath = "demo/tour.txt";
    unsigned rounds = 21;
    app.add_option("-f,--firmware", firmware, "The firmware's ELF file")->capture_default_str();
    app.add_option("--media", media, "The media pack's manifest")->capture_default_str();
    app.add_option("--tour", tourPath, "The demo tour's script")->capture_default_str();
    app.add_option("--rounds", rounds, "Rounds of each measurement")->check(CLI::PositiveNumber)->capture_default_str();
    CLI11_PARSE(app, argc, argv);

    try {
        const vuzo::FirmwareImage image = vuzo::FirmwareImage::load(firmware);
        const vuzo::MediaPack pack = vuzo::MediaPack::load(media);
        const vuzo::Script tour = vuzo::Script::parse(tourPath);
        const std::string file = (std::filesystem::temp_directory_path() / "vuzo-bench.state").string();
        const auto fresh = [&] {
            auto board = std::make_unique<vuzo::Board>();
            board->load(image, pack);
            return board;
        };

        std::printf("%-28s %10s %10s %10s %10s %10s %10s\n", "board at", "in memory", "file", "save", "save file",
                    "load", "load file");
        struct Moment {
            const char* what;
            vuzo::Picos at;
        };
        const Moment moments[] = {{"the main menu (4.5 s)", vuzo::milliseconds(4500)},
                                  {"a song playing (13 s)", vuzo::seconds(13)},
                                  {"the tour's end", tour.endTime()}};
        for (const Moment& m : moments) {
            auto board = fresh();
            for (const vuzo::ScriptStep& step : tour.steps()) vuzo::queueScriptInput(*board, step);
            if (board->runUntil(m.at) != vuzo::StopReason::TimeReached) throw std::runtime_error("the tour stopped");
            const std::vector<std::uint8_t> state = board->saveState();
            const double save = medianMs(rounds, [&] { board->saveState(); });
            std::uint64_t fileBytes = 0;
            const double saveFile = medianMs(rounds, [&] { fileBytes = vuzo::saveStateFile(*board, file).bytes; });
            auto target = fresh();
            const double load = medianMs(rounds, [&] { target->loadState(state); });
            const double loadFile = medianMs(rounds, [&] { vuzo::loadStateFile(*target, file); });
            std::printf("%-28s %8zu K %8llu K %7.2f ms %7.2f ms %7.2f ms %7.2f ms\n", m.what, state.size() / 1024,
                        static_cast<unsigned long long>(fileBytes / 1024), save, saveFile, load, loadFile);
        }
        std::filesystem::remove(file);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vuzo-bench-state: %s\n", e.what());
        return 2;
    }
}
