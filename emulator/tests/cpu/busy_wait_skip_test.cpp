// Busy waits skipped on hand-assembled loops: each loop runs on two boards,
// one skipping and one executing every instruction, and the two must end in
// the same state (registers, flags, RAM, board time, instruction count);
// the loops that can be skipped must have been, the others not at all.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/s3cev40.h"

namespace vuzo {
namespace {

constexpr std::uint32_t kCode = 0x0C100000, kData = 0x0C200000, kStack = 0x0C7D0000;
constexpr std::uint32_t TCON = 0x01D50008, TCNTB0 = 0x01D5000C, TCNTO0 = 0x01D50014, PDATG = 0x01D20044;

// ldr r1,[r0]; cmp r1,#0; beq back: waits for a RAM flag.
const std::vector<std::uint32_t> kWaitFlag = {0xE5901000, 0xE3510000, 0x0AFFFFFC, 0xEAFFFFFE};
// subs r0,r0,#1; bne back: a register counter.
const std::vector<std::uint32_t> kCountRegister = {0xE2500001, 0x1AFFFFFD, 0xEAFFFFFE};
// A volatile counter at [sp, #4], as a compiler keeps it: load, test, load, decrement, store.
const std::vector<std::uint32_t> kCountMemory = {0xE59D3004, 0xE3530000, 0x1A000000, 0xEAFFFFFE,
                                                 0xE59D3004, 0xE2433001, 0xE58D3004, 0xEAFFFFF7};
// ldr r1,[r0]; ror r1,r1,#1; str r1,[r0]; b back: stores a value that changes, not by a step.
const std::vector<std::uint32_t> kScramble = {0xE5901000, 0xE1A010E1, 0xE5801000, 0xEAFFFFFB};
// ldr r1,[r0]; cmp r1,#0; b back: polls a register for ever (here a timer's count, which runs).
const std::vector<std::uint32_t> kPollForever = {0xE5901000, 0xE3510000, 0xEAFFFFFC};
// ldr r1,[r0]; tst r1,#2; beq out; subs r2,r2,#1; bne back; out: b .  (a key on PG1, or a budget)
const std::vector<std::uint32_t> kPollWithBudget = {0xE5901000, 0xE3110002, 0x0A000001,
                                                    0xE2522001, 0x1AFFFFFA, 0xEAFFFFFE};

// add r0,r0,#3; cmp r0,r1; blt back: counts up by 3 to a signed bound.
const std::vector<std::uint32_t> kCountUpToBound = {0xE2800003, 0xE1500001, 0xBAFFFFFC, 0xEAFFFFFE};
// add r5,r5,#1; ldr r1,[r0]; cmp r1,#0; beq back: ticks while it waits for a flag.
const std::vector<std::uint32_t> kTickWhileWaiting = {0xE2855001, 0xE5901000, 0xE3510000, 0x0AFFFFFB, 0xEAFFFFFE};
// str r1,[r0]; b back: writes a device register, the same value each time.
const std::vector<std::uint32_t> kWriteDevice = {0xE5801000, 0xEAFFFFFD};

struct LoopCase {
    std::string name;
    std::vector<std::uint32_t> code;
    // Registers, RAM, devices and events (kept alive in `keep`) before the run.
    std::function<void(Board&, std::vector<std::unique_ptr<Event>>& keep)> setUp;
    bool skippable;
    bool endsInTheRun = true;  // reaches its final `b .` within the run
};

struct EndState {
    std::array<std::uint32_t, 16> r{};
    std::uint32_t cpsr = 0;
    Picos now = 0;
    std::uint64_t instructions = 0;
    std::uint64_t skipped = 0;
    std::vector<std::uint8_t> data, stack;
    std::uint64_t exceptions = 0;
};

// The core, the time and the counts where the board stopped.
EndState coreStateOf(Board& board) {
    EndState s;
    for (int i = 0; i < 15; ++i) s.r[i] = board.cpu.reg(i);
    s.r[15] = board.cpu.resumeAddress();
    s.cpsr = board.cpu.cpsr();
    s.now = board.now();
    s.instructions = board.cpu.instructionsExecuted();
    s.skipped = board.cpu.instructionsSkipped();
    s.exceptions = board.cpu.exceptionsTaken();
    return s;
}

EndState runCase(const LoopCase& c, bool skip) {
    Board board(BoardOptions{.strict = true, .skipBusyWaits = skip});
    board.cpu.resetCore(kCode);
    board.cpu.setCpsr(arm_mode::kSupervisor | psr::kIrqDisable | psr::kFiqDisable);
    board.cpu.setReg(13, kStack);
    std::uint32_t at = kCode;
    for (std::uint32_t w : c.code) {
        board.write32(at, w);
        at += 4;
    }
    std::vector<std::unique_ptr<Event>> keep;
    c.setUp(board, keep);
    // Slices of odd lengths: a skip must never run past the end of a run.
    for (Picos slice : {microseconds(700), milliseconds(3), microseconds(1), milliseconds(11), milliseconds(40)})
        EXPECT_EQ(board.runFor(slice), StopReason::TimeReached) << board.reportText();
    EndState s = coreStateOf(board);
    s.data = board.readBytes(kData, 64);
    s.stack = board.readBytes(kStack - 32, 64);
    return s;
}

const std::vector<LoopCase>& cases() {
    static const std::vector<LoopCase> list = {
        {"a wait for a RAM flag that an event sets", kWaitFlag,
         [](Board& b, auto& keep) {
             b.cpu.setReg(0, kData);
             keep.push_back(std::make_unique<Event>("flag", [&b] { b.write32(kData, 1); }));
             b.scheduler.schedule(*keep.back(), nanoseconds(9'876'543));
         },
         true},
        {"a register counter", kCountRegister, [](Board& b, auto&) { b.cpu.setReg(0, 200'003); }, true},
        {"a register counter that wraps past zero", kCountRegister,
         [](Board& b, auto&) { b.cpu.setReg(0, 0); }, true, false},
        {"a counter in RAM", kCountMemory, [](Board& b, auto&) { b.write32(kStack + 4, 61'234); }, true},
        {"a counter in RAM that crosses the sign bit", kCountMemory,
         [](Board& b, auto&) { b.write32(kStack + 4, 0x80000000u + 30'000); }, true, false},
        {"a counter going up by 3 to a signed bound it does not hit exactly", kCountUpToBound,
         [](Board& b, auto&) {
             b.cpu.setReg(0, static_cast<std::uint32_t>(-300'000));
             b.cpu.setReg(1, 200'000);
         },
         true},
        {"a tick counted while waiting for a flag an event sets", kTickWhileWaiting,
         [](Board& b, auto& keep) {
             b.cpu.setReg(0, kData);
             b.cpu.setReg(5, 0xFFFFFF00u);
             keep.push_back(std::make_unique<Event>("flag", [&b] { b.write32(kData, 7); }));
             b.scheduler.schedule(*keep.back(), microseconds(23'456));
         },
         true},
        {"a loop writing a device register", kWriteDevice,
         [](Board& b, auto&) {
             b.cpu.setReg(0, 0x01D2002C);  // PDATE
             b.cpu.setReg(1, 0x1FF);
         },
         false},
        {"a store of a value that changes with no fixed step", kScramble,
         [](Board& b, auto&) {
             b.cpu.setReg(0, kData);
             b.write32(kData, 0x12345678);
         },
         false},
        {"a poll of a timer count that runs", kPollForever,
         [](Board& b, auto&) {
             b.cpu.setReg(0, TCNTO0);
             b.bus.sfrWrite(TCNTB0, 0xFFFF, 4);
             b.bus.sfrWrite(TCON, 0x2, 4);  // manual update
             b.bus.sfrWrite(TCON, 0x9, 4);  // start, auto reload
         },
         false},
        {"a poll of the keypad line with a budget, a key pressed by an event", kPollWithBudget,
         [](Board& b, auto& keep) {
             b.cpu.setReg(0, PDATG);
             b.cpu.setReg(2, 3'000'000);
             keep.push_back(std::make_unique<Event>("key", [&b] { b.keypad.setKey(5, true); }));
             b.scheduler.schedule(*keep.back(), microseconds(4'321));
         },
         true},
    };
    return list;
}

TEST(BusyWaitSkip, EndsInTheSameStateAsExecutingEveryInstruction) {
    for (const LoopCase& c : cases()) {
        SCOPED_TRACE(c.name);
        const EndState skipped = runCase(c, true);
        const EndState full = runCase(c, false);
        EXPECT_EQ(full.skipped, 0u);
        if (c.skippable)
            EXPECT_GT(skipped.skipped, skipped.instructions / 2) << "most of the loop should have been skipped";
        else
            EXPECT_EQ(skipped.skipped, 0u) << "nothing of this loop may be skipped";
        EXPECT_EQ(skipped.r, full.r);
        EXPECT_EQ(skipped.cpsr, full.cpsr);
        EXPECT_EQ(skipped.now, full.now);
        EXPECT_EQ(skipped.instructions, full.instructions);
        EXPECT_EQ(skipped.exceptions, full.exceptions);
        EXPECT_EQ(skipped.data, full.data);
        if (c.skippable && c.endsInTheRun) {
            const std::size_t at = (full.r[15] - kCode) / 4;
            EXPECT_TRUE(at < c.code.size() && c.code[at] == 0xEAFFFFFEu) << "the loop should have ended";
        }
        EXPECT_EQ(skipped.stack, full.stack);
    }
}

}  // namespace
}  // namespace vuzo

namespace vuzo {
namespace {

// Run the RAM counter's loop for a while, then let a debugger stop in it:
// at a watchpoint on the counter, then at a breakpoint inside the loop.
// Where and when the board stops, and what it shows, must not depend on
// whether the run before was skipped.
EndState debuggerStopsInALoop(bool skip) {
    Board board(BoardOptions{.strict = true, .skipBusyWaits = skip});
    board.cpu.resetCore(kCode);
    board.cpu.setCpsr(arm_mode::kSupervisor | psr::kIrqDisable | psr::kFiqDisable);
    board.cpu.setReg(13, kStack);
    std::uint32_t at = kCode;
    for (std::uint32_t w : kCountMemory) {
        board.write32(at, w);
        at += 4;
    }
    board.write32(kStack + 4, 5'000'000);
    EXPECT_EQ(board.runFor(milliseconds(30)), StopReason::TimeReached);
    board.cpu.setWatchpoints({Watchpoint{kStack + 4, 4, WatchKind::Write}});
    EXPECT_EQ(board.runFor(milliseconds(30)), StopReason::Watchpoint);
    EXPECT_EQ(board.cpu.resumeAddress(), kCode + 0x18) << "before the store of the counter";
    board.cpu.setWatchpoints({});
    board.cpu.setBreakpoints({kCode + 0x14});
    EXPECT_EQ(board.runFor(milliseconds(30)), StopReason::Breakpoint);
    board.cpu.setBreakpoints({});
    EXPECT_EQ(board.runFor(milliseconds(7)), StopReason::TimeReached);
    EndState s = coreStateOf(board);
    s.stack = board.readBytes(kStack - 32, 64);
    return s;
}

TEST(BusyWaitSkip, DebuggerStopsInASkippedLoopWhereAndWhenTheFullRunDoes) {
    const EndState skipped = debuggerStopsInALoop(true);
    const EndState full = debuggerStopsInALoop(false);
    EXPECT_GT(skipped.skipped, 0u);
    EXPECT_EQ(skipped.r, full.r);
    EXPECT_EQ(skipped.cpsr, full.cpsr);
    EXPECT_EQ(skipped.now, full.now);
    EXPECT_EQ(skipped.instructions, full.instructions);
    EXPECT_EQ(skipped.stack, full.stack);
}

}  // namespace
}  // namespace vuzo
