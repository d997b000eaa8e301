// vuzo-soak: soaks the player with random event scripts and checks what must
// always hold (see soak_check.h). Each seed's script is generated, run on a
// new board and judged; a failing one is written to --keep as seed-N.txt, a
// script that vuzo-emu --script and the tests replay, cut after its first
// failed probe picture (runs are repeatable: it fails there again, without
// the rest of a long soak), with seed-N.state, the board a second before the
// failure, from which vuzo-emu --load-state goes on with the script. Several
// seeds run as one process each, --jobs at a time (see soak_parallel.h).
// --replay runs kept scripts instead of generating any. Exit status: 0 every
// check held, 1 a check failed (or a fresh board failed the probe), 2 a bad
// input file or a bad option.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>

#include "core/output_file.h"
#include "frontend/command_line.h"
#include "soak/soak_check.h"
#include "soak/soak_parallel.h"
#include "soak/soak_script.h"

namespace {

using vuzo::soak::SoakTotals;

// Prints one run's verdict with its failures indented below it, then adds the run to the totals
// that main sums up at the end. It is used alike for a replayed script and a generated seed, and
// only the label and the source of the event count differ.
void report(const char* what, const vuzo::soak::SoakResult& r, unsigned events, double wall, SoakTotals& totals) {
    std::printf("%s: %u events, %.1f s of board time in %.1f s of wall time: %u checks held (%u probe pictures, "
                "%u numbered log lines), %zu failed; peak memory %.1f MiB\n",
                what, events, vuzo::toSeconds(r.boardTime), wall, r.checksHeld, r.probeShots, r.logLines,
                r.failures.size(), static_cast<double>(vuzo::soak::peakMemoryKiB()) / 1024);
    for (const std::string& failure : r.failures) std::printf("  %s\n", failure.c_str());
    // A worker's standard output is a pipe and so is buffered in blocks. Flushing after each run
    // gets its verdict out even if a later step brings the process down.
    std::fflush(stdout);
    ++totals.runs;
    // The bool counts as 0 or 1, so a run with several failures still adds just one failed run,
    // while checksFailed takes them all.
    totals.failedRuns += !r.ok();
    totals.events += events;
    totals.checksHeld += r.checksHeld;
    totals.checksFailed += static_cast<unsigned>(r.failures.size());
    totals.probeShots += r.probeShots;
    totals.logLines += r.logLines;
    totals.boardSeconds += vuzo::toSeconds(r.boardTime);
    totals.wallSeconds += wall;
    // Assigned, not added: the peak belongs to the whole process and never falls, so the latest
    // reading already covers the earlier runs. For the same reason the figure printed for a second
    // replayed file can stem from the first.
    totals.peakKiB = vuzo::soak::peakMemoryKiB();
}

// The steady clock does not jump when the system time is set, so a long soak's duration stays
// true.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The failing seed's script, generated again (the same seed gives the same
// script) up to its first failed probe picture.
void keepScript(const vuzo::soak::SoakPlan& plan, const vuzo::soak::SoakResult& failed, const std::string& header,
                const std::filesystem::path& file) {
    // The end falls half a second after the failed picture, the margin generateSoakScript also
    // leaves after its last probe. A picture due at 100 s gives an end at 100.5 s, so the picture
    // is still taken on replay.
    const std::string text = vuzo::soak::cutPlanScript(plan, failed.firstFailedProbeLine,
                                                       failed.firstFailedProbeTime + vuzo::milliseconds(500));
    // The header is put on after the cut. Added before, its line would count among the lines to
    // keep and shift the cut by one.
    vuzo::writeOutputFile(file.string(), header + text, "the failing script");
}

// Turns the --replay arguments into one sorted list. A file named directly is taken whatever its
// extension; a folder gives only the .txt files directly in it, so the .state files that --keep
// writes beside them are passed over.
std::vector<std::filesystem::path> replayFiles(const std::vector<std::string>& items) {
    std::vector<std::filesystem::path> files;
    for (const std::string& item : items) {
        // A path that does not exist is no directory either, so it goes on the list as a file and
        // is left for Script::parse to deal with.
        if (!std::filesystem::is_directory(item)) {
            files.emplace_back(item);
            continue;
        }
        for (const auto& entry : std::filesystem::directory_iterator(item))
            if (entry.path().extension() == ".txt") files.push_back(entry.path());
    }
    // A directory iterator promises no order, so sorting is what makes the order of runs
    // repeatable. It also reorders files named on the command line.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

// After the options, the program takes one of four paths: print a script, hand several seeds to
// child processes, replay files one after another, or run a single seed. A child comes through
// here too and always ends on one of the last two paths or on an error, because --worker-seed
// leaves it one seed.
int main(int argc, char** argv) {
    CLI::App app{"Soaks the Vuzo player with random event scripts and checks that it keeps answering"};
    std::string firmwarePath = "build/firmware/vuzo.elf";
    std::string mediaPath;
    std::vector<std::string> seedItems{"1"};
    // Its presence matters as well as its value: it picks the seed and also switches the closing
    // summary to the line that the parent process reads back.
    std::optional<std::uint64_t> workerSeed;
    // hardware_concurrency may return 0 when the number of cores is unknown, and with no jobs
    // allowed nothing would ever be started.
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    double boardSeconds = 60;
    double probeEvery = 90;
    unsigned minEvents = 0;
    std::string keep;
    std::vector<std::string> replay;
    bool print = false;
    // Optional, so that a jitter seed of 0 differs from no jitter at all.
    std::optional<std::uint64_t> jitter;
    app.add_option("-f,--firmware", firmwarePath, "The firmware's ELF file; the image is the .bin beside it")
        ->capture_default_str();
    app.add_option("--media", mediaPath, "Manifest of the media pack the monitor loads into RAM");
    app.add_option("--seed", seedItems,
                   "Seeds of the scripts to generate and run, one run each: numbers and ranges (1-64, or 1,5,9-12)")
        ->capture_default_str();
    app.add_option("-j,--jobs", jobs, "Runs at a time when there are several seeds, one process each (default: the cores)")
        ->check(CLI::Range(1u, 4096u));
    // An empty group name keeps the option out of the help text.
    app.add_option("--worker-seed", workerSeed, "The one seed to run, as a run started by --jobs (prints its totals)")
        ->group("");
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
    app.footer(vuzo::kExitCodesHelp);
    if (const std::optional<int> code = vuzo::parseCommandLine(app, argc, argv, "vuzo-soak")) return *code;

    std::vector<std::uint64_t> seeds;
    try {
        // The worker's seed must win over --seed, since a child gets the parent's whole command
        // line, list of seeds included. Were the list used, each child would start children of its
        // own.
        seeds = workerSeed ? std::vector<std::uint64_t>{*workerSeed} : vuzo::soak::parseSeedList(seedItems);
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "vuzo-soak: --seed: %s\n", e.what());
        return vuzo::kExitUsage;
    }
    // The one place where options become a plan, with seconds turned into picoseconds: 60 s
    // becomes 60e12. The run and keepScript both build their plan here, and they must agree for
    // the script to come out the same again.
    const auto plan = [&](std::uint64_t seed) {
        return vuzo::soak::SoakPlan{seed, static_cast<vuzo::Picos>(boardSeconds * 1e12),
                                    static_cast<vuzo::Picos>(probeEvery * 1e12), minEvents};
    };
    // Done before the firmware is loaded, so a script can be printed without any ELF file at hand.
    if (print) {
        vuzo::soak::SoakGenerator generator(plan(seeds.front()));
        while (!generator.done()) std::fputs(generator.next().c_str(), stdout);
        return vuzo::finishStandardOutput("vuzo-soak");
    }
    try {
        const vuzo::FirmwareImage firmware = vuzo::FirmwareImage::load(firmwarePath);
        std::optional<vuzo::MediaPack> media;
        if (!mediaPath.empty()) media = vuzo::MediaPack::load(mediaPath);
        // Replaying takes precedence: with --replay given, the seeds are ignored and the files run
        // one by one in this process.
        if (replay.empty() && seeds.size() > 1) {
            // The inputs are checked here, once, before any run is started.
            const int status = vuzo::soak::runSeedsInParallel(argc, argv, seeds, jobs);
            // The larger status wins, so a good finish of the output cannot hide a failed run, nor
            // a passing soak hide trouble with the output.
            return std::max(status, vuzo::finishStandardOutput("vuzo-soak"));
        }
        // Made once and shared by every run below, including the second run that saves the state.
        const vuzo::soak::ProbePanels fresh = vuzo::soak::freshBoardPanels(firmware, media);
        const vuzo::soak::RunSettings settings{.jitter = jitter};
        SoakTotals totals;
        // Started after the fresh board's probe, so the summary's wall time leaves that out.
        const auto started = std::chrono::steady_clock::now();
        if (!replay.empty()) {
            for (const auto& file : replayFiles(replay)) {
                const auto wallStart = std::chrono::steady_clock::now();
                const vuzo::Script script = vuzo::Script::parse(file.string());
                // A kept script's events: what it does to the board, its checks aside.
                const auto events = std::count_if(script.steps().begin(), script.steps().end(), [](const auto& step) {
                    // The generator's own count leaves out the presses of its probes, whereas here
                    // they are steps like others. The same script can therefore show different
                    // event counts when generated and when replayed.
                    return !std::holds_alternative<vuzo::ScriptStep::Screenshot>(step.action) &&
                           !std::holds_alternative<vuzo::ScriptStep::ExpectConsole>(step.action) &&
                           !std::holds_alternative<vuzo::ScriptStep::End>(step.action);
                });
                const auto r = vuzo::soak::runSoakScript(script, firmware, media, fresh, settings);
                report(file.string().c_str(), r, static_cast<unsigned>(events), secondsSince(wallStart), totals);
            }
        } else {
            // Exactly one seed is left here: longer lists went to the child processes, and
            // parseSeedList refuses an empty one.
            const std::uint64_t seed = seeds.front();
            const auto wallStart = std::chrono::steady_clock::now();
            const vuzo::soak::SoakResult r = vuzo::soak::runSoakPlan(plan(seed), firmware, media, fresh, settings);
            const std::string name = "seed " + std::to_string(seed);
            report(name.c_str(), r, r.events, secondsSince(wallStart), totals);
            if (!r.ok() && !keep.empty()) {
                std::filesystem::create_directories(keep);
                const auto file = std::filesystem::path(keep) / ("seed-" + std::to_string(seed) + ".txt");
                const std::string jitterOption =
                    jitter ? " --jitter " + std::to_string(*jitter) : std::string();
                char header[240];
                // With the longest seeds and numbers the line comes to about 170 characters, so
                // the buffer holds it together with its newline. The leading # makes it a comment
                // in the script.
                std::snprintf(header, sizeof header,
                              "# Kept by vuzo-soak --seed %llu%s --board-seconds %g --probe-every %g --events %u: it "
                              "failed.\n",
                              static_cast<unsigned long long>(seed), jitterOption.c_str(), boardSeconds, probeEvery,
                              minEvents);
                // Must come before the state is saved, because that run parses this very file.
                keepScript(plan(seed), r, header, file);
                std::printf("  kept as %s\n", file.string().c_str());
                // And the board a moment before the failure, for a debugger to reach it in a second.
                if (r.firstFailureTime) {
                    const vuzo::Picos failedAt = *r.firstFailureTime;
                    // Held at 0 for a failure close to power-on. With a margin of one second, a
                    // failure at 42.5 s gives 41.5 s, and one at 0.4 s gives 0.
                    const vuzo::Picos before =
                        failedAt > vuzo::soak::kStateBeforeFailure ? failedAt - vuzo::soak::kStateBeforeFailure : 0;
                    const auto state = std::filesystem::path(keep) / ("seed-" + std::to_string(seed) + ".state");
                    // Runs the kept script once more only to save the board on the way; the result
                    // is dropped and stays out of the totals. The jitter must be the same, or the
                    // board would take another course and might not reach the failure.
                    vuzo::soak::runSoakScript(vuzo::Script::parse(file.string()), firmware, media, fresh,
                                              vuzo::soak::RunSettings{.jitter = jitter, .keepAt = before,
                                                                      .keepIn = state.string()});
                    const std::string pack = mediaPath.empty() ? "--no-media" : "--media " + mediaPath;
                    const std::string seedOption = jitter ? " --jitter " + std::to_string(*jitter) : std::string();
                    std::printf("  and the board at %.3f s as %s: vuzo-emu -f %s %s%s --load-state %s --script %s "
                                "reaches the failure at once\n",
                                vuzo::toSeconds(before), state.string().c_str(), firmwarePath.c_str(), pack.c_str(),
                                seedOption.c_str(), state.string().c_str(), file.string().c_str());
                }
            }
        }
        // A worker prints this in place of the summary, because its parent adds up the lines and
        // prints one summary for all seeds.
        if (workerSeed) {
            std::printf("%s\n", totals.workerLine().c_str());
        } else {
            std::printf("soak: %u runs, %u events, %.1f s of board time (%.1f min) in %.1f s of wall time; %u checks "
                        "held (of %u probe pictures, %u numbered log lines, and each run's fault and fatal-error "
                        "checks), %u failed; %u of %u runs failed; peak memory %.1f MiB\n",
                        totals.runs, totals.events, totals.boardSeconds, totals.boardSeconds / 60,
                        secondsSince(started), totals.checksHeld, totals.probeShots, totals.logLines,
                        totals.checksFailed, totals.failedRuns, totals.runs,
                        static_cast<double>(vuzo::soak::peakMemoryKiB()) / 1024);
        }
        const int status = totals.failedRuns == 0 ? vuzo::kExitOk : vuzo::kExitFailed;
        return std::max(status, vuzo::finishStandardOutput("vuzo-soak"));
    } catch (const vuzo::InputError& e) {
        // Standing before the general handler keeps a bad input at the usage status, whatever
        // InputError derives from.
        std::fprintf(stderr, "vuzo-soak: %s\n", e.what());
        return vuzo::kExitUsage;
    } catch (const std::exception& e) {
        // A fresh board that cannot even take the probe: nothing can be judged.
        std::fprintf(stderr, "vuzo-soak: %s\n", e.what());
        return vuzo::kExitFailed;
    }
}
