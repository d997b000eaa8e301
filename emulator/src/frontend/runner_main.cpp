// vuzo-emu: runs the firmware on the emulated board without a window. The
// console goes to standard output as the board sends it; the run ends after
// the emulated time asked for, on Ctrl-C, or at the first fault.
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <iostream>

#include "board/s3cev40.h"
#include "frontend/run_options.h"

namespace {
vuzo::Board* activeBoard = nullptr;
void onInterrupt(int) {
    if (activeBoard != nullptr) activeBoard->cpu.requestExternalStop();
}
}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Runs the Vuzo firmware on the emulated Embest S3CEV40 board"};
    vuzo::RunOptions options;
    vuzo::addRunOptions(app, options);
    CLI11_PARSE(app, argc, argv);

    try {
        vuzo::Board board(vuzo::BoardOptions{!options.lenient, false, vuzo::kDefaultCyclesPerInstruction});
        board.console.setListener([](std::uint8_t byte) {
            std::fputc(byte, stdout);
            std::fflush(stdout);
        });
        board.diag.setListener([&board](const vuzo::Report& r) {
            std::fprintf(stderr, "\nvuzo-emu: %s\n",
                         vuzo::formatReport(r, [&board](std::uint32_t pc) { return board.describe(pc); }).c_str());
        });
        board.load(vuzo::FirmwareImage::load(options.firmware));
        if (!options.input.empty()) board.console.type(options.input);

        activeBoard = &board;
        std::signal(SIGINT, onInterrupt);
        const vuzo::StopReason reason = vuzo::runBoard(board, options);
        activeBoard = nullptr;

        std::fprintf(stderr, "\nvuzo-emu: stopped at %.3f s of board time (%s)\n", vuzo::toSeconds(board.now()),
                     reason == vuzo::StopReason::ExternalStop ? "interrupted"
                     : reason == vuzo::StopReason::Fault      ? "fault"
                                                              : "time reached");
        return board.diag.hasFaults() ? 1 : 0;
    } catch (const vuzo::InputError& e) {
        std::fprintf(stderr, "vuzo-emu: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vuzo-emu: %s\n", e.what());
        return 3;
    }
}
