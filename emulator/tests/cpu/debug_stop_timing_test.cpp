// A debugger's stops must not change the board's time: the firmware run
// straight to a point, and run there with a breakpoint inside a block and a
// string of single steps on the way, arrive after the same instructions at
// the same board time.
#include <gtest/gtest.h>

#include "board/s3cev40.h"
#include "support/firmware_fixture.h"

namespace vuzo::testing {
namespace {

TEST(DebugStopTiming, BreakpointsAndStepsLeaveBoardTimeAsARunWithoutThem) {
    Board straight(BoardOptions{.strict = true}), debugged(BoardOptions{.strict = true});
    straight.load(firmwareImage());
    debugged.load(firmwareImage());
    const std::uint32_t target = straight.addressOf("lcd_init");
    // A few instructions into a function: inside a translated block.
    const std::uint32_t inside = straight.addressOf("uart0_init") + 12;

    straight.cpu.setBreakpoints({target});
    ASSERT_EQ(straight.runFor(seconds(2)), StopReason::Breakpoint) << straight.reportText();
    ASSERT_EQ(straight.cpu.resumeAddress(), target);

    debugged.cpu.setBreakpoints({inside});
    ASSERT_EQ(debugged.runFor(seconds(2)), StopReason::Breakpoint) << debugged.reportText();
    ASSERT_EQ(debugged.cpu.resumeAddress(), inside);
    for (int step = 0; step < 25; ++step) {
        debugged.cpu.requestStep();
        ASSERT_EQ(debugged.runFor(seconds(1)), StopReason::Breakpoint) << step;
    }
    debugged.cpu.setBreakpoints({target});
    ASSERT_EQ(debugged.runFor(seconds(2)), StopReason::Breakpoint) << debugged.reportText();
    ASSERT_EQ(debugged.cpu.resumeAddress(), target);

    EXPECT_EQ(debugged.cpu.instructionsExecuted(), straight.cpu.instructionsExecuted());
    EXPECT_EQ(debugged.now(), straight.now());
    EXPECT_EQ(debugged.console.text(), straight.console.text());
}

}  // namespace
}  // namespace vuzo::testing
