/*
 * Builds the optional instruments a run asks for, connects them to the board and reports their
 * results. The constructor opens the serial bridge and the trace and hooks the profiler and
 * coverage to the CPU through one fan-out; beforeRun then marks the starting times, and finish
 * disconnects the probes, writes the files and logs summaries. The board holds plain pointers to
 * the probes, so they are detached before the instruments are destroyed. Standard exceptions from
 * setting up and from writing results reach the caller as InputError.
 */
#include "frontend/bench_instruments.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "debug/coverage.h"
#include "debug/profiler.h"
#include "debug/serial_bridge.h"
#include "debug/vcd_writer.h"

namespace vuzo {

// The CPU has room for one execution listener: this hands its events on to each instrument.
class ExecutionFanout : public ExecutionProbe {
public:
    // The pointer is not owned: a probe must outlive its use here. Events reach the probes in the
    // order they were added.
    void add(ExecutionProbe* probe) { probes_.push_back(probe); }
    bool empty() const { return probes_.empty(); }
    void blockExecuted(std::uint32_t address, std::uint32_t instructions, std::uint64_t repeat, Picos time) override {
        for (ExecutionProbe* p : probes_) p->blockExecuted(address, instructions, repeat, time);
    }
    void blockCut(std::uint32_t address, std::uint32_t instructions, std::uint32_t ran) override {
        for (ExecutionProbe* p : probes_) p->blockCut(address, instructions, ran);
    }
    void exceptionEntered(std::uint32_t handler, std::uint32_t resumeAddress, Picos time) override {
        for (ExecutionProbe* p : probes_) p->exceptionEntered(handler, resumeAddress, time);
    }

private:
    std::vector<ExecutionProbe*> probes_;
};

BenchInstruments::BenchInstruments(Board& board, const RunOptions::Instruments& options, Log log)
    : board_(board), options_(options), log_(std::move(log)) {
    try {
        if (!options_.serial.empty()) {
            // The bridge takes the log as well, since it reports terminals coming and going during
            // the run.
            serial_ = std::make_unique<SerialBridge>(board_.console, board_.scheduler,
                                                     SerialEndpoint::parse(options_.serial), log_);
            log_("serial: UART0 is on " + serial_->where());
        }
        if (!options_.vcd.empty()) {
            VcdOptions vcd;
            if (!options_.vcdSignals.empty()) vcd.groups = VcdOptions::parseGroups(options_.vcdSignals);
            // A window switches the IIS group on by itself. The group without a window is refused,
            // because the default window from 0 to 0 would trace no slot; "all" includes IIS and
            // so needs one too.
            if (!options_.vcdIisWindow.empty()) {
                vcd.parseIisWindow(options_.vcdIisWindow);
                vcd.groups |= vcd_group::kIis;
            } else if (vcd.groups & vcd_group::kIis) {
                throw std::invalid_argument("--vcd-signals iis needs --vcd-iis-window FROM:TO");
            }
            vcd_ = std::make_unique<VcdWriter>(options_.vcd, vcd, board_);
            // Attached only after the writer has recorded the present levels, which later changes
            // are compared with.
            board_.attachSignalProbe(vcd_.get());
            // A trace is written in time order as the board goes; a lazy
            // interface would tell of its slots only when it next catches up.
            if (vcd.groups & vcd_group::kIis) board_.iis.setLazy(false);
        }
        execution_ = std::make_unique<ExecutionFanout>();
        if (!options_.profile.empty()) {
            // The profiler starts from the board's present time, which need not be 0.
            profiler_ = std::make_unique<Profiler>(board_.bus, board_.symbols(), board_.now());
            execution_->add(profiler_.get());
        }
        // A path given as an option takes precedence; the environment variable is looked at only
        // when there is none.
        coveragePath_ = options_.coverage;
        if (!coveragePath_.empty() && board_.firmware().elfPath.empty())
            throw std::invalid_argument("--coverage needs the firmware's image (it reads its line table)");
        // A board the debugger loads has no image to map: the suite's coverage leaves it out.
        if (const char* dir = std::getenv("VUZO_COVERAGE_DIR");
            coveragePath_.empty() && dir && *dir && !board_.firmware().elfPath.empty())
            coveragePath_ = std::string(dir) + "/vuzo-emu-" + std::to_string(::getpid()) + ".info";
        // Both sources end in coveragePath_. With the variable set to /tmp/cov and process 4711
        // the file is /tmp/cov/vuzo-emu-4711.info, so parallel emulators do not overwrite each
        // other's results.
        if (!coveragePath_.empty()) {
            coverage_ = std::make_unique<Coverage>();
            execution_->add(coverage_.get());
        }
        // With neither profiler nor coverage the CPU gets no listener, and execution is spared the
        // calls.
        if (!execution_->empty()) board_.cpu.setExecutionProbe(execution_.get());
    } catch (const InputError&) {
        throw;
    } catch (const std::exception& e) {
        // The destructor does not run for a constructor that throws, so the board's pointer is
        // cleared here, before the members it may refer to are destroyed.
        board_.attachSignalProbe(nullptr);
        throw InputError(e.what());
    }
}

BenchInstruments::~BenchInstruments() {
    board_.attachSignalProbe(nullptr);
    board_.cpu.setExecutionProbe(nullptr);
}

void BenchInstruments::beforeRun() {
    // The wait comes before the clocks are read, so the time spent waiting for a terminal does not
    // count as host time of the run.
    if (serial_ && options_.serialWait) serial_->waitForTerminal();
    started_ = std::chrono::steady_clock::now();
    boardStart_ = board_.now();
}

void BenchInstruments::finish() {
    // The serial bridge alone does not bring up this line. The figures rely on beforeRun having
    // set both starting points.
    if (vcd_ || profiler_ || coverage_) {
        // What the instruments cost shows against a run without them (see docs/instruments.md).
        const double host = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        char text[120];
        std::snprintf(text, sizeof text, "instruments: %.3f s of board time took %.2f s of host time",
                      toSeconds(board_.now() - boardStart_), host);
        log_(text);
    }
    log_("UART0 line as the firmware set it: " + describeLine(board_.uart0.lineFormat()));
    if (serial_) {
        log_("serial: " + std::to_string(serial_->bytesSent()) + " bytes sent to the terminal, " +
             std::to_string(serial_->bytesDropped()) + " with no terminal to take them, " +
             std::to_string(serial_->bytesTyped()) + " typed");
    }
    if (vcd_) {
        // The board lets go of the writer before finish closes its file.
        board_.attachSignalProbe(nullptr);
        try {
            vcd_->finish(board_.now());
        } catch (const std::exception& e) {
            throw InputError(e.what());
        }
        log_(vcd_->path() + ": " + std::to_string(vcd_->changes()) + " signal changes");
    }
    // Execution events stop before the results are read, so the totals and the files describe the
    // same run.
    board_.cpu.setExecutionProbe(nullptr);
    if (profiler_) {
        // The profile is closed at the board's present time before its files and totals are taken.
        profiler_->stop(board_.now());
        try {
            // writeFiles must return at least three names, since the message below indexes them.
            // The list of functions may be empty, and front() is called only when it is not.
            const std::vector<std::string> files = profiler_->writeFiles(options_.profile);
            const auto top = profiler_->functions();
            log_("profile: " + std::to_string(profiler_->total().instructions) + " instructions in " +
                 std::to_string(top.size()) + " functions, into " + files[0] + ", " + files[1] + " and " + files[2] +
                 (top.empty() ? "" : "; most instructions in " + top.front().name));
        } catch (const std::exception& e) {
            throw InputError(e.what());
        }
    }
    if (coverage_) {
        try {
            // Coverage needs the ELF file again here, to relate what ran to source lines; the
            // constructor made sure a path was there.
            const CoverageSummary s = coverage_->write(coveragePath_, board_.firmware().elfPath, "vuzo_emu");
            log_(coveragePath_ + ": lines " + std::to_string(s.linesHit) + " of " + std::to_string(s.lines) +
                 ", functions " + std::to_string(s.functionsHit) + " of " + std::to_string(s.functions) + " in " +
                 std::to_string(s.files) + " files ran");
        } catch (const InputError&) {
            // An InputError already has the type the caller expects and passes unchanged; the
            // handler after it converts the other standard exceptions.
            throw;
        } catch (const std::exception& e) {
            throw InputError(e.what());
        }
    }
}

}  // namespace vuzo
