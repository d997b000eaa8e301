// The bench instruments a run was asked for (serial port, signal trace),
// set up on a board from the run's options and finished when it ends. Each
// instrument is its own module in debug/; this only wires them to the board
// and reports what they did.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "frontend/run_options.h"

namespace vuzo {

class SerialBridge;
class VcdWriter;
class Profiler;
class Coverage;
class ExecutionFanout;

class BenchInstruments {
public:
    using Log = std::function<void(const std::string&)>;

    // Opens what the options name; a bad option value or a file that cannot
    // be written throws InputError naming it. Takes the console over from
    // standard output when the serial port goes to a terminal.
    BenchInstruments(Board& board, const RunOptions::Instruments& options, Log log);
    ~BenchInstruments();

    // Before the board runs: waits for the terminal if asked to.
    void beforeRun();
    // After the run: finishes the files and says what each instrument did.
    void finish();

private:
    Board& board_;
    RunOptions::Instruments options_;
    Log log_;
    std::unique_ptr<SerialBridge> serial_;
    std::unique_ptr<VcdWriter> vcd_;
    std::unique_ptr<Profiler> profiler_;
    std::unique_ptr<Coverage> coverage_;
    std::string coveragePath_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    Picos boardStart_ = 0;
    std::unique_ptr<ExecutionFanout> execution_;
};

}  // namespace vuzo
