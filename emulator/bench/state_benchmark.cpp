// What a saved board costs: its size in memory and as a file, and the host
// time to save and to load it, in memory and through a file, at a few
// moments of the demo tour (the median of many rounds each). And what
// running backwards costs a debugger: the history kept while the tour runs
// as under gdb (its memory, and the forward run's extra time), a reverse
// step, and a reverse continue to the last keypad handler and over the
// whole history.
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
#include "debug/execution_history.h"
#include "frontend/script.h"

namespace {

using Clock = std::chrono::steady_clock;

// Times each round on its own and returns the middle one after sorting, so a single round slowed
// by the host doesn't move the result. 21 rounds give index 10, with ten times on either side; an
// even count gives the upper of the two middle ones (4 rounds, index 2). At least one round is
// required, since an empty vector has no element to return; the check on --rounds sees to that.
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
        // Every measurement starts from a newly loaded board, so nothing one of them did carries
        // over into the next. The files are read once, above, and shared by all these boards.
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
            // The script's inputs are queued before the board runs at all, since the single
            // runUntil below leaves no chance to add them on the way.
            for (const vuzo::ScriptStep& step : tour.steps()) vuzo::queueScriptInput(*board, step);
            if (board->runUntil(m.at) != vuzo::StopReason::TimeReached) throw std::runtime_error("the tour stopped");
            // This copy is kept for the load rounds; the timed saves below throw theirs away.
            const std::vector<std::uint8_t> state = board->saveState();
            const double save = medianMs(rounds, [&] { board->saveState(); });
            std::uint64_t fileBytes = 0;
            // Each round overwrites the same file, and the last one leaves it for loadFile to
            // read, so this has to come before that measurement. The size is picked up on the way,
            // from the last round.
            const double saveFile = medianMs(rounds, [&] { fileBytes = vuzo::saveStateFile(*board, file).bytes; });
            // Loading goes into a second board, which leaves the one that was saved as it is.
            auto target = fresh();
            const double load = medianMs(rounds, [&] { target->loadState(state); });
            const double loadFile = medianMs(rounds, [&] { vuzo::loadStateFile(*target, file); });
            std::printf("%-28s %8zu K %8llu K %7.2f ms %7.2f ms %7.2f ms %7.2f ms\n", m.what, state.size() / 1024,
                        static_cast<unsigned long long>(fileBytes / 1024), save, saveFile, load, loadFile);
        }
        std::filesystem::remove(file);

        // The tour to 21.4 s (the last key at 20 s) in the gdb server's slices, without a history and with
        // one at a few intervals.
        const vuzo::Picos until = vuzo::milliseconds(21400);
        // Runs the same loop with and without a history, so that the two host times differ by what
        // the history costs. The order matters: the breakpoint is set before start(), and
        // beforeSlice() and afterSlice() enclose each run of the board. The clock starts after
        // start(), whose own cost is therefore left out.
        const auto runTour = [&](vuzo::Board& board, vuzo::ExecutionHistory* history) {
            for (const vuzo::ScriptStep& step : tour.steps()) vuzo::queueScriptInput(board, step);
            // As under an attached debugger (see ExecutionHistory::kHeldOpen).
            if (history != nullptr) board.cpu.setBreakpoints({vuzo::ExecutionHistory::kHeldOpen});
            if (history != nullptr) history->start();
            const auto start = Clock::now();
            while (board.now() < until) {
                if (history != nullptr) history->beforeSlice();
                board.runUntil(board.now() + vuzo::milliseconds(5));
                if (history != nullptr) history->afterSlice();
            }
            return std::chrono::duration<double>(Clock::now() - start).count();
        };
        auto plain = fresh();
        std::printf("\nthe tour to %.1f s in 5 ms slices: %.2f s of host time without a debugger\n",
                    vuzo::toSeconds(until), runTour(*plain, nullptr));
        std::printf("%-10s %8s %9s %10s %13s %14s\n", "interval", "states", "memory", "host time", "reverse step",
                    "to the handler");
        // at() throws if the firmware has no such symbol, which ends the program through the catch
        // below with status 2.
        const std::vector<std::uint32_t> handler{image.symbols.at("isr_keypad").address};
        for (const vuzo::Picos interval : {vuzo::milliseconds(20), vuzo::milliseconds(50), vuzo::milliseconds(100)}) {
            auto board = fresh();
            vuzo::ExecutionHistory history(*board, interval);
            const double host = runTour(*board, &history);
            // Kept because the measurements below move the board back in time, and each search has
            // to begin from this same place.
            const vuzo::RunPosition end = history.position();
            // Every round goes on from where the last goTo left the board, so 21 rounds walk 21
            // steps back instead of repeating one. The time covers both finding the earlier
            // position and going there.
            const double step = medianMs(rounds, [&] {
                if (const auto before = history.previous()) history.goTo(*before);
            });
            // Undoes the steps just taken; otherwise the search would begin a little earlier than
            // the end of the run.
            history.goTo(end);
            const auto start = Clock::now();
            const auto hit = history.lastHitBefore(handler, {});
            const double toHandler = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            // Left out of toHandler, which times the search alone. The move is still needed,
            // because the row below reads the hit's time from board->now(): a hit at 20.0 s prints
            // 1.40 s back from 21.4 s.
            if (hit) history.goTo(hit->position);
            std::printf("%7.0f ms %8zu %7.1f MB %8.2f s %10.1f ms %8.0f ms (%.2f s back)\n",
                        vuzo::toSeconds(interval) * 1e3, history.states(),
                        static_cast<double>(history.bytes()) / (1 << 20), host, step, toHandler,
                        hit ? vuzo::toSeconds(until) - vuzo::toSeconds(board->now()) : 0.0);
            // Done for one interval only, as a line between the table's rows.
            if (interval == vuzo::ExecutionHistory::kDefaultInterval) {
                history.goTo(end);
                const auto wholeStart = Clock::now();
                // A search that meets no hit can't stop early and has to cover everything back to
                // the start, which makes it the longest reverse continue.
                history.lastHitBefore({image.symbols.at("fatalerror").address}, {});
                std::printf("a reverse continue over the whole history (%.1f s of board time, no hit): %.0f ms\n",
                            vuzo::toSeconds(until),
                            std::chrono::duration<double, std::milli>(Clock::now() - wholeStart).count());
            }
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vuzo-bench-state: %s\n", e.what());
        return 2;
    }
}
