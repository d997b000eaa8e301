#include "frontend/bench_instruments.h"

#include <stdexcept>

#include "debug/serial_bridge.h"
#include "debug/vcd_writer.h"

namespace vuzo {

BenchInstruments::BenchInstruments(Board& board, const RunOptions::Instruments& options, Log log)
    : board_(board), options_(options), log_(std::move(log)) {
    try {
        if (!options_.serial.empty()) {
            serial_ = std::make_unique<SerialBridge>(board_.console, board_.scheduler,
                                                     SerialEndpoint::parse(options_.serial), log_);
            log_("serial: UART0 is on " + serial_->where());
        }
        if (!options_.vcd.empty()) {
            VcdOptions vcd;
            if (!options_.vcdSignals.empty()) vcd.groups = VcdOptions::parseGroups(options_.vcdSignals);
            if (!options_.vcdIisWindow.empty()) {
                vcd.parseIisWindow(options_.vcdIisWindow);
                vcd.groups |= vcd_group::kIis;
            } else if (vcd.groups & vcd_group::kIis) {
                throw std::invalid_argument("--vcd-signals iis needs --vcd-iis-window FROM:TO");
            }
            vcd_ = std::make_unique<VcdWriter>(options_.vcd, vcd, board_);
            board_.attachSignalProbe(vcd_.get());
        }
    } catch (const InputError&) {
        throw;
    } catch (const std::exception& e) {
        board_.attachSignalProbe(nullptr);
        throw InputError(e.what());
    }
}

BenchInstruments::~BenchInstruments() { board_.attachSignalProbe(nullptr); }

void BenchInstruments::beforeRun() {
    if (serial_ && options_.serialWait) serial_->waitForTerminal();
}

void BenchInstruments::finish() {
    log_("UART0 line as the firmware set it: " + describeLine(board_.uart0.lineFormat()));
    if (serial_) {
        log_("serial: " + std::to_string(serial_->bytesSent()) + " bytes sent to the terminal, " +
             std::to_string(serial_->bytesDropped()) + " with no terminal to take them, " +
             std::to_string(serial_->bytesTyped()) + " typed");
    }
    if (vcd_) {
        board_.attachSignalProbe(nullptr);
        try {
            vcd_->finish(board_.now());
        } catch (const std::exception& e) {
            throw InputError(e.what());
        }
        log_(vcd_->path() + ": " + std::to_string(vcd_->changes()) + " signal changes");
    }
}

}  // namespace vuzo
