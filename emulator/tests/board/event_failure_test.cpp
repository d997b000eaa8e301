// An exception out of an event would have to cross the CPU engine's C
// frames, which ends the program; on the board it is a fault that ends the run.
#include <gtest/gtest.h>

#include <new>

#include "board/s3cev40.h"

namespace vuzo {
namespace {

TEST(BoardEventFailure, AnExceptionInAnEventIsAFaultThatStopsTheRun) {
    Board board;
    FirmwareImage image;  // main: b main
    image.elfPath = "idle.elf";
    image.binPath = "idle.bin";
    image.bytes = {0xFE, 0xFF, 0xFF, 0xEA};
    image.symbols.add(Symbol{"main", monitor_map::kLoadAddress, 4, true});
    board.load(image);

    Event boom("boom", [] { throw std::bad_alloc(); });
    board.scheduler.schedule(boom, board.now() + milliseconds(1));
    EXPECT_EQ(board.runFor(milliseconds(5)), StopReason::Fault);
    EXPECT_TRUE(board.diag.hasFaults());
    EXPECT_NE(board.reportText().find("event \"boom\" failed: std::bad_alloc"), std::string::npos)
        << board.reportText();
    EXPECT_LT(board.now(), milliseconds(2)) << "the run went on after the fault";
}

}  // namespace
}  // namespace vuzo
