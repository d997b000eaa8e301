// Options shared by the command-line front ends, and the loop that runs a
// board for the time asked for, in real time if asked to.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <optional>
#include <string>

#include "board/s3cev40.h"
#include "debug/gdb_server.h"

namespace vuzo {

class CommandMonitor;

struct RunOptions {
    std::string firmware;    // none: the build's own (buildFirmwarePath)
    double seconds = 10.0;
    bool realtime = false;
    bool noSkip = false;     // execute every instruction of busy waits too (the outputs are the same)
    std::optional<std::uint64_t> jitter;  // delay the devices' interrupt requests, from this seed
    bool lenient = false;
    std::string input;
    std::string media;       // a media pack's manifest; none: the build's own pack, if there is one
    bool noMedia = false;    // RAM holds only the image
    std::string screenshot;  // PNG of the panel at the end of the run
    std::string script;      // timed inputs and checks; the script's end ends the run
    std::string wav;         // what the codec's DAC put out, as a WAV file at the end of the run
    bool wavSentOnly = false;  // the WAV holds only what was sent, not the run's whole timeline
    std::string recordInput; // a WAV file the codec's ADC digitises; none: silence
    unsigned gdbPort = 0;    // a debugger may attach on this port; 0: no debugger
    bool gdbWait = false;    // the board waits for the debugger before main
    bool empty = false;      // the monitor loads nothing: the debugger loads the program
    bool fast = false;       // under a debugger or the monitor, run flat out rather than in real time
    std::string loadState;   // start from this saved board instead of from power-on
    std::string saveState;   // keep the board at the end of the run in this file
    std::string monitor;     // "stdio" or "tcp:PORT": take commands while the board runs
    std::string record;      // write the inputs of a window or monitor session here, as a script
    // When set, serviced between slices of board time: it may attach, hold
    // the board, take its breakpoint stops, or kill it (which ends the run
    // with StopReason::ExternalStop).
    GdbServer* debugger = nullptr;
    // When set, served between slices of board time like the debugger: it
    // may pause the board, load another state into it, or end the run.
    CommandMonitor* commandMonitor = nullptr;
    // When set, told the file of each screenshot a script saves, as it is saved.
    std::function<void(const std::string&)> onScreenshot;

    // The bench instruments (see frontend/bench_instruments.h), all off by default.
    struct Instruments {
        std::string serial;         // "pty" or "tcp:PORT": UART0 on a host terminal; empty: standard output
        bool serialWait = false;    // power on once a terminal is there
        std::string vcd;            // Value Change Dump of the board's signals
        std::string vcdSignals;     // groups to trace; empty: all but iis
        std::string vcdIisWindow;   // FROM:TO seconds for the IIS lines
        std::string profile;        // exact per-function profile: folded stacks and a table
        std::string coverage;       // lcov tracefile of the firmware's lines and functions that ran
    } instruments;
};

void addRunOptions(CLI::App& app, RunOptions& options);

// Runs `board` until board time `end` (kNever: until stopped), in step with
// the wall clock if options.realtime, serving options.debugger if set. A
// Board::stopRunEarly ends it before `end`, with StopReason::TimeReached.
StopReason runBoardUntil(Board& board, Picos end, const RunOptions& options);

}  // namespace vuzo
