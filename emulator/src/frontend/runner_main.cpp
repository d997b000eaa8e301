// vuzo-emu: runs the firmware on the emulated board, without a window or,
// with --window, in one (in real time, with sound, until the window is
// closed unless --seconds is given). The console goes to standard output as
// the board sends it, byte for byte; everything the runner says itself goes
// to standard error. The run ends after the emulated time asked for (or at a
// script's end), on Ctrl-C, or at the first fault; the panel can be saved as
// a picture then, and what the codec put out as a WAV file. Exit codes: see
// command_line.h.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <optional>
#include <utility>

#include "board/s3cev40.h"
#include "board/state_file.h"
#include "debug/gdb_server.h"
#include "frontend/build_paths.h"
#include "frontend/command_line.h"
#include "frontend/command_monitor.h"
#include "frontend/live_session.h"
#include "frontend/monitor_channel.h"
#include "frontend/session_recorder.h"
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
// Why the console could not be written to standard output (0: it could).
int consoleWriteError = 0;
// Console bytes and sound frames a headless run keeps.
constexpr std::size_t kHeadlessKept = 4096;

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
    if (version) return std::max(printVersion(options), vuzo::finishStandardOutput("vuzo-emu"));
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
        if (!options.saveState.empty()) vuzo::checkOutputFile("--save-state", options.saveState);
        std::optional<vuzo::MonitorEndpoint> monitorAt;
        if (!options.monitor.empty()) {
            try {
                monitorAt = vuzo::MonitorEndpoint::parse(options.monitor);
            } catch (const std::invalid_argument& e) {
                throw vuzo::UsageError(std::string("--monitor ") + options.monitor + ": " + e.what());
            }
        }
        if (!options.record.empty()) {
            if (!window && !monitorAt) throw vuzo::UsageError("--record needs a session to record: --window or --monitor");
            vuzo::checkOutputFile("--record", options.record);
        }
        // The monitor's answers on standard output stay lines of their own: the console moves to standard error.
        FILE* const consoleOut = monitorAt && monitorAt->kind == vuzo::MonitorEndpoint::Kind::Stdio ? stderr : stdout;
        applyDefaults(options);

        // Checked whole before the board starts, so a bad line costs no run.
        std::optional<vuzo::Script> script;
        if (!options.script.empty()) script = vuzo::Script::parse(options.script);

        vuzo::Board board(vuzo::BoardOptions{
            .strict = !options.lenient, .skipBusyWaits = !options.noSkip, .lazyDevices = !options.noSkip,
            .jitterSeed = options.jitter});
        // Without a window nothing looks back at the console or the sound:
        // they go out as they come (a script's checks watch for their texts).
        if (!window) {
            board.console.setKept(kHeadlessKept);
            board.codec.setOutputKept(kHeadlessKept);
        }
        // A console nobody can read ends the run: a full disk, a closed pipe.
        board.console.setListener([&board, consoleOut](std::uint8_t byte) {
            if (consoleWriteError != 0) return;
            errno = 0;
            if (std::fputc(byte, consoleOut) == EOF || std::fflush(consoleOut) != 0) {
                consoleWriteError = errno != 0 ? errno : EIO;
                board.cpu.requestExternalStop();
            }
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
        if (!options.recordInput.empty()) {
            vuzo::WavRead input = vuzo::readWav(options.recordInput);
            if (input.rateHz != 15'625)
                note("%s: %u Hz; the ADC takes it frame by frame at whatever rate the IIS runs",
                     options.recordInput.c_str(), input.rateHz);
            board.codec.setAdcInput(std::move(input.frames));
        }
        if (!options.loadState.empty()) {
            const vuzo::StateFileInfo loaded = vuzo::loadStateFile(board, options.loadState);
            note("loaded %s: the board at %.3f s, %llu instructions in (saved by vuzo-emu %s)",
                 options.loadState.c_str(), vuzo::toSeconds(loaded.boardTime),
                 static_cast<unsigned long long>(loaded.instructions), loaded.emulatorVersion.c_str());
            if (script) script = script->from(loaded.scriptFrom);
        }
        // The WAV's timeline starts here: at power-on, or at the loaded board's time.
        const vuzo::Picos runStart = board.now();
        if (!options.input.empty()) board.console.type(options.input);
        const auto tell = [](const std::string& text) { note("%s", text.c_str()); };
        vuzo::BenchInstruments instruments(board, options.instruments, tell);
        // Written as the codec puts it out, so a long run keeps none of it.
        std::optional<vuzo::WavStream> wav;
        if (!options.wav.empty()) {
            wav.emplace(options.wav, options.wavSentOnly ? std::nullopt : std::optional<vuzo::Picos>(runStart));
            board.codec.setOutputListener(
                [&wav](const vuzo::AudioBlock& block, bool starts) { wav->add(block, starts); });
        }

        // Under a debugger or the monitor the run lasts until it ends, unless
        // -t was given. With a debugger, the monitor or a terminal it keeps to
        // the wall clock, as a person at the other end expects, so an idle
        // session costs no host CPU.
        if ((options.gdbPort != 0 || monitorAt) && !secondsGiven) options.seconds = 0;
        const bool someoneAttached = options.gdbPort != 0 || monitorAt || !options.instruments.serial.empty();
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
        std::optional<vuzo::SessionRecorder> recorder;
        if (!options.record.empty()) recorder.emplace(options.record, board.now(), options.loadState);
        vuzo::LiveSession session(board, recorder ? &*recorder : nullptr, options.loadState);
        std::optional<vuzo::MonitorChannel> monitorChannel;
        std::optional<vuzo::CommandMonitor> monitor;
        if (monitorAt) {
            try {
                monitorChannel.emplace(*monitorAt, tell);
            } catch (const std::runtime_error& e) {
                throw vuzo::UsageError("--monitor " + options.monitor + ": " + e.what());
            }
            monitor.emplace(board, session, *monitorChannel);
            options.commandMonitor = &*monitor;
            note("monitor on %s: one command a line, each answered with one (help lists them)",
                 monitorChannel->where().c_str());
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
            windowOptions.session = &session;
            windowOptions.monitor = options.commandMonitor;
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
        const bool quit = monitor && monitor->quitRequested();
        if (recorder) {
            recorder->finish(board.now());
            note("recorded the session in %s (%u lines)", recorder->path().c_str(), recorder->lines());
        }
        activeBoard = nullptr;

        note("stopped at %.3f s of board time (%s)", vuzo::toSeconds(board.now()),
             consoleWriteError != 0                         ? "the console could not be written"
             : closed                                       ? "window closed"
             : endedByGdb == vuzo::GdbServer::End::Killed   ? "killed by gdb"
             : endedByGdb == vuzo::GdbServer::End::RunEnded ? "time reached"
             : quit                                         ? "quit from the monitor"
             : reason == vuzo::StopReason::ExternalStop     ? "interrupted"
             : reason == vuzo::StopReason::Fault            ? "fault"
                                                            : "time reached");
        int status = vuzo::kExitOk;
        instruments.finish();
        if (!options.saveState.empty()) {
            const vuzo::StateFileInfo saved = vuzo::saveStateFile(board, options.saveState);
            note("saved the board at %.3f s as %s (%llu bytes)", vuzo::toSeconds(saved.boardTime),
                 options.saveState.c_str(), static_cast<unsigned long long>(saved.bytes));
        }
        if (!options.screenshot.empty()) {
            board.panel.savePng(options.screenshot);
            if (!board.panel.lit())
                note("%s: the panel is dark: %s", options.screenshot.c_str(), board.panel.darkReason().c_str());
        }
        if (wav) {
            board.codec.output();  // the frames the interface has not handed over yet
            board.codec.setOutputListener({});
            const vuzo::WavWritten written = wav->finish(board.now());
            std::string line = options.wav + ": " + std::to_string(written.frames) + " frames at " +
                               std::to_string(written.rateHz) + " Hz";
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, " (%.3f s)", static_cast<double>(written.frames) / written.rateHz);
            line += seconds;
            if (written.blocks == 0) line += "; the codec put out nothing";
            if (written.silenceFrames > 0)
                line += ", " + std::to_string(written.silenceFrames) + " of them silence where nothing was sent";
            if (written.otherRateBlocks > 0)
                line += "; " + std::to_string(written.otherRateBlocks) + " stretches at another rate written unconverted";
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
        if (consoleWriteError != 0) {
            note("cannot write the console to standard output: %s", std::strerror(consoleWriteError));
            status = vuzo::kExitFailed;
        }
        if (interrupted) return vuzo::kExitInterrupted;
        return std::max(status, vuzo::finishStandardOutput("vuzo-emu"));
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
