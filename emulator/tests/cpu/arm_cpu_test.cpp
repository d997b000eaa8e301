// The core as the board runs it, on hand-assembled code: exception entry
// exactly as the ARM7TDMI performs it, time from instructions at the PLL's
// clock, host calls, and the ARMv4T instruction set.
#include <gtest/gtest.h>

#include <initializer_list>

#include "board/s3cev40.h"

namespace vuzo {
namespace {

constexpr std::uint32_t kCode = 0x0C100000, kHandler = 0x0C100100, kTable = 0x0C7FFF00;
constexpr std::uint32_t INTCON = 0x01E00000, INTMSK = 0x01E0000C, I_ISPC = 0x01E00024, PLLCON = 0x01D80000;

namespace insn {
constexpr std::uint32_t addR0 = 0xE2800001;       // add r0, r0, #1
constexpr std::uint32_t backOne = 0xEAFFFFFD;     // b to the previous instruction
constexpr std::uint32_t self = 0xEAFFFFFE;        // b .
constexpr std::uint32_t svc = 0xEF000000;         // svc #0
constexpr std::uint32_t clz = 0xE16F0F11;         // clz r0, r1 (ARMv5)
constexpr std::uint32_t subsPcLr4 = 0xE25EF004;   // subs pc, lr, #4
constexpr std::uint32_t movR0R1 = 0xE1A00001;     // mov r0, r1
constexpr std::uint32_t addR0R0R2 = 0xE0800002;   // add r0, r0, r2
constexpr std::uint32_t bxLr = 0xE12FFF1E;        // bx lr
}  // namespace insn

class Cpu : public ::testing::Test {
protected:
    void SetUp() override {
        board.cpu.resetCore(kCode);
        board.cpu.setBankedReg(arm_mode::kIrq, 13, 0x0C7F0000);
        board.cpu.setBankedReg(arm_mode::kUndefined, 13, 0x0C7E0000);
        board.cpu.setReg(13, 0x0C7D0000);
    }
    void code(std::uint32_t at, std::initializer_list<std::uint32_t> words) {
        for (std::uint32_t w : words) {
            board.write32(at, w);
            at += 4;
        }
    }
    void run(Picos d) { ASSERT_EQ(board.runFor(d), StopReason::TimeReached) << board.reportText(); }
    Board board;
};

TEST_F(Cpu, SoftwareInterruptEntersSupervisorModeThroughItsTableWord) {
    board.cpu.setCpsr(arm_mode::kSystem);  // from a mode with its own view of LR
    code(kCode, {insn::svc, insn::self});
    code(kHandler, {insn::self});
    board.write32(kTable + 0x08, kHandler);
    run(microseconds(10));
    EXPECT_EQ(board.cpu.resumeAddress(), kHandler);
    EXPECT_EQ(board.cpu.cpsr() & 0xFF, 0x80u | arm_mode::kSupervisor);
    EXPECT_EQ(board.cpu.reg(14), kCode + 4) << "LR is the instruction after the SWI";
    EXPECT_EQ(board.cpu.spsr() & 0xFF, arm_mode::kSystem);
}

TEST_F(Cpu, Armv5InstructionIsUndefinedAsOnTheArm7tdmi) {
    board.cpu.setCpsr(arm_mode::kSupervisor);
    code(kCode, {insn::clz, insn::self});
    code(kHandler, {insn::self});
    board.write32(kTable + 0x04, kHandler);
    run(microseconds(10));
    EXPECT_EQ(board.cpu.resumeAddress(), kHandler);
    EXPECT_EQ(board.cpu.cpsr() & 0x1F, arm_mode::kUndefined);
    EXPECT_EQ(board.cpu.reg(14), kCode + 4);
    EXPECT_EQ(board.cpu.spsr() & 0x1F, arm_mode::kSupervisor);
}

TEST_F(Cpu, VectoredIrqEntersItsSourcesHandlerAndReturnsToTheInterruptedLoop) {
    // Handler: acknowledge TIMER0 in I_ISPC, count in r5, return.
    code(kHandler, {0xE59F600C, 0xE59F700C, 0xE5867000, 0xE2855001, insn::subsPcLr4, I_ISPC, 1u << 13});
    board.write32(kTable + 0x20 + 4 * 13, kHandler);
    code(kCode, {insn::addR0, insn::backOne});
    board.cpu.setCpsr(arm_mode::kSupervisor);  // IRQ open in the core
    board.bus.sfrWrite(INTCON, 0x1, 4);         // vectored, IRQ line on, FIQ off
    board.bus.sfrWrite(INTMSK, ~((1u << 13) | (1u << 26)), 4);
    run(microseconds(50));
    const std::uint32_t before = board.cpu.reg(0);
    board.intc.pulse(IrqSource::TIMER0);
    run(microseconds(50));
    EXPECT_EQ(board.cpu.reg(5), 1u) << "the handler ran once";
    EXPECT_GT(board.cpu.reg(0), before + 100) << "the loop went on after the return";
    EXPECT_EQ(board.cpu.cpsr() & 0xFF, arm_mode::kSupervisor);
    EXPECT_EQ(board.cpu.bankedReg(arm_mode::kIrq, -1) & 0xFF, arm_mode::kSupervisor) << "SPSR_irq";
    const std::uint32_t lr = board.cpu.bankedReg(arm_mode::kIrq, 14);
    EXPECT_TRUE(lr == kCode + 4 || lr == kCode + 8) << "LR_irq " << hex32(lr);
    EXPECT_EQ(board.intc.pending() & (1u << 13), 0u);
}

TEST_F(Cpu, IrqWaitsWhileTheCoreMasksIt) {
    code(kHandler, {insn::self});
    board.write32(kTable + 0x20 + 4 * 13, kHandler);
    code(kCode, {insn::addR0, insn::backOne});
    board.cpu.setCpsr(0x80 | arm_mode::kSupervisor);
    board.bus.sfrWrite(INTCON, 0x1, 4);
    board.bus.sfrWrite(INTMSK, ~((1u << 13) | (1u << 26)), 4);
    board.intc.pulse(IrqSource::TIMER0);
    run(microseconds(50));
    EXPECT_EQ(board.cpu.exceptionsTaken(), 0u);
    board.cpu.setCpsr(arm_mode::kSupervisor);
    run(microseconds(5));
    EXPECT_EQ(board.cpu.exceptionsTaken(), 1u);
}

TEST_F(Cpu, EmptyTableWordIsAFaultNamingIt) {
    code(kCode, {insn::svc, insn::self});
    board.write32(kTable + 0x08, 0);
    EXPECT_EQ(board.runFor(microseconds(10)), StopReason::Fault);
    EXPECT_NE(board.reportText().find("no handler in pISR_SWI"), std::string::npos) << board.reportText();
}

TEST_F(Cpu, InstructionsCostFourCyclesAtTheClockThePllGives) {
    code(kCode, {insn::addR0, insn::backOne});
    // At the PLL's reset setting: (0x38 + 8) * 8 MHz / (10 * 1) = 51.2 MHz.
    EXPECT_EQ(board.clock.mclkHz(), 51'200'000u);
    run(milliseconds(1));
    EXPECT_NEAR(static_cast<double>(board.cpu.instructionsExecuted()), 51'200'000 / 4 / 1000.0, 4.0);

    board.bus.sfrWrite(PLLCON, 0x38021, 4);  // 64 MHz, after the PLL's lock time of 4095 / 8 MHz
    const std::uint64_t mark = board.cpu.instructionsExecuted();
    run(milliseconds(2));
    const double expected = (2e-3 - 4095 / 8e6) * 64e6 / 4;
    EXPECT_NEAR(static_cast<double>(board.cpu.instructionsExecuted() - mark), expected, 8.0);
}

TEST_F(Cpu, HostCallPassesArgumentsReturnsR0AndRestoresTheInterruptedCode) {
    code(kCode, {insn::addR0, insn::backOne});
    code(kHandler, {insn::movR0R1, insn::addR0R0R2, insn::bxLr});  // returns b + c
    run(microseconds(20));
    const std::uint32_t r0 = board.cpu.reg(0), resume = board.cpu.resumeAddress();
    const auto result = board.cpu.call(kHandler, std::initializer_list<std::uint32_t>{7, 30, 12}, milliseconds(1));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, 42u);
    EXPECT_EQ(board.cpu.reg(0), r0);
    EXPECT_EQ(board.cpu.resumeAddress(), resume);
    run(microseconds(20));
    EXPECT_GT(board.cpu.reg(0), r0);
}

}  // namespace
}  // namespace vuzo
