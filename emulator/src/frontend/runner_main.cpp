// vuzo-emu: runs the firmware on the emulated board, without a window or,
// with --window, in one (in real time, with sound, until the window is
// closed unless --seconds is given). The console goes to standard output as
// the board sends it, byte for byte; everything the runner says itself goes
// to standard error. The run ends after the emulated time asked for (or at a
// script's end), on Ctrl-C, or at the first fault; the panel can be saved as
// a picture then, and what the codec put out as a WAV file. Exit codes: see
// command_line.h.
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <optional>
#include <utility>

#include "board/s3cev40.h"
#include "debug/gdb_server.h"
#include "frontend/build_paths.h"
#include "frontend/command_line.h"
#include "frontend/bench_instruments.h"
#include "frontend/run_options.h"
#include "frontend/script.h"
#include "frontend/wav_file.h"
#include "frontend/window/window_app.h"

namespace {

vuzo::Board* activeBoard = nullptr;
volatile std::sig_atomic_t interrupted = 0;
void onInterrupt(int) {
    interrupted = 1;
    if (activeBoard != nullptr) activeBoard->cpu.requestExternalStop();
    vuzo::requestWindowStop();
}

// Whether the console's last byte left its line open: a note then starts
// on a line of its own on a terminal that shows both streams.
bool consoleMidLine = false;

[[gnu::format(printf, 1, 2)]] void note(const char* format, ...) {
    if (consoleMidLine) {
        std::fputc('\n', stderr);
        consoleMidLine = false;
    }
    std::fputs("vuzo-emu: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

// The firmware and media the run loads when none are given: the build's own.
void applyDefaults(vuzo::RunOptions& options) {
    if (options.firmware.empty() && !options.empty) {
        options.firmware = vuzo::buildFirmwarePath();
        if (options.firmware.empty())
            throw vuzo::UsageError("this build has no firmware image (make firmware), and no --firmware was given");
    }
    if (options.media.empty() && !options.noMedia && !options.empty) options.media = vuzo::buildMediaPath();
}

int printVersion(const vuzo::RunOptions& options) {
    std::printf("vuzo-emu %s\n", vuzo::projectVersion());
    const std::string elf = options.firmware.empty() ? vuzo::buildFirmwarePath() : options.firmware;
    if (elf.empty()) {
        std::printf("firmware: none found (make firmware)\n");
        return vuzo::kExitOk;
    }
    const std::string date = vuzo::imageBuildDate(elf);
    std::printf("firmware: %s, built %s\n", elf.c_str(), date.empty() ? "at an unknown date" : date.c_str());
    return vuzo::kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Runs the Vuzo firmware on the emulated Embest S3CEV40 board"};
    app.footer(vuzo::kExitCodesHelp);
    vuzo::RunOptions options;
    vuzo::addRunOptions(app, options);
    bool window = false;
    bool checkWindow = false;
    bool version = false;
    vuzo::WindowOptions windowOptions;
    std::string saveDir;
    app.add_flag("--window", window,
                 "Show the board in a window, in real time, with sound, until it is closed (or --seconds have passed)");
    app.add_option("--scale", windowOptions.scale,
                   "The window's first size, in multiples of the board's drawing (at most what fits the screen)")
        ->check(CLI::Range(1, 8))
        ->capture_default_str();
    app.add_option("--save-dir", saveDir,
                   "Folder for the window's F12 (the panel as PNG) and W (the sound as WAV) (default: saves/ in "
                   "this build's folder)");
    app.add_flag("--check-window", checkWindow,
                 "Only check that a window can be shown: exit 0, or 2 with the reason");
    app.add_flag("--version", version, "The project's version and the firmware image's build date");
    if (const std::optional<int> code = vuzo::parseCommandLine(app, argc, argv, "vuzo-emu")) return *code;
    if (version) return printVersion(options);
    const bool secondsGiven = app.get_option("--seconds")->count() > 0;

    try {
        if (window || checkWindow) {
            // Before anything else, so a missing display costs no run.
            if (const std::string why = vuzo::windowUnavailableReason(); !why.empty())
                throw vuzo::UsageError("--window: " + why);
            if (checkWindow) return vuzo::kExitOk;
        }
        if (!options.screenshot.empty()) vuzo::checkOutputFile("--screenshot", options.screenshot);
        if (!options.wav.empty()) vuzo::checkOutputFile("--wav", options.wav);
        applyDefaults(options);

        // Checked whole before the board starts, so a bad line costs no run.
        std::optional<vuzo::Script> script;
        if (!options.script.empty()) script = vuzo::Script::parse(options.script);

        vuzo::Board board(vuzo::BoardOptions{
            .strict = !options.lenient, .skipBusyWaits = !options.noSkip, .lazyDevices = !options.noSkip,
            .jitterSeed = options.jitter});
        board.console.setListener([](std::uint8_t byte) {
            std::fputc(byte, stdout);
            std::fflush(stdout);
            consoleMidLine = byte != '\n';
        });
        board.diag.setListener([&board](const vuzo::Report& r) {
            note("%s", vuzo::formatReport(r, [&board](std::uint32_t pc) { return board.describe(pc); }).c_str());
        });
        if (options.empty) {
            board.loadNothing();
        } else {
            std::optional<vuzo::MediaPack> media;
            if (!options.media.empty()) media = vuzo::MediaPack::load(options.media);
            board.load(vuzo::FirmwareImage::load(options.firmware), std::move(media));
            note("firmware %s", options.firmware.c_str());
            if (!options.media.empty())
                note("media %s", options.media.c_str());
            else
                note("no media pack%s: the pictures and songs will be whatever RAM holds",
                     options.noMedia ? "" : " (this build has none: make media, or give --media MANIFEST)");
        }
        if (!options.input.empty()) board.console.type(options.input);
        const auto tell = [](const std::string& text) { note("%s", text.c_str()); };
        vuzo::BenchInstruments instruments(board, options.instruments, tell);
        if (!options.recordInput.empty()) {
            vuzo::WavRead input = vuzo::readWav(options.recordInput);
            if (input.rateHz != 15'625)
                note("%s: %u Hz; the ADC takes it frame by frame at whatever rate the IIS runs",
                     options.recordInput.c_str(), input.rateHz);
            board.codec.setAdcInput(std::move(input.frames));
        }

        // Under a debugger the run lasts until it ends, unless -t was given.
        // With a debugger or a terminal it keeps to the wall clock, as a
        // person at the other end expects, so an idle session costs no host CPU.
        if (options.gdbPort != 0 && !secondsGiven) options.seconds = 0;
        const bool someoneAttached = options.gdbPort != 0 || !options.instruments.serial.empty();
        if (someoneAttached && !options.fast) options.realtime = true;
        const vuzo::Picos runEnd =
            options.seconds > 0 ? board.now() + static_cast<vuzo::Picos>(options.seconds * 1e12) : vuzo::kNever;
        std::optional<vuzo::GdbServer> gdb;
        std::optional<vuzo::GdbServer::End> endedByGdb;  // a session that ended the run
        if (options.gdbPort != 0) {
            try {
                gdb.emplace(board, static_cast<std::uint16_t>(options.gdbPort));
            } catch (const std::runtime_error& e) {
                throw vuzo::UsageError(std::string("--gdb ") + std::to_string(options.gdbPort) + ": " + e.what());
            }
            gdb->setSessionListener([&](vuzo::GdbServer::End end) {
                using End = vuzo::GdbServer::End;
                note("gdb %s at %.3f s of board time",
                     end == End::Killed     ? "killed the board"
                     : end == End::Detached ? "detached"
                     : end == End::RunEnded ? "saw the run end"
                                            : "went away",
                     vuzo::toSeconds(board.now()));
                if (end == End::Killed || end == End::RunEnded) endedByGdb = end;
            });
            options.debugger = &*gdb;
            if (options.gdbWait || options.empty) {
                note("waiting for gdb on 127.0.0.1:%u", options.gdbPort);
                while (!gdb->clientWaiting(-1)) {
                }
            } else {
                note("gdb can attach on 127.0.0.1:%u", options.gdbPort);
            }
        }
        instruments.beforeRun();
        activeBoard = &board;
        std::signal(SIGINT, onInterrupt);
        std::optional<vuzo::ScriptResult> scripted;
        bool closed = false;
        options.onScreenshot = [](const std::string& file) { note("saved %s", file.c_str()); };
        vuzo::StopReason reason = vuzo::StopReason::TimeReached;
        if (window) {
            const vuzo::Picos end = secondsGiven ? runEnd : vuzo::kNever;
            windowOptions.saves = saveDir.empty() ? vuzo::buildSavesFolder() : saveDir;
            windowOptions.debugger = options.debugger;
            windowOptions.onScreenshot = options.onScreenshot;
            note("the window's F12 and W save in %s", windowOptions.saves.c_str());
            vuzo::WindowRun run = vuzo::runWindow(board, end, script ? &*script : nullptr, tell, windowOptions);
            scripted = std::move(run.script);
            closed = run.closed;
            reason = run.stop;
        } else if (script) {
            scripted = vuzo::runScript(board, *script, options, tell);
            reason = scripted->stop;
        } else {
            reason = vuzo::runBoardUntil(board, runEnd, options);
        }
        if (gdb && reason == vuzo::StopReason::TimeReached && !closed) gdb->runEnded();
        activeBoard = nullptr;

        note("stopped at %.3f s of board time (%s)", vuzo::toSeconds(board.now()),
             closed                                         ? "window closed"
             : endedByGdb == vuzo::GdbServer::End::Killed   ? "killed by gdb"
             : endedByGdb == vuzo::GdbServer::End::RunEnded ? "time reached"
             : reason == vuzo::StopReason::ExternalStop     ? "interrupted"
             : reason == vuzo::StopReason::Fault            ? "fault"
                                                            : "time reached");
        int status = vuzo::kExitOk;
        instruments.finish();
        if (!options.screenshot.empty()) {
            board.panel.savePng(options.screenshot);
            if (!board.panel.lit())
                note("%s: the panel is dark: %s", options.screenshot.c_str(), board.panel.darkReason().c_str());
        }
        if (!options.wav.empty()) {
            const vuzo::WavTimeline timeline{0, board.now()};
            const vuzo::WavWritten wav = vuzo::writeWav(options.wav, board.codec.output(),
                                                        options.wavSentOnly ? nullptr : &timeline);
            std::string line = options.wav + ": " + std::to_string(wav.frames) + " frames at " +
                               std::to_string(wav.rateHz) + " Hz";
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, " (%.3f s)", static_cast<double>(wav.frames) / wav.rateHz);
            line += seconds;
            if (board.codec.output().empty()) line += "; the codec put out nothing";
            if (wav.silenceFrames > 0)
                line += ", " + std::to_string(wav.silenceFrames) + " of them silence where nothing was sent";
            if (wav.otherRateBlocks > 0)
                line += "; " + std::to_string(wav.otherRateBlocks) + " stretches at another rate written unconverted";
            note("%s", line.c_str());
        }
        if (scripted) {
            std::string line = script->name() + ": " + std::to_string(scripted->checksHeld) + " checks held, " +
                               std::to_string(scripted->failures.size()) + " failed";
            if (scripted->checksNotRun > 0) line += ", " + std::to_string(scripted->checksNotRun) + " not reached";
            char end[48];
            std::snprintf(end, sizeof end, "; %s at %.3f s", scripted->completed ? "ended" : "stopped early",
                          vuzo::toSeconds(scripted->endedAt));
            note("%s%s", line.c_str(), end);
            if (!scripted->failures.empty() || scripted->checksNotRun > 0) status = vuzo::kExitFailed;
        }
        if (board.diag.hasFaults()) status = vuzo::kExitFailed;
        if (interrupted) return vuzo::kExitInterrupted;
        return status;
    } catch (const vuzo::UsageError& e) {
        note("%s", e.what());
        return vuzo::kExitUsage;
    } catch (const vuzo::InputError& e) {
        note("%s", e.what());
        return vuzo::kExitUsage;
    } catch (const std::exception& e) {
        note("%s", e.what());
        return vuzo::kExitFailed;
    }
}
