// vuzo-soak: soaks the player with random event scripts and checks what must
// always hold (see soak_check.h). Each seed's script is generated, run on a
// new board and judged; a failing one is written to --keep as seed-N.txt, a
// script that vuzo-emu --script and the tests replay, cut after its first
// failed probe picture (runs are repeatable: it fails there again, without
// the rest of a long soak). --replay runs kept
// scripts instead of generating any. Exit status: 0 every check held, 1 a
// check failed (or a fresh board failed the probe), 2 a bad input file.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include "soak/soak_check.h"
#include "soak/soak_script.h"

namespace {

struct Totals {
    unsigned runs = 0, failedRuns = 0, events = 0, checksHeld = 0, checksFailed = 0, probeShots = 0, logLines = 0;
    double boardSeconds = 0, wallSeconds = 0;
};

std::optional<vuzo::soak::SoakResult> judge(const char* what, const vuzo::Script& script, unsigned events,
                                            const vuzo::FirmwareImage& firmware,
                                            const std::optional<vuzo::MediaPack>& media,
                                            const vuzo::soak::ProbePanels& fresh,
                                            std::optional<std::uint64_t> jitter, Totals& totals) {
    const auto wallStart = std::chrono::steady_clock::now();
    const vuzo::soak::SoakResult r =
        vuzo::soak::runSoakScript(script, firmware, media, fresh, vuzo::soak::RunSettings{.jitter = jitter});
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    std::printf("%s: %u events, %.1f s of board time in %.1f s of wall time: %u checks held (%u probe pictures, "
                "%u numbered log lines), %zu failed\n",
                what, events, vuzo::toSeconds(r.boardTime), wall, r.checksHeld, r.probeShots, r.logLines,
                r.failures.size());
    for (const std::string& failure : r.failures) std::printf("  %s\n", failure.c_str());
    std::fflush(stdout);
    ++totals.runs;
    totals.failedRuns += !r.ok();
    totals.events += events;
    totals.checksHeld += r.checksHeld;
    totals.checksFailed += static_cast<unsigned>(r.failures.size());
    totals.probeShots += r.probeShots;
    totals.logLines += r.logLines;
    totals.boardSeconds += vuzo::toSeconds(r.boardTime);
    totals.wallSeconds += wall;
    if (r.ok()) return std::nullopt;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Soaks the Vuzo player with random event scripts and checks that it keeps answering"};
    std::string firmwarePath = "build/firmware/vuzo.elf";
    std::string mediaPath;
    std::vector<std::uint64_t> seeds{1};
    double boardSeconds = 60;
    double probeEvery = 90;
    unsigned minEvents = 0;
    std::string keep;
    std::vector<std::string> replay;
    bool print = false;
    std::optional<std::uint64_t> jitter;
    app.add_option("-f,--firmware", firmwarePath, "The firmware's ELF file; the image is the .bin beside it")
        ->capture_default_str();
    app.add_option("--media", mediaPath, "Manifest of the media pack the monitor loads into RAM");
    app.add_option("--seed", seeds, "Seeds of the scripts to generate and run, one run each")->capture_default_str();
    app.add_option("--board-seconds", boardSeconds, "Board time of each generated script, at least")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    app.add_option("--events", minEvents, "Events of each generated script, at least (it grows past --board-seconds)");
    app.add_option("--probe-every", probeEvery, "Seconds of random use between two probes, at most")
        ->check(CLI::Range(1.0, 3600.0))
        ->capture_default_str();
    app.add_option("--keep", keep, "Folder to write each failing generated script to, as seed-N.txt");
    app.add_option("--replay", replay, "Kept scripts (files, or folders of .txt files) to run instead of generating");
    app.add_flag("--print", print, "Print the first seed's script and stop");
    app.add_option("--jitter", jitter,
                   "Delay every interrupt request of the devices by 0 to 15 instructions, drawn from SEED")
        ->type_name("SEED");
    CLI11_PARSE(app, argc, argv);

    const auto plan = [&](std::uint64_t seed) {
        return vuzo::soak::SoakPlan{seed, static_cast<vuzo::Picos>(boardSeconds * 1e12),
                                    static_cast<vuzo::Picos>(probeEvery * 1e12), minEvents};
    };
    if (print) {
        std::fputs(vuzo::soak::generateSoakScript(plan(seeds.front())).text.c_str(), stdout);
        return 0;
    }
    try {
        const vuzo::FirmwareImage firmware = vuzo::FirmwareImage::load(firmwarePath);
        std::optional<vuzo::MediaPack> media;
        if (!mediaPath.empty()) media = vuzo::MediaPack::load(mediaPath);
        const vuzo::soak::ProbePanels fresh = vuzo::soak::freshBoardPanels(firmware, media);
        Totals totals;
        if (!replay.empty()) {
            std::vector<std::filesystem::path> files;
            for (const std::string& item : replay) {
                if (!std::filesystem::is_directory(item)) {
                    files.emplace_back(item);
                    continue;
                }
                for (const auto& entry : std::filesystem::directory_iterator(item))
                    if (entry.path().extension() == ".txt") files.push_back(entry.path());
            }
            std::sort(files.begin(), files.end());
            for (const auto& file : files) {
                const vuzo::Script script = vuzo::Script::parse(file.string());
                // A kept script's events: what it does to the board, its checks aside.
                const auto events = std::count_if(script.steps().begin(), script.steps().end(), [](const auto& step) {
                    return !std::holds_alternative<vuzo::ScriptStep::Screenshot>(step.action) &&
                           !std::holds_alternative<vuzo::ScriptStep::ExpectConsole>(step.action) &&
                           !std::holds_alternative<vuzo::ScriptStep::End>(step.action);
                });
                judge(file.string().c_str(), script, static_cast<unsigned>(events), firmware, media, fresh, jitter, totals);
            }
        } else {
            for (std::uint64_t seed : seeds) {
                const vuzo::soak::SoakScript generated = vuzo::soak::generateSoakScript(plan(seed));
                const std::string name = "seed " + std::to_string(seed);
                const vuzo::Script script = vuzo::Script::parseText(generated.text, name);
                const auto failed = judge(name.c_str(), script, generated.events, firmware, media, fresh, jitter, totals);
                if (!failed || keep.empty()) continue;
                std::filesystem::create_directories(keep);
                const auto file = std::filesystem::path(keep) / ("seed-" + std::to_string(seed) + ".txt");
                std::ofstream(file) << "# Kept by vuzo-soak --seed " << seed
                                    << (jitter ? " --jitter " + std::to_string(*jitter) : std::string())
                                    << " --board-seconds " << boardSeconds
                                    << " --probe-every " << probeEvery << " --events " << minEvents << ": it failed.\n"
                                    << (failed->firstFailedProbeLine == 0
                                            ? generated.text
                                            : vuzo::soak::cutScript(generated.text, failed->firstFailedProbeLine,
                                                                    failed->firstFailedProbeTime +
                                                                        vuzo::milliseconds(500)));
                std::printf("  kept as %s\n", file.string().c_str());
            }
        }
        std::printf("soak: %u runs, %u events, %.1f s of board time (%.1f min) in %.1f s of wall time; %u checks held "
                    "(of %u probe pictures, %u numbered log lines, and each run's fault and fatal-error checks), %u failed; "
                    "%u of %u runs failed\n",
                    totals.runs, totals.events, totals.boardSeconds, totals.boardSeconds / 60, totals.wallSeconds,
                    totals.checksHeld, totals.probeShots, totals.logLines, totals.checksFailed, totals.failedRuns,
                    totals.runs);
        return totals.failedRuns == 0 ? 0 : 1;
    } catch (const vuzo::InputError& e) {
        std::fprintf(stderr, "vuzo-soak: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        // A fresh board that cannot even take the probe: nothing can be judged.
        std::fprintf(stderr, "vuzo-soak: %s\n", e.what());
        return 1;
    }
}
