// The board in strict mode: what the real board would swallow silently is
// reported with its address and the PC of the instruction, and ends the run.
#include <gtest/gtest.h>

#include "board/s3cev40.h"
#include "support/firmware_fixture.h"

namespace vuzo::testing {
namespace {

constexpr std::uint32_t kCode = 0x0C700000;
constexpr std::uint32_t kLoadR0Literal = 0xE59F0004;  // ldr r0, [pc, #4]: the word at +12
constexpr std::uint32_t kLoadR1FromR0 = 0xE5901000;   // ldr r1, [r0]
constexpr std::uint32_t kStoreR1ToR0 = 0xE5801000;    // str r1, [r0]
constexpr std::uint32_t kBranchToSelf = 0xEAFFFFFE;

class Strict : public FirmwareTest {
protected:
    // Runs `access` on `address` from code of the test's own, after start-up.
    StopReason touch(std::uint32_t access, std::uint32_t address) {
        for (std::uint32_t i = 0; const std::uint32_t w : {kLoadR0Literal, access, kBranchToSelf, address})
            board().write32(kCode + 4 * i++, w);
        StopReason reason{};
        board().cpu.call(kCode, {}, milliseconds(1), &reason);
        return reason;
    }
    void TearDown() override { board_->diag.clear(); }  // the faults are what these tests are after
};

TEST_F(Strict, AccessesWithNothingBehindThemFailWithAddressAndPc) {
    struct Case {
        std::uint32_t access, address;
        const char* says;
    };
    const Case cases[] = {
        {kLoadR1FromR0, 0x01D40000, "read of 32 bits at 0x01d40000: no peripheral block there"},      // ADC: not modelled
        {kStoreR1ToR0, 0x01D2005C, "write of 32 bits at 0x01d2005c: unmodelled register in"},         // past EXTINTPND
        {kLoadR1FromR0, 0x08000000, "read from unmapped address 0x08000000"},                         // bank 4: empty
        {kStoreR1ToR0, 0x00001000, "write to ROM at 0x00001000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        SetUp();
        bootToMainLoop();
        EXPECT_EQ(touch(c.access, c.address), StopReason::Fault);
        const std::string report = board().reportText();
        EXPECT_NE(report.find(c.says), std::string::npos) << report;
        EXPECT_NE(report.find("pc 0x0c700004"), std::string::npos) << "the accessing instruction's own PC\n" << report;
        TearDown();
    }
}

TEST_F(Strict, JumpToTheTopOfTheAddressSpaceIsAFetchFromNothing) {
    // ldr pc, [pc, #-4]; .word 0xFFFFFFFC at main: nothing is mapped up there.
    board().write32(addressOf("main"), 0xE51FF004);
    board().write32(addressOf("main") + 4, 0xFFFFFFFC);
    EXPECT_EQ(board().runFor(milliseconds(10)), StopReason::Fault);
    const std::string report = board().reportText();
    EXPECT_NE(report.find("instruction fetch from unmapped address 0xfffffffc"), std::string::npos) << report;
}

TEST_F(Strict, TheLatchIsReachedOnlyThroughItsChipSelect) {
    bootToMainLoop();
    const std::size_t latchWrites = board().segs.history().size();
    board().bus.sfrWrite(0x01D20008, 0x14F & ~0x40u, 4);  // PB6 an output, not nGCS1
    for (std::uint32_t i = 0; const std::uint32_t w : {kLoadR0Literal, 0xE5C01000u /* strb r1, [r0] */, kBranchToSelf,
                                                     0x02140000u})
        board().write32(kCode + 4 * i++, w);
    StopReason reason{};
    board().cpu.call(kCode, {}, milliseconds(1), &reason);
    EXPECT_EQ(reason, StopReason::Fault);
    EXPECT_NE(board().reportText().find("bank 1 (nGCS1 on PB6) is not enabled"), std::string::npos)
        << board().reportText();
    EXPECT_EQ(board().segs.history().size(), latchWrites) << "the latch took the write";
}

TEST_F(Strict, LenientBoardReportsAndGoesOn) {
    board_ = std::make_unique<Board>(BoardOptions{.strict = false});
    board().load(firmwareImage());
    bootToMainLoop();
    EXPECT_EQ(touch(kLoadR1FromR0, 0x01D40000), StopReason::TimeReached);
    EXPECT_TRUE(board().diag.hasFaults());
}

}  // namespace
}  // namespace vuzo::testing
