// vuzo-race: hunts races between the player's main loop and its handlers.
// Each scenario (a script) is run once as it is, keeping the panel at every
// screenshot, then again under each jitter seed (every interrupt request of
// the devices a few instructions late, see InterruptJitter, and every press
// and release moved by up to --spread): every run must
// pass the soak's checks, show every console line whole, and show the same
// panel at every screenshot as the run without jitter. A failing scenario
// and seed is kept in --keep as SCENARIO-jitter-N.txt, the scenario with a
// first line "# race jitter N" that --replay reads back, with the board a
// second before the finding as SCENARIO-jitter-N.state (every press still to
// come in it, so that vuzo-emu --load-state goes on to the finding, under
// gdb if need be). Exit status: 0
// nothing found, 1 a finding, 2 a bad input file.
#include <CLI/CLI.hpp>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "core/input_file.h"
#include "soak/soak_check.h"

namespace {

namespace fs = std::filesystem;
using vuzo::soak::RunSettings;
using vuzo::soak::ScreenPanels;

constexpr std::string_view kSeedLine = "# race jitter ";

struct Scenario {
    std::string name;
    vuzo::Script script;
    std::string text;
    std::vector<std::uint64_t> seeds;
};

// A kept regression names its seed on its first line.
std::optional<std::uint64_t> keptSeed(const std::string& text) {
    if (!text.starts_with(kSeedLine)) return std::nullopt;
    std::uint64_t seed = 0;
    const char* begin = text.data() + kSeedLine.size();
    const auto [end, error] = std::from_chars(begin, text.data() + text.size(), seed);
    if (error != std::errc{} || end == begin) return std::nullopt;
    return seed;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Hunts races in the Vuzo player: its scenarios under many jitter seeds of the interrupt requests"};
    std::string firmwarePath = "build/firmware/vuzo.elf";
    std::string mediaPath;
    std::vector<std::string> scenarioPaths;
    std::vector<std::string> replay;
    unsigned seeds = 16;
    std::uint64_t firstSeed = 1;
    std::string keep;
    double spreadMs = 1;
    app.add_option("-f,--firmware", firmwarePath, "The firmware's ELF file; the image is the .bin beside it")
        ->capture_default_str();
    app.add_option("--media", mediaPath, "Manifest of the media pack the monitor loads into RAM");
    app.add_option("--scenario", scenarioPaths, "Scenario scripts to run under every seed");
    app.add_option("--seeds", seeds, "How many jitter seeds each scenario runs under")->capture_default_str();
    app.add_option("--first-seed", firstSeed, "The first of them")->capture_default_str();
    app.add_option("--spread", spreadMs,
                   "Milliseconds by which each seed moves every press and release later, at most (0: not moved)")
        ->check(CLI::Range(0.0, 100.0))
        ->capture_default_str();
    app.add_option("--keep", keep, "Folder to keep each failing scenario and seed in");
    app.add_option("--replay", replay, "Kept regressions (files, or folders of .txt files) to run, each under its seed");
    CLI11_PARSE(app, argc, argv);

    try {
        std::vector<Scenario> scenarios;
        const auto add = [&](const fs::path& path, bool kept) {
            const std::vector<std::uint8_t> bytes = vuzo::readInputFile(path.string(), "script", 64 * vuzo::kMebibyte);
            const std::string text(bytes.begin(), bytes.end());
            Scenario s{path.stem().string(), vuzo::Script::parseText(text, path.string(), path.parent_path()), text,
                       {}};
            if (kept) {
                const std::optional<std::uint64_t> seed = keptSeed(text);
                if (!seed) throw vuzo::InputError(path.string() + ":1: a kept race names its seed: \"# race jitter N\"");
                s.seeds = {*seed};
            } else {
                for (unsigned i = 0; i < seeds; ++i) s.seeds.push_back(firstSeed + i);
            }
            scenarios.push_back(std::move(s));
        };
        for (const std::string& p : scenarioPaths) add(p, false);
        for (const std::string& item : replay) {
            if (!fs::is_directory(item)) {
                add(item, true);
                continue;
            }
            std::vector<fs::path> files;
            for (const auto& entry : fs::directory_iterator(item))
                if (entry.path().extension() == ".txt") files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            for (const fs::path& f : files) add(f, true);
        }
        if (scenarios.empty()) {
            std::fprintf(stderr, "vuzo-race: nothing to run: give --scenario or --replay\n");
            return 2;
        }

        const vuzo::FirmwareImage firmware = vuzo::FirmwareImage::load(firmwarePath);
        std::optional<vuzo::MediaPack> media;
        if (!mediaPath.empty()) media = vuzo::MediaPack::load(mediaPath);
        const vuzo::soak::ProbePanels fresh = vuzo::soak::freshBoardPanels(firmware, media);

        const auto wallStart = std::chrono::steady_clock::now();
        unsigned runs = 0, findings = 0, checks = 0;
        double boardSeconds = 0;
        for (const Scenario& s : scenarios) {
            ScreenPanels reference;
            const vuzo::soak::SoakResult plain =
                vuzo::soak::runSoakScript(s.script, firmware, media, fresh, RunSettings{.record = &reference});
            ++runs;
            boardSeconds += vuzo::toSeconds(plain.boardTime);
            if (!plain.ok()) {
                ++findings;
                std::printf("%s without jitter: %zu failed\n", s.name.c_str(), plain.failures.size());
                for (const std::string& f : plain.failures) std::printf("  %s\n", f.c_str());
                continue;
            }
            unsigned failedSeeds = 0, held = plain.checksHeld;
            for (std::uint64_t seed : s.seeds) {
                const vuzo::soak::SoakResult r = vuzo::soak::runSoakScript(
                    s.script, firmware, media, fresh, RunSettings{.jitter = seed, .spread = static_cast<vuzo::Picos>(spreadMs * 1e9), .reference = &reference});
                ++runs;
                boardSeconds += vuzo::toSeconds(r.boardTime);
                held += r.checksHeld;
                if (r.ok()) continue;
                ++failedSeeds;
                ++findings;
                std::printf("%s, jitter %llu: %zu failed\n", s.name.c_str(), static_cast<unsigned long long>(seed),
                            r.failures.size());
                for (const std::string& f : r.failures) std::printf("  %s\n", f.c_str());
                if (keep.empty() || keptSeed(s.text)) continue;
                fs::create_directories(keep);
                const fs::path file = fs::path(keep) / (s.name + "-jitter-" + std::to_string(seed) + ".txt");
                std::ofstream(file) << kSeedLine << seed << "\n# Kept by vuzo-race --spread " << spreadMs << " from " << s.name << ".txt\n"
                                    << s.text;
                std::printf("  kept as %s\n", file.string().c_str());
                // And the board a second before the first finding, every press still to come in it.
                if (r.firstFailureTime) {
                    const vuzo::Picos at = *r.firstFailureTime > vuzo::soak::kStateBeforeFailure
                                               ? *r.firstFailureTime - vuzo::soak::kStateBeforeFailure
                                               : 0;
                    const fs::path state = fs::path(keep) / (s.name + "-jitter-" + std::to_string(seed) + ".state");
                    vuzo::soak::runSoakScript(s.script, firmware, media, fresh,
                                              RunSettings{.jitter = seed,
                                                          .spread = static_cast<vuzo::Picos>(spreadMs * 1e9),
                                                          .keepAt = at,
                                                          .keepIn = state.string()});
                    std::printf("  and the board at %.3f s as %s: vuzo-emu --load-state %s goes on to the finding\n",
                                vuzo::toSeconds(at), state.string().c_str(), state.string().c_str());
                }
            }
            checks += held;
            std::printf("%s: %zu seeds, %u checks held, %u seeds with a finding\n", s.name.c_str(), s.seeds.size(),
                        held, failedSeeds);
            std::fflush(stdout);
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        std::printf("race: %zu scenarios, %u runs, %.1f s of board time in %.1f s of wall time; %u checks held; %u "
                    "findings\n",
                    scenarios.size(), runs, boardSeconds, wall, checks, findings);
        return findings == 0 ? 0 : 1;
    } catch (const vuzo::InputError& e) {
        std::fprintf(stderr, "vuzo-race: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vuzo-race: %s\n", e.what());
        return 1;
    }
}
