// The profiler's stack rules on hand-made code, block by block: a BL and
// the ARMv4T MOV LR, PC idiom call, the block after the call returns, a BL
// whose condition failed calls nothing, a tail call takes the frame over, an
// IRQ opens a frame under what it interrupted, even just after a call, and
// a recursive function counts its inclusive instructions once per stack.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "board/firmware_image.h"
#include "bus/bus.h"
#include "core/diagnostics.h"
#include "core/scheduler.h"
#include "debug/profiler.h"

namespace vuzo::testing {
namespace {

constexpr std::uint32_t kBase = memory_map::kRamBase;
constexpr std::uint32_t kBl = 0xEB000000;      // BL (the offset does not matter here)
constexpr std::uint32_t kBlne = 0x1B000000;    // BLNE
constexpr std::uint32_t kBxLr = 0xE12FFF1E;    // BX LR
constexpr std::uint32_t kMovLrPc = 0xE1A0E00F;
constexpr std::uint32_t kBxR3 = 0xE12FFF13;
constexpr std::uint32_t kB = 0xEA000000;       // B
constexpr std::uint32_t kNop = 0xE1A00000;     // MOV R0, R0

// Functions of 0x100 bytes each at kBase: main, f, g, h, isr.
class ProfilerStack : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"main", "f", "g", "h", "isr"}) {
            symbols_.add({name, address(name, 0), 0x100, true});
        }
    }
    std::uint32_t address(const std::string& function, std::uint32_t offset) const {
        static const std::vector<std::string> order{"main", "f", "g", "h", "isr"};
        const auto at = std::find(order.begin(), order.end(), function) - order.begin();
        return kBase + 0x100 * static_cast<std::uint32_t>(at) + offset;
    }
    // A block of `words` at `function`+`offset`, put in memory.
    std::uint32_t place(const std::string& function, std::uint32_t offset, std::vector<std::uint32_t> words) {
        const std::uint32_t at = address(function, offset);
        std::memcpy(bus_.ram().data() + (at - kBase), words.data(), words.size() * 4);
        return at;
    }
    void run(Profiler& p, std::uint32_t at, std::uint32_t instructions) {
        p.blockExecuted(at, instructions, 1, time_);
        time_ += 1000;
    }
    std::string folded(const Profiler& p) const {
        std::ostringstream out;
        p.writeFolded(out, false);
        return out.str();
    }

    Scheduler scheduler_;
    Diagnostics diag_{scheduler_};
    Bus bus_{scheduler_, diag_};
    SymbolTable symbols_;
    Picos time_ = 0;
};

TEST_F(ProfilerStack, CallsReturnsAndAFailedConditionalCall) {
    const std::uint32_t m0 = place("main", 0, {kNop, kBl});          // calls f
    const std::uint32_t m1 = place("main", 8, {kNop, kBlne});        // BLNE not taken: falls through
    const std::uint32_t m2 = place("main", 0x10, {kMovLrPc, kBxR3});  // indirect call of g
    const std::uint32_t m3 = place("main", 0x18, {kNop, kNop, kNop});
    const std::uint32_t f0 = place("f", 0, {kNop, kNop, kBxLr});
    const std::uint32_t g0 = place("g", 0, {kBxLr});
    Profiler p(bus_, symbols_, 0);
    run(p, m0, 2);
    run(p, f0, 3);
    run(p, m1, 2);  // the return from f
    run(p, m2, 2);  // BLNE failed: still main
    run(p, g0, 1);
    run(p, m3, 3);
    p.stop(time_);
    EXPECT_EQ(folded(p), "main 9\nmain;f 3\nmain;g 1\n");
    EXPECT_EQ(p.function("main").inclusive.instructions, 13u);
    EXPECT_EQ(p.function("f").calls, 1u);
    EXPECT_EQ(p.function("g").calls, 1u);
    EXPECT_EQ(p.function("main").exclusive.time, 4000u);
}

TEST_F(ProfilerStack, ATailCallTakesTheFrameOverAndReturnsToTheFirstCaller) {
    const std::uint32_t m0 = place("main", 0, {kBl});
    const std::uint32_t m1 = place("main", 4, {kNop});
    const std::uint32_t f0 = place("f", 0, {kNop, kB});  // tail call of g
    const std::uint32_t g0 = place("g", 0, {kNop, kBxLr});
    Profiler p(bus_, symbols_, 0);
    run(p, m0, 1);
    run(p, f0, 2);
    run(p, g0, 2);
    run(p, m1, 1);  // g returns to main
    run(p, m1, 1);
    EXPECT_EQ(folded(p), "main 3\nmain;f 2\nmain;g 2\n");
}

TEST_F(ProfilerStack, AnInterruptIsUnderWhatItInterruptedEvenRightAfterACall) {
    const std::uint32_t m0 = place("main", 0, {kBl});
    const std::uint32_t m1 = place("main", 4, {kNop, kNop});
    const std::uint32_t f0 = place("f", 0, {kNop, kBxLr});
    const std::uint32_t isr = place("isr", 0, {kNop, kNop, kNop, kNop});
    Profiler p(bus_, symbols_, 0);
    run(p, m0, 1);
    // The IRQ is taken at f's first block, which has not run yet.
    p.exceptionEntered(isr, f0, time_);
    run(p, isr, 4);
    run(p, f0, 2);  // the handler returns to f's first block: the call goes on
    run(p, m1, 2);
    EXPECT_EQ(folded(p), "main 3\nmain;isr 4\nmain;f 2\n");
    EXPECT_EQ(p.function("isr").calls, 1u);
    EXPECT_EQ(p.function("f").calls, 1u);
}

TEST_F(ProfilerStack, RecursionCountsInclusiveInstructionsOncePerStack) {
    const std::uint32_t m0 = place("main", 0, {kBl});
    const std::uint32_t m1 = place("main", 4, {kNop});
    // h(n): BLNE h(n - 1), then return: called with 1, it calls itself once.
    const std::uint32_t h0 = place("h", 0, {kNop, kBlne});
    const std::uint32_t h1 = place("h", 8, {kBxLr});
    Profiler p(bus_, symbols_, 0);
    run(p, m0, 1);
    run(p, h0, 2);  // h(1): its BLNE is taken
    run(p, h0, 2);  // h(0): its BLNE is not ...
    run(p, h1, 1);  // ... so it falls through to the address its caller returns to: no return yet
    run(p, h1, 1);  // h(0) returned into h(1)
    run(p, m1, 1);  // h(1) returned into main
    EXPECT_EQ(p.function("h").calls, 2u);
    EXPECT_EQ(p.function("h").exclusive.instructions, 6u);
    EXPECT_EQ(p.function("h").inclusive.instructions, 6u);
    EXPECT_EQ(p.function("main").inclusive.instructions, 8u);
    EXPECT_EQ(folded(p), "main 2\nmain;h 3\nmain;h;h 3\n");
}

}  // namespace
}  // namespace vuzo::testing
