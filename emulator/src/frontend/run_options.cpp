/*
 * Declares the command-line options the front ends share and runs a board to a given board time.
 * addRunOptions ties each flag to a field of one RunOptions, so parsing the command line fills
 * that struct. runBoardUntil later reads from it whether to keep real time and which debugger or
 * monitor to serve; those two pointers are not set by any flag here and must be filled in before
 * the call. With none of the three it makes a single board run; otherwise it alternates between
 * serving, a short slice of board time and, in real time, a sleep.
 */
#include "frontend/run_options.h"

#include <chrono>
#include <thread>

#include "frontend/command_line.h"
#include "frontend/command_monitor.h"

namespace vuzo {

// CLI11 keeps references to the fields and writes them when the app parses, so `options` must
// outlive `app`'s parsing and stay at the same address. Options that others refer to through
// needs() or excludes() are kept in local pointers, which fixes the order: the one referred to has
// to be added first.
void addRunOptions(CLI::App& app, RunOptions& options) {
    app.add_option("-f,--firmware", options.firmware,
                   "The firmware's ELF file; the image is the .bin beside it (default: this build's)");
    CLI::Option* seconds =
        app.add_option("-t,--seconds", options.seconds, "Board time to run, in seconds (0: until Ctrl-C)")
            ->check(nonNegativeSeconds())
            ->capture_default_str();
    app.add_flag("--realtime", options.realtime, "Keep board time in step with the wall clock");
    app.add_flag("--no-skip", options.noSkip,
                 "Execute every instruction of busy waits instead of skipping them (the board's outputs are the same)");
    app.add_option("--jitter", options.jitter,
                   "Race hunt: delay every interrupt request of the devices by 0 to 15 instructions, drawn from SEED "
                   "(the same for the same seed)")
        ->type_name("SEED");
    app.add_flag("--lenient", options.lenient,
                 "Report accesses to unmodelled registers and unmapped addresses but keep running");
    app.add_option("--input", options.input, "Text typed on the console at the start");
    CLI::Option* media = app.add_option(
        "--media", options.media, "Manifest of the media pack the monitor loads into RAM (default: this build's pack)");
    app.add_flag("--no-media", options.noMedia, "Load no media pack: the pictures and songs are whatever RAM holds")
        ->excludes(media);
    app.add_option("--screenshot", options.screenshot, "PNG file to receive what the LCD panel shows at the end");
    CLI::Option* wav = app.add_option("--wav", options.wav,
                   "WAV file to receive what the codec's DAC put out, on the run's timeline: second N of the file "
                   "is second N of the run, silence where nothing was sent");
    app.add_flag("--wav-sent-only", options.wavSentOnly,
                 "The WAV holds only what was sent, from the first sound on, without the silence around it")
        ->needs(wav);
    app.add_option("--load-state", options.loadState,
                   "Start from a board saved with --save-state (or a script's save-state) instead of from power-on; "
                   "a script's steps up to the time it was saved are left out");
    app.add_option("--save-state", options.saveState,
                   "Keep the whole board at the end of the run (a script's end) in this file, for --load-state");
    app.add_option("--record-input", options.recordInput,
                   "WAV file the codec's ADC digitises when the firmware records (default: silence)");
    // A script sets its own end, so giving --seconds as well is a usage error. The default of 10
    // seconds does not count as given.
    app.add_option("--script", options.script,
                   "Script of timed presses, typing, screenshots and console checks; its end ends the run")
        ->excludes(seconds);
    CLI::Option* gdb =
        app.add_option("--gdb", options.gdbPort,
                       "Serve gdb on 127.0.0.1:PORT: it may attach at any time, and stops the board while it has it")
            ->check(CLI::Range(1, 65535));
    app.add_flag("--gdb-wait", options.gdbWait, "Wait at main for gdb to attach before the board runs")->needs(gdb);
    // Its condition is attached further down, because it also looks at --serial, which is not
    // added yet.
    CLI::Option* fast = app.add_flag("--fast", options.fast,
                                      "With --gdb, --serial or --monitor, run flat out instead of in real time");
    CLI::Option* monitor = app.add_option(
        "--monitor", options.monitor,
        "Take commands while the board runs (script actions, pause, continue, time, load-state, quit), each answered "
        "with one line: stdio, or tcp:PORT on 127.0.0.1 (0 picks a free port)");
    app.add_option("--record", options.record,
                   "Write what a --window or --monitor session does to the board (presses, releases, typing) as a "
                   "script that --script replays");
    app.add_flag("--empty", options.empty,
                 "Load no firmware or media: the debugger loads them (e.g. with build/vuzo-load.gdb); waits for it")
        ->needs(gdb);

    // The bench instruments.
    RunOptions::Instruments& bench = options.instruments;
    CLI::Option* serial = app.add_option("--serial", bench.serial,
                                         "UART0 on a host terminal: pty (prints the pseudo-terminal's path) or "
                                         "tcp:PORT (raw TCP on 127.0.0.1; 0 picks a free port)");
    app.add_flag("--serial-wait", bench.serialWait, "Power on only once a terminal has opened the serial port")
        ->needs(serial);
    // One of those that keep a run to the wall clock.
    fast->check([gdb, serial, monitor](const std::string&) -> std::string {
        // CLI11 takes an empty string as valid and other text as the error to show. needs() would
        // demand every option named, while here one of the three is enough: --fast --serial pty
        // counts 0 + 1 + 0 and passes. The pointers are captured by value since the check runs
        // after this function has returned; the app owns the options they point to.
        return gdb->count() + serial->count() + monitor->count() > 0 ? "" : "goes with --gdb, --serial or --monitor";
    });
    CLI::Option* vcd =
        app.add_option("--vcd", bench.vcd, "Value Change Dump (IEEE 1364) of the board's signals at board times");
    app.add_option("--vcd-signals", bench.vcdSignals,
                   "Groups to trace, comma-separated: l3, leds, keys, segs, uart, iis, all (default: all but iis)")
        ->needs(vcd);
    app.add_option("--vcd-iis-window", bench.vcdIisWindow,
                   "FROM:TO seconds of board time in which to trace IISCLK, IISLRCK and IISDO (adds the iis group; "
                   "costs about 20 MB and half a second of host time per second of window)")
        ->needs(vcd);
    app.add_option("--profile", bench.profile,
                   "Exact per-function profile: FILE.folded and FILE.time.folded (folded stacks by instructions and "
                   "by board nanoseconds, for flame graphs and speedscope) and FILE.txt (a sorted table); costs about a "
                   "third more host time");
    app.add_option("--coverage", bench.coverage,
                   "lcov tracefile (.info) of the firmware's source lines and functions that ran (also written into "
                   "$VUZO_COVERAGE_DIR when that is set, as `make coverage` does); costs about a fifth more host time");
}

StopReason runBoardUntil(Board& board, Picos end, const RunOptions& options) {
    GdbServer* const debugger = options.debugger;
    CommandMonitor* const monitor = options.commandMonitor;
    // Nobody has to be served and no clock kept, so one call covers the whole time and its stop
    // reason is passed on unchanged.
    if (!options.realtime && debugger == nullptr && monitor == nullptr) return board.runUntil(end);

    // Slices of 10 ms keep the wall clock and the board within a slice of
    // each other, and a debugger waits at most that long to attach.
    constexpr Picos kSlice = milliseconds(10);
    // A lag up to this, 20 slices' worth, is made up by running slices without sleeping; a larger
    // one is written off.
    constexpr auto kMaxLag = std::chrono::milliseconds(200);
    constexpr int kHeldPollMs = 50;
    auto wallStart = std::chrono::steady_clock::now();
    Picos boardStart = board.now();
    while (board.now() < end) {
        if (monitor != nullptr) {
            // Serving the monitor can load a state and so move board time either way, hence the
            // test for a difference rather than an advance. If a state at 30 s were loaded at 5 s
            // without starting the clocks over, the next due time would lie about 25 s ahead and
            // the loop would sleep through it.
            const Picos before = board.now();
            const CommandMonitor::Control control = monitor->service(monitor->paused() ? kHeldPollMs : 0);
            if (control == CommandMonitor::Control::Quit) return StopReason::ExternalStop;
            if (board.now() != before || control == CommandMonitor::Control::Hold) {
                // A state loaded, or time held: the wall clock starts over from here.
                wallStart = std::chrono::steady_clock::now();
                boardStart = board.now();
            }
            if (control == CommandMonitor::Control::Hold) {
                // No slice runs during a hold, so a stop request has to be looked for here, or
                // Ctrl-C would leave the loop polling for as long as the pause lasts.
                if (board.cpu.externalStopRequested()) return StopReason::ExternalStop;
                continue;
            }
        }
        if (debugger != nullptr) {
            const GdbServer::Control control = debugger->service(kHeldPollMs);
            if (control == GdbServer::Control::EndRun) return StopReason::ExternalStop;
            if (control == GdbServer::Control::Hold) {
                // Ctrl-C on the runner ends the run even while the debugger holds the board.
                if (board.cpu.externalStopRequested()) return StopReason::ExternalStop;
                continue;
            }
        }
        // The last slice is cut short to land on `end`: 25 ms of board time runs as 10, 10 and 5.
        const Picos sliceEnd = std::min(end, board.now() + kSlice);
        const StopReason reason = board.runUntil(sliceEnd);
        // The debugger is offered the stop before it can end the run. If it takes it, the loop
        // goes back to serve it instead of returning.
        if (debugger != nullptr && debugger->takeStop(reason)) continue;
        if (reason != StopReason::TimeReached) return reason;
        // An early stop also reports TimeReached, so only the board's clock tells it from a
        // finished slice. Without this test the loop would simply start the next slice.
        if (board.now() < sliceEnd) return reason;  // stopped early (Board::stopRunEarly)
        if (!options.realtime) continue;
        // Picoseconds to nanoseconds: 25 ms of board time is 25,000,000,000 ps, giving 25,000,000
        // ns after wallStart. Measuring from the common start, not slice by slice, keeps rounding
        // and late wake-ups from adding up.
        const auto due = wallStart + std::chrono::nanoseconds((board.now() - boardStart) / 1000);
        const auto wallNow = std::chrono::steady_clock::now();
        if (wallNow - due > kMaxLag) {
            // Far behind (the board was held by a debugger, or the host
            // stalled): start over from here rather than race to catch up.
            wallStart = wallNow;
            boardStart = board.now();
            continue;
        }
        // A due time already past returns at once, which is how a small lag is caught up.
        std::this_thread::sleep_until(due);
    }
    return StopReason::TimeReached;
}

}  // namespace vuzo
