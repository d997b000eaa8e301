// The exact profile: a drawing function called through the harness gets,
// inclusive, exactly the instructions and board time the CPU counted for the
// call, its callees are entered once per call, the parts add up to the
// whole, and the demo tour's drawing sits under the keypad's IRQ handler.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <sstream>

#include "debug/coverage.h"
#include "debug/profiler.h"
#include "support/emulator_process.h"
#include "support/firmware_fixture.h"
#include "support/host_commands.h"

namespace vuzo::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kScratch = 0x0C700000;  // free RAM above the media

class ProfilerTest : public FirmwareTest {
protected:
    void SetUp() override {
        FirmwareTest::SetUp();
        bootToMainLoop();
        profiler_ = std::make_unique<Profiler>(board().bus, board().symbols(), board().now());
        board().cpu.setExecutionProbe(profiler_.get());
    }
    void TearDown() override {
        board().cpu.setExecutionProbe(nullptr);
        FirmwareTest::TearDown();
    }
    std::unique_ptr<Profiler> profiler_;
};

TEST_F(ProfilerTest, AFunctionCalledThroughTheHarnessGetsExactlyTheInstructionsAndTimeOfTheCall) {
    const std::string text = "Vuzo";
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    board().writeBytes(kScratch, bytes);
    struct Case {
        const char* function;
        std::vector<std::uint32_t> args;
        const char* callee;  // entered once per character
        unsigned calleeEntries;
    };
    const Case cases[] = {{"lcd_puts", {8, 16, 0xF, kScratch}, "lcd_putchar", 4},
                          {"lcd_puts_x2", {8, 64, 0xF, kScratch}, "lcd_putchar_x2", 4},
                          {"lcd_clear", {}, nullptr, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        const Profiler::FunctionTotals before = profiler_->function(c.function);
        const std::uint64_t calleeBefore = c.callee ? profiler_->function(c.callee).calls : 0;
        const std::uint64_t instructions = board().cpu.instructionsExecuted();
        const Picos start = board().now();
        std::optional<std::uint32_t> result;
        if (c.args.empty())
            result = board().call(c.function);
        else
            result = board().call(c.function, {c.args[0], c.args[1], c.args[2], c.args[3]});
        ASSERT_TRUE(result.has_value());
        profiler_->stop(board().now());
        const Profiler::FunctionTotals after = profiler_->function(c.function);
        EXPECT_EQ(after.inclusive.instructions - before.inclusive.instructions,
                  board().cpu.instructionsExecuted() - instructions);
        EXPECT_EQ(after.inclusive.time - before.inclusive.time, board().now() - start);
        EXPECT_GT(after.inclusive.instructions - before.inclusive.instructions, 100u);
        if (c.callee) {
            EXPECT_EQ(profiler_->function(c.callee).calls - calleeBefore, c.calleeEntries);
            // The characters' own work is the callee's, not the caller's.
            EXPECT_LT(after.exclusive.instructions - before.exclusive.instructions,
                      (after.inclusive.instructions - before.inclusive.instructions) / 2);
        }
    }
}

TEST_F(ProfilerTest, ThePartsAddUpToTheWholeRunAndTheFoldedStacksCarryIt) {
    const std::uint64_t instructions = board().cpu.instructionsExecuted();
    const Picos start = board().now();
    // A left press: its IRQ handler and whatever it draws run inside the idle main loop.
    board().inputs.hold(Input::LeftButton, board().now(), milliseconds(300));
    runFor(seconds(2));
    profiler_->stop(board().now());
    const Profiler::Totals total = profiler_->total();
    EXPECT_EQ(total.instructions, board().cpu.instructionsExecuted() - instructions);
    EXPECT_EQ(total.time, board().now() - start);
    std::uint64_t exclusive = 0;
    for (const Profiler::FunctionTotals& f : profiler_->functions()) {
        exclusive += f.exclusive.instructions;
        EXPECT_LE(f.exclusive.instructions, f.inclusive.instructions) << f.name;
        EXPECT_LE(f.inclusive.instructions, total.instructions) << f.name;
    }
    EXPECT_EQ(exclusive, total.instructions);
    EXPECT_EQ(profiler_->function("main").inclusive.instructions, total.instructions);
    // isr_pb entered from the main loop, once per edge the button makes.
    EXPECT_GE(profiler_->function("isr_pb").calls, 1u);

    std::ostringstream folded;
    profiler_->writeFolded(folded, false);
    std::uint64_t sum = 0;
    bool handlerUnderMain = false;
    std::istringstream lines(folded.str());
    for (std::string line; std::getline(lines, line);) {
        const std::size_t space = line.rfind(' ');
        ASSERT_NE(space, std::string::npos) << line;
        sum += std::stoull(line.substr(space + 1));
        handlerUnderMain |= line.rfind("main;isr_pb", 0) == 0;
    }
    EXPECT_EQ(sum, total.instructions);
    EXPECT_TRUE(handlerUnderMain) << folded.str();
}

TEST_F(ProfilerTest, ADebuggerStopInsideABlockTakesBackWhatDidNotRun) {
    // lcd_clear's loop is one block of four instructions: stop at its third.
    Coverage coverage;
    struct Both : ExecutionProbe {
        ExecutionProbe* a;
        ExecutionProbe* b;
        void blockExecuted(std::uint32_t at, std::uint32_t n, std::uint64_t k, Picos t) override {
            a->blockExecuted(at, n, k, t);
            b->blockExecuted(at, n, k, t);
        }
        void blockCut(std::uint32_t at, std::uint32_t n, std::uint32_t ran) override {
            a->blockCut(at, n, ran);
            b->blockCut(at, n, ran);
        }
        void exceptionEntered(std::uint32_t h, std::uint32_t r, Picos t) override {
            a->exceptionEntered(h, r, t);
            b->exceptionEntered(h, r, t);
        }
    } both;
    both.a = profiler_.get();
    both.b = &coverage;
    board().cpu.setExecutionProbe(&both);
    const std::uint32_t clear = addressOf("lcd_clear");
    const std::uint32_t loop = clear + 0xC, store = clear + 0x14;
    board().cpu.setBreakpoints({store});
    const std::uint64_t instructions = board().cpu.instructionsExecuted();
    ASSERT_FALSE(board().call("lcd_clear").has_value());
    EXPECT_EQ(board().cpu.resumeAddress(), store);
    board().cpu.setBreakpoints({});
    ASSERT_EQ(board().runFor(seconds(1)), StopReason::CallReturned);
    board().cpu.setExecutionProbe(profiler_.get());

    EXPECT_EQ(profiler_->total().instructions, board().cpu.instructionsExecuted() - instructions);
    EXPECT_EQ(profiler_->function("lcd_clear").exclusive.instructions, 3 + 4 * 9600 + 1u);
    // The frame buffer's 9,600 words: each instruction of the loop ran once a word.
    for (std::uint32_t at = loop; at <= clear + 0x18; at += 4) EXPECT_EQ(coverage.executions(at), 9600u) << hex32(at);
    EXPECT_EQ(coverage.executions(clear), 1u);
}

TEST(ProfilerRun, TheDemoToursDrawingSitsUnderTheKeypadsIrqHandler) {
    const fs::path dir = fs::path(VUZO_TEST_OUTPUT_DIR) / "profile-tour";
    fs::create_directories(dir);
    // A copy, so that the tour's screenshots land beside it and not in the source tree.
    fs::copy_file(fs::path(VUZO_DEMO_DIR) / "tour.txt", dir / "tour.txt", fs::copy_options::overwrite_existing);
    EmulatorProcess run({"-f", std::string(VUZO_FIRMWARE_DIR) + "/vuzo.elf", "--media",
                         std::string(VUZO_MEDIA_DIR) + "/manifest.txt", "--script", (dir / "tour.txt").string(),
                         "--profile", (dir / "tour.folded").string()},
                        dir);
    ASSERT_EQ(run.wait(), 0) << run.err();
    const std::string folded = readFile(dir / "tour.folded");
    const std::string table = readFile(dir / "tour.txt");
    const std::string times = readFile(dir / "tour.time.folded");
    ASSERT_FALSE(folded.empty());
    // The menu redrawn after a key: drawing under the handler, under the loop it interrupted.
    EXPECT_NE(folded.find("\nmain;isr_keypad;mostrarMenu;lcd_puts_x2;lcd_putchar_x2;cell_row "), std::string::npos);
    EXPECT_NE(folded.find("\nmain;isr_keypad;viewPhotosList;lcd_putWallpaper "), std::string::npos);
    // The handler's debounce wait is its own time, not the main loop's.
    EXPECT_NE(folded.find("\nmain;isr_keypad;keypad_getchartime_held;delay_loop "), std::string::npos);
    // No handler is ever seen inside a drawing function's frame.
    std::istringstream lines(folded);
    std::uint64_t weights = 0;
    Picos nanos = 0;
    for (std::string line; std::getline(lines, line);) {
        weights += std::stoull(line.substr(line.rfind(' ') + 1));
        const std::size_t handler = line.find("isr_keypad");
        if (handler != std::string::npos) {
            EXPECT_EQ(line.rfind("main;isr_keypad", 0), 0u) << line;
        }
    }
    std::istringstream timeLines(times);
    std::size_t timeLineCount = 0;
    for (std::string line; std::getline(timeLines, line); ++timeLineCount) nanos += std::stoull(line.substr(line.rfind(' ') + 1));
    // The table's totals are the folded stacks' sums (each line cut to whole
    // nanoseconds), the board time the tour's 36.5 s to a block.
    std::smatch total;
    ASSERT_TRUE(std::regex_search(table, total, std::regex("Exact profile: ([0-9]+) instructions in ([0-9]+) ns")))
        << table.substr(0, 200);
    EXPECT_EQ(std::stoull(total[1]), weights);
    const std::uint64_t boardNanos = std::stoull(total[2]);
    EXPECT_NEAR(static_cast<double>(boardNanos), 36.5e9, 1000.0);
    EXPECT_LE(nanos, boardNanos);
    EXPECT_GE(nanos + timeLineCount, boardNanos);
}

}  // namespace
}  // namespace vuzo::testing
