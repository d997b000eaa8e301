// Interrupts taken at the instruction boundary their request falls on, and
// device reads at the time of their own instruction, inside one long block:
// hand-assembled probes that start a device and then run a straight line of
// additions, the handler keeping how many had run.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "board/s3cev40.h"

namespace vuzo {
namespace {

constexpr std::uint32_t kCode = 0x0C100000, kHandler = 0x0C180000, kTable = 0x0C7FFF00;
constexpr std::uint32_t kResult = 0x0C1F0000;
constexpr std::uint32_t INTCON = 0x01E00000, INTMSK = 0x01E0000C, I_ISPC = 0x01E00024;
constexpr std::uint32_t kTimers = 0x01D50000, TCON = kTimers + 0x08, TCNTB0 = kTimers + 0x0C;
constexpr std::uint32_t kUart0 = 0x01D00000;
constexpr std::uint32_t IISCON = 0x01D18000, IISMOD = 0x01D18004, IISPSR = 0x01D18008, IISFCON = 0x01D1800C;
constexpr std::uint32_t BDCON0 = 0x01F80000, BDISRC0 = 0x01F80004, BDIDES0 = 0x01F80008, BDICNT0 = 0x01F8000C;
constexpr std::uint32_t PCONG = 0x01D20040, PUPG = 0x01D20048, EXTINT = 0x01D20050, EXTINTPND = 0x01D20054;
constexpr std::uint32_t kBitGlobal = 1u << 26;
constexpr unsigned kAdditions = 3000;

namespace insn {
constexpr std::uint32_t addR0 = 0xE2800001;       // add r0, r0, #1
constexpr std::uint32_t self = 0xEAFFFFFE;        // b .
constexpr std::uint32_t strR0R9 = 0xE5890000;     // str r0, [r9]
constexpr std::uint32_t ldrR6Pc = 0xE59F6008;     // ldr r6, [pc, #8]
constexpr std::uint32_t ldrR7Pc = 0xE59F7008;     // ldr r7, [pc, #8]
constexpr std::uint32_t strR7R6 = 0xE5867000;     // str r7, [r6]
constexpr std::uint32_t subsPcLr4 = 0xE25EF004;   // subs pc, lr, #4
constexpr std::uint32_t strR2R1 = 0xE5812000;     // str r2, [r1]
constexpr std::uint32_t strR3R1 = 0xE5813000;     // str r3, [r1]
constexpr std::uint32_t ldrR4R1 = 0xE5914000;     // ldr r4, [r1]
constexpr std::uint32_t ldrR5R1 = 0xE5915000;     // ldr r5, [r1]
}  // namespace insn

class ExactInterrupts : public ::testing::Test {
protected:
    void SetUp() override { board_ = std::make_unique<Board>(); }

    Board& board() { return *board_; }
    void code(std::uint32_t at, std::initializer_list<std::uint32_t> words) {
        for (std::uint32_t w : words) {
            board().write32(at, w);
            at += 4;
        }
    }
    void additions(std::uint32_t at, unsigned n) {
        for (unsigned i = 0; i < n; ++i) board().write32(at + 4 * i, insn::addR0);
        board().write32(at + 4 * n, insn::self);
    }
    // A handler for `source` that keeps r0 at kResult, acknowledges and returns.
    void handlerKeepingR0(IrqSource source, std::uint32_t extraAck = 0, std::uint32_t extraAckValue = 0) {
        std::vector<std::uint32_t> words = {insn::strR0R9};
        if (extraAck != 0) words.insert(words.end(), {insn::ldrR6Pc, insn::ldrR7Pc, insn::strR7R6, 0xEA000001,
                                                      extraAck, extraAckValue});
        words.insert(words.end(), {insn::ldrR6Pc, insn::ldrR7Pc, insn::strR7R6, insn::subsPcLr4, I_ISPC,
                                   bitOf(source)});
        for (std::size_t i = 0; i < words.size(); ++i) board().write32(kHandler + 4 * i, words[i]);
        board().write32(kTable + 0x20 + 4 * static_cast<unsigned>(source), kHandler);
        board().bus.sfrWrite(INTCON, 0x1, 4);  // vectored, IRQ on, FIQ off
        board().bus.sfrWrite(INTMSK, ~(bitOf(source) | kBitGlobal), 4);
        board().write32(kResult, 0xFFFFFFFF);
    }
    void startCore() {
        board().cpu.resetCore(kCode);
        board().cpu.setBankedReg(arm_mode::kIrq, 13, 0x0C7F0000);
        board().cpu.setCpsr(arm_mode::kSupervisor);  // IRQ open
        board().cpu.setReg(0, 0);
        board().cpu.setReg(9, kResult);
    }
    std::uint32_t landing() {
        EXPECT_EQ(board().runFor(milliseconds(1)), StopReason::TimeReached) << board().reportText();
        return board().read32(kResult);
    }
    // Instructions' worth of board time at the current MCLK (four cycles each).
    Picos instructions(unsigned n) const { return Picos{n} * 4 * kPicosPerSecond / board_->clock.mclkHz(); }

