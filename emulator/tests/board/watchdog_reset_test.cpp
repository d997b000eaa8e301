// The watchdog, once enabled with its reset, restarts the board: the monitor
// loads the image again and the banner comes out a second time.
#include <gtest/gtest.h>

#include "support/firmware_fixture.h"

namespace vuzo::testing {
namespace {

class WatchdogReset : public FirmwareTest {};

TEST_F(WatchdogReset, ExpiryRestartsTheFirmwareFromMain) {
    bootToMainLoop();
    const std::string banner = console();
    EXPECT_EQ(board().watchdogResets(), 0u) << "the monitor leaves the watchdog off";
    // 64 MHz / 256 / 16 = 15,625 counts a second: 1,563 counts take 100.03 ms.
    board().bus.sfrWrite(0x01D30008, 1563, 4);
    board().bus.sfrWrite(0x01D30004, 1563, 4);
    board().bus.sfrWrite(0x01D30000, (255u << 8) | (1u << 5) | 1u, 4);
    runFor(milliseconds(99));
    EXPECT_EQ(board().watchdogResets(), 0u);
    runFor(milliseconds(2));
    EXPECT_EQ(board().watchdogResets(), 1u);
    runFor(milliseconds(200));
    EXPECT_EQ(board().watchdogResets(), 1u);
    EXPECT_EQ(console(), banner + banner);
    board().diag.clear();  // the reset's own warning
}

}  // namespace
}  // namespace vuzo::testing
