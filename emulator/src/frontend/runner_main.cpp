// vuzo-emu: runs the firmware on the emulated board, without a window or,
// with --window, in one (in real time, with sound, until the window is
// closed unless --seconds is given). The console goes to standard output as
// the board sends it; the run ends after the emulated time asked for (or at
// a script's end), on Ctrl-C, or at the first fault; the panel can be saved as a picture then, and what the codec
// put out as a WAV file. Exit status: 0 a normal end, 1 a fault or a failed
// check of the script, 2 a bad input file (firmware, media, script, WAV).
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <utility>

#include "board/s3cev40.h"
#include "debug/gdb_server.h"
#include "frontend/bench_instruments.h"
#include "frontend/run_options.h"
#include "frontend/script.h"
#include "frontend/wav_file.h"
#include "frontend/window/window_app.h"

namespace {
vuzo::Board* activeBoard = nullptr;
void onInterrupt(int) {
    if (activeBoard != nullptr) activeBoard->cpu.requestExternalStop();
    vuzo::requestWindowStop();
}
}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Runs the Vuzo firmware on the emulated Embest S3CEV40 board"};
    vuzo::RunOptions options;
    vuzo::addRunOptions(app, options);
    bool window = false;
    int scale = 2;
    app.add_flag("--window", window, "Show the board in a window, in real time, with sound");
    app.add_option("--scale", scale, "The window's first size, in multiples of the board's drawing")
        ->check(CLI::Range(1, 8))
        ->capture_default_str();
    CLI11_PARSE(app, argc, argv);
    const bool secondsGiven = app.get_option("--seconds")->count() > 0;

    try {
        // Checked whole before the board starts, so a bad line costs no run.
        std::optional<vuzo::Script> script;
        if (!options.script.empty()) script = vuzo::Script::parse(options.script);

        vuzo::Board board(vuzo::BoardOptions{!options.lenient, false, vuzo::kDefaultCyclesPerInstruction});
        board.console.setListener([](std::uint8_t byte) {
            std::fputc(byte, stdout);
            std::fflush(stdout);
        });
        board.diag.setListener([&board](const vuzo::Report& r) {
            std::fprintf(stderr, "\nvuzo-emu: %s\n",
                         vuzo::formatReport(r, [&board](std::uint32_t pc) { return board.describe(pc); }).c_str());
        });
        if (options.empty) {
            board.loadNothing();
        } else {
            std::optional<vuzo::MediaPack> media;
            if (!options.media.empty()) media = vuzo::MediaPack::load(options.media);
            board.load(vuzo::FirmwareImage::load(options.firmware), std::move(media));
        }
        if (!options.input.empty()) board.console.type(options.input);
        vuzo::BenchInstruments instruments(board, options.instruments, [](const std::string& text) {
            std::fprintf(stderr, "vuzo-emu: %s\n", text.c_str());
        });
        if (!options.recordInput.empty()) {
            vuzo::WavRead input = vuzo::readWav(options.recordInput);
            if (input.rateHz != 15'625)
                std::fprintf(stderr,
                             "vuzo-emu: %s: %u Hz; the ADC takes it frame by frame at whatever rate the IIS runs\n",
                             options.recordInput.c_str(), input.rateHz);
            board.codec.setAdcInput(std::move(input.frames));
        }

        // Under a debugger the run lasts until it ends, unless -t was given.
        if (options.gdbPort != 0 && !secondsGiven) options.seconds = 0;
        const vuzo::Picos runEnd =
            options.seconds > 0 ? board.now() + static_cast<vuzo::Picos>(options.seconds * 1e12) : vuzo::kNever;
        std::optional<vuzo::GdbServer> gdb;
        std::optional<vuzo::GdbServer::End> endedByGdb;  // a session that ended the run
        if (options.gdbPort != 0) {
            gdb.emplace(board, static_cast<std::uint16_t>(options.gdbPort));
            gdb->setSessionListener([&](vuzo::GdbServer::End end) {
                using End = vuzo::GdbServer::End;
                std::fprintf(stderr, "\nvuzo-emu: gdb %s at %.3f s of board time\n",
                             end == End::Killed     ? "killed the board"
                             : end == End::Detached ? "detached"
                             : end == End::RunEnded ? "saw the run end"
                                                    : "went away",
                             vuzo::toSeconds(board.now()));
                if (end == End::Killed || end == End::RunEnded) endedByGdb = end;
            });
            options.debugger = &*gdb;
            if (options.gdbWait || options.empty) {
                std::fprintf(stderr, "vuzo-emu: waiting for gdb on 127.0.0.1:%u\n", options.gdbPort);
                while (!gdb->clientWaiting(-1)) {
                }
            } else {
                std::fprintf(stderr, "vuzo-emu: gdb can attach on 127.0.0.1:%u\n", options.gdbPort);
            }
        }
        instruments.beforeRun();
        activeBoard = &board;
        std::signal(SIGINT, onInterrupt);
        std::optional<vuzo::ScriptResult> scripted;
        bool closed = false;
        const auto scriptLog = [](const std::string& text) { std::fprintf(stderr, "\nvuzo-emu: %s\n", text.c_str()); };
        vuzo::StopReason reason = vuzo::StopReason::TimeReached;
        if (window) {
            const vuzo::Picos end = secondsGiven ? runEnd : vuzo::kNever;
            vuzo::WindowRun run =
                vuzo::runWindow(board, end, script ? &*script : nullptr, scriptLog, scale, options.debugger);
            scripted = std::move(run.script);
            closed = run.closed;
            reason = run.stop;
        } else if (script) {
            scripted = vuzo::runScript(board, *script, options, scriptLog);
            reason = scripted->stop;
        } else {
            reason = vuzo::runBoardUntil(board, runEnd, options);
        }
        if (gdb && reason == vuzo::StopReason::TimeReached && !closed) gdb->runEnded();
        activeBoard = nullptr;

        std::fprintf(stderr, "\nvuzo-emu: stopped at %.3f s of board time (%s)\n", vuzo::toSeconds(board.now()),
                     closed                                   ? "window closed"
                     : endedByGdb == vuzo::GdbServer::End::Killed ? "killed by gdb"
                     : endedByGdb == vuzo::GdbServer::End::RunEnded ? "time reached"
                     : reason == vuzo::StopReason::ExternalStop ? "interrupted"
                     : reason == vuzo::StopReason::Fault      ? "fault"
                                                              : "time reached");
        instruments.finish();
        if (!options.screenshot.empty()) {
            board.panel.savePng(options.screenshot);
            if (!board.panel.lit())
                std::fprintf(stderr, "vuzo-emu: %s: the panel is dark: %s\n", options.screenshot.c_str(),
                             board.panel.darkReason().c_str());
        }
        if (!options.wav.empty()) {
            const vuzo::WavWritten wav = vuzo::writeWav(options.wav, board.codec.output());
            std::fprintf(stderr, "vuzo-emu: %s: %zu frames at %u Hz (%.3f s)", options.wav.c_str(), wav.frames,
                         wav.rateHz, static_cast<double>(wav.frames) / wav.rateHz);
            if (board.codec.output().empty()) std::fprintf(stderr, "; the codec put out nothing");
            if (wav.silenceFrames > 0) std::fprintf(stderr, ", %zu of them silence between plays", wav.silenceFrames);
            if (wav.otherRateBlocks > 0)
                std::fprintf(stderr, "; %zu stretches at another rate written unconverted", wav.otherRateBlocks);
            std::fprintf(stderr, "\n");
        }
        if (scripted) {
            std::fprintf(stderr, "vuzo-emu: %s: %u checks held, %zu failed", script->name().c_str(),
                         scripted->checksHeld, scripted->failures.size());
            if (scripted->checksNotRun > 0) std::fprintf(stderr, ", %u not reached", scripted->checksNotRun);
            std::fprintf(stderr, "; %s at %.3f s\n", scripted->completed ? "ended" : "stopped early",
                         vuzo::toSeconds(scripted->endedAt));
            if (!scripted->failures.empty() || scripted->checksNotRun > 0) return 1;
        }
        return board.diag.hasFaults() ? 1 : 0;
    } catch (const vuzo::InputError& e) {
        std::fprintf(stderr, "vuzo-emu: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vuzo-emu: %s\n", e.what());
        return 3;
    }
}