    std::unique_ptr<Board> board_;
};

// Timer 0 at MCLK / 2: a tick is half an instruction, so each two ticks more
// move the interrupt by exactly one addition.
TEST_F(ExactInterrupts, ATimerInterruptMovesOneInstructionForEveryTwoTicks) {
    std::vector<std::uint32_t> landed;
    for (std::uint32_t ticks = 100; ticks <= 394; ++ticks) {
        SetUp();
        handlerKeepingR0(IrqSource::TIMER0);
        // r1 = TCON, r2 = the count; TCNTB0 via r8.
        code(kCode, {0xE59F1010, 0xE59F8010, 0xE5882000, 0xE3A03002, insn::strR3R1, 0xEA000001, TCON, TCNTB0,
                     0xE3A03001, insn::strR3R1});
        // ldr r1,[pc,#16]; ldr r8,[pc,#16]; str r2,[r8]; mov r3,#2; str r3,[r1]; b +1; .word TCON, TCNTB0;
        // mov r3,#1 (start, one shot); str r3,[r1]
        additions(kCode + 40, kAdditions);
        startCore();
        board().cpu.setReg(2, ticks);
        const std::uint32_t at = landing();
        ASSERT_LT(at, kAdditions) << ticks << " ticks: the interrupt was not taken inside the additions";
        landed.push_back(at);
    }
    for (std::size_t i = 2; i < landed.size(); ++i)
        EXPECT_EQ(landed[i], landed[i - 2] + 1) << "from " << 100 + i - 2 << " to " << 100 + i << " ticks";
    EXPECT_EQ(landed.back() - landed.front(), (394u - 100u) / 2);
}

TEST_F(ExactInterrupts, ATimerReadSeesTheTicksBetweenTwoStretches) {
    for (unsigned apart : {10u, 11u, 50u, 97u, 190u}) {
        SCOPED_TRACE(std::to_string(apart) + " additions apart");
        SetUp();
        constexpr std::uint32_t TCNTO0 = kTimers + 0x14;
        // ldr r1,[pc,#..] = TCON ... start a long count, then read TCNTO0, additions, read it again.
        code(kCode, {0xE59F1014, 0xE59F8014, 0xE3A02CFF, 0xE5882000, 0xE3A03002, insn::strR3R1, 0xEA000001, TCON,
                     TCNTB0, 0xE3A03001, insn::strR3R1, 0xE59F1004, insn::ldrR4R1, 0xEA000000, TCNTO0});
        // ... mov r2,#0xFF00; str r2,[r8]; mov r3,#2; str r3,[r1]; b +1; words; mov r3,#1; str r3,[r1];
        // ldr r1,[pc,#4] (TCNTO0); ldr r4,[r1]; b +0; .word TCNTO0
        const std::uint32_t line = kCode + 4 * 15;
        for (unsigned i = 0; i < apart; ++i) board().write32(line + 4 * i, insn::addR0);
        code(line + 4 * apart, {insn::ldrR5R1, insn::self});
        startCore();
        board().cpu.setCpsr(0xC0 | arm_mode::kSupervisor);
        ASSERT_EQ(board().runFor(microseconds(200)), StopReason::TimeReached) << board().reportText();
        const std::uint32_t first = board().cpu.reg(4), second = board().cpu.reg(5);
        // From one read to the other: the first read, the branch and the additions.
        EXPECT_EQ(first - second, 2 * (apart + 2)) << "TCNTO0 read " << first << " then " << second;
    }
}

// A character leaving UART0 raises its transmit interrupt; one more step of
// UBRDIV0 makes the character 10 bits x 16 cycles longer: 40 instructions.
TEST_F(ExactInterrupts, AUartInterruptMovesWithTheCharactersLength) {
    std::vector<std::uint32_t> landed;
    for (std::uint32_t divisor = 2; divisor <= 8; ++divisor) {
        SetUp();
        handlerKeepingR0(IrqSource::UTXD0);
        board().bus.sfrWrite(kUart0 + 0x00, 0x3, 4);      // ULCON0: 8N1
        board().bus.sfrWrite(kUart0 + 0x08, 0x0, 4);      // UFCON0: no FIFO
        board().bus.sfrWrite(kUart0 + 0x28, divisor, 4);  // UBRDIV0
        board().bus.sfrWrite(kUart0 + 0x04, 0x4, 4);      // UCON0: transmit by interrupt, pulse
        board().bus.sfrWrite(I_ISPC, bitOf(IrqSource::UTXD0), 4);  // the empty holding register's request
        // ldr r1,[pc,#0] = UTXH0; b +0; .word; mov r3,#'U'; strb r3,[r1] twice: the second
        // waits in the holding register until the first has left.
        code(kCode, {0xE59F1000, 0xEA000000, kUart0 + 0x20, 0xE3A03055, 0xE5C13000, 0xE5C13000});
        additions(kCode + 24, kAdditions);
        startCore();
        landed.push_back(landing());
        ASSERT_LT(landed.back(), kAdditions) << "divisor " << divisor;
    }
    for (std::size_t i = 1; i < landed.size(); ++i) EXPECT_EQ(landed[i], landed[i - 1] + 40) << "divisor " << i + 2;
}

// BDMA0 feeding the IIS FIFO from RAM, the interface started by a store after
// k additions: the terminal count's interrupt lands k additions later, with
// the interface's slots as events of their own and caught up when looked at.
TEST_F(ExactInterrupts, ADmaEndMovesWithTheInstructionThatStartedTheTransfer) {
    for (bool lazy : {false, true}) {
        SCOPED_TRACE(lazy ? "lazy interface" : "eager interface");
        std::vector<std::uint32_t> landed;
        for (unsigned k = 0; k < 40; ++k) {
            SetUp();
            board().iis.setLazy(lazy);
            handlerKeepingR0(IrqSource::BDMA0);
            constexpr std::uint32_t kSamples = 0x0C200000;
            for (unsigned i = 0; i < 16; ++i) board().write32(kSamples + 4 * i, 0x01000100u * (i + 1));
            // As the player's own playback sets the channel and the interface up,
            // prescaler 0 for a slot every 64 instructions: 32 half-words, 8 into
            // the FIFO at once and the last one 24 slots later.
            board().bus.sfrWrite(IISPSR, 0x00, 4);
            board().bus.sfrWrite(BDISRC0, kSamples | 0x50000000, 4);  // half-words, incrementing
            board().bus.sfrWrite(BDIDES0, 0x71D18010, 4);             // to IISFIF, fixed
            board().bus.sfrWrite(BDCON0, 0, 4);
            board().bus.sfrWrite(BDICNT0, 64 | 0x44D00000, 4);         // IIS, handshake, at the end, enabled
            board().bus.sfrWrite(IISMOD, 0x89, 4);
            board().bus.sfrWrite(IISFCON, 0xA00, 4);
            for (unsigned i = 0; i < k; ++i) board().write32(kCode + 4 * i, insn::addR0);
            code(kCode + 4 * k, {0xE5813000});  // str r3, [r1]: IISCON, the interface on
            additions(kCode + 4 * k + 4, kAdditions);
            startCore();
            board().cpu.setReg(1, IISCON);
            board().cpu.setReg(3, 0x23);
            landed.push_back(landing());
            ASSERT_LT(landed.back(), k + kAdditions) << k << " additions first: not taken in the line";
            ASSERT_GT(landed.back(), k) << k << " additions first: taken before the interface started";
        }
        for (std::size_t k = 1; k < landed.size(); ++k)
            EXPECT_EQ(landed[k], landed[k - 1] + 1) << k << " additions first";
    }
}

// An edge on EINT6 (the left button's pin) half an instruction later lands
// one instruction later every two steps.
TEST_F(ExactInterrupts, AnExternalPinEdgeLandsOnTheInstructionItFallsIn) {
    std::vector<std::uint32_t> landed;
    for (unsigned half = 0; half < 40; ++half) {
        SetUp();
        handlerKeepingR0(IrqSource::EINT4567, EXTINTPND, 0xC);
        board().bus.sfrWrite(PCONG, 0xF000, 4);
        board().bus.sfrWrite(PUPG, 0x0, 4);
        board().bus.sfrWrite(EXTINT, 0x22000000, 4);
        board().bus.sfrWrite(EXTINTPND, 0xF, 4);
        board().bus.sfrWrite(I_ISPC, bitOf(IrqSource::EINT4567), 4);
        additions(kCode, kAdditions);
        startCore();
        const Picos edge = board().now() + instructions(1000) + instructions(half) / 2 + 1;
        board().inputs.pressAt(Input::LeftButton, edge);
        landed.push_back(landing());
        ASSERT_LT(landed.back(), kAdditions) << half;
    }
    for (std::size_t i = 2; i < landed.size(); ++i) EXPECT_EQ(landed[i], landed[i - 2] + 1) << "step " << i;
}

}  // namespace
}  // namespace vuzo
