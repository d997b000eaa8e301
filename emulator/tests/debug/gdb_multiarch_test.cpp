#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "debug/gdb_server.h"
#include "support/firmware_fixture.h"
#include "support/host_commands.h"

namespace vuzo::testing {
namespace {

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// The real debugger in batch mode against the server, stopping in the keypad
// interrupt handler that a key press on the board runs.
class GdbMultiarchTest : public FirmwareTest {};

TEST_F(GdbMultiarchTest, BreaksInTheKeypadHandlerShowsStateStepsAndContinues) {
    if (!haveGdbMultiarch())
        GTEST_SKIP() << "gdb-multiarch is not installed (scripts/install-deps.sh installs it)";
    bootToMainLoop();
    const std::uint32_t playIndex = word("indiceDeReproduccion");
    // Two presses, so that the second continue stops in the handler again.
    board().inputs.hold(keyInput(0), board().now() + milliseconds(300), milliseconds(60));
    board().inputs.hold(keyInput(0), board().now() + milliseconds(900), milliseconds(60));

    GdbServer server(board(), 0);
    auto session = std::async(std::launch::async, [&] { return server.serveOneClient(); });
    const std::string command =
        "timeout 120 gdb-multiarch -nx -batch -ex 'set architecture armv4t' -ex 'target remote 127.0.0.1:" +
        std::to_string(server.port()) +
        "' -ex 'break isr_keypad' -ex continue -ex bt -ex 'print indiceDeReproduccion' -ex stepi -ex 'print $pc'"
        " -ex continue -ex 'print $pc' -ex delete -ex detach '" VUZO_FIRMWARE_DIR "/vuzo.elf' 2>&1";
    const std::string output = commandOutput(command);
    EXPECT_EQ(session.get(), GdbServer::End::Detached) << output;

    EXPECT_EQ(occurrences(output, "Breakpoint 1, "), 2u) << output;
    // The handler was entered from the interrupted main loop.
    EXPECT_NE(output.find("#0  isr_keypad"), std::string::npos) << output;
    EXPECT_NE(output.find(" in main "), std::string::npos) << output;
    EXPECT_NE(output.find("$1 = " + std::to_string(playIndex)), std::string::npos) << output;
    EXPECT_NE(output.find("<isr_keypad()+4>"), std::string::npos) << output;
    // The second continue stopped in the handler again, at its entry.
    EXPECT_NE(output.find("<isr_keypad()>\n[Inferior 1 (Remote target) detached]"), std::string::npos) << output;
    EXPECT_EQ(board().reportText(), "");
}

// Runs gdb-multiarch in batch mode on the firmware's symbols against a
// server on the board, with `commands` after connecting.
std::string runGdb(Board& board, const std::string& commands, GdbServer::End* end = nullptr) {
    GdbServer server(board, 0);
    auto session = std::async(std::launch::async, [&] { return server.serveOneClient(); });
    const std::string command = "timeout 120 gdb-multiarch -nx -batch -ex 'set architecture armv4t' -ex 'target remote 127.0.0.1:" +
                                std::to_string(server.port()) + "' " + commands + " -ex detach '" VUZO_FIRMWARE_DIR "/vuzo.elf' 2>&1";
    const std::string output = commandOutput(command);
    const GdbServer::End ended = session.get();
    if (end != nullptr) *end = ended;
    return output;
}

constexpr unsigned kMenuKey = 0x1, kForwardKey = 0x7;

TEST_F(GdbMultiarchTest, WatchAndRwatchStopOnTheFirmwaresAccessesWithOldAndNewValue) {
    if (!haveGdbMultiarch())
        GTEST_SKIP() << "gdb-multiarch is not installed (scripts/install-deps.sh installs it)";
    bootToMainLoop();
    ASSERT_EQ(word("rightleftButtonsClickRegister"), 1u);
    // The menu (which stores the 1 it already holds), then forward twice: 2, then 3.
    board().inputs.hold(keyInput(kMenuKey), board().now() + milliseconds(300), milliseconds(60));
    board().inputs.hold(keyInput(kForwardKey), board().now() + milliseconds(1500), milliseconds(60));
    board().inputs.hold(keyInput(kForwardKey), board().now() + milliseconds(2700), milliseconds(60));
    GdbServer::End end{};
    const std::string output = runGdb(board(),
        "-ex 'watch rightleftButtonsClickRegister' -ex continue -ex bt -ex 'x/2i $pc-4' -ex delete"
        " -ex 'rwatch rightleftButtonsClickRegister' -ex continue -ex 'x/2i $pc-4' -ex delete",
        &end);
    EXPECT_EQ(end, GdbServer::End::Detached) << output;
    // Hardware watchpoints, not gdb's single-stepping ones.
    EXPECT_NE(output.find("Hardware watchpoint 1: rightleftButtonsClickRegister\n\nOld value = 1\nNew value = 2"),
              std::string::npos) << output;
    EXPECT_NE(output.find("Hardware read watchpoint 2: rightleftButtonsClickRegister\n\nValue = 2"), std::string::npos)
        << output;
    // The store is moverEnPantalla's, in the keypad handler.
    EXPECT_NE(output.find("moverEnPantalla (paso=1) "), std::string::npos) << output;
    EXPECT_NE(output.find(" in isr_keypad () "), std::string::npos) << output;
    // gdb shows the PC right after the accessing instruction, not one later:
    // the instruction before each stop's PC is the store, then the load.
    std::vector<std::string> previous;  // the mnemonic before each "=> " line
    for (auto at = output.find("\n=> 0x"); at != std::string::npos; at = output.find("\n=> 0x", at + 1)) {
        const auto lineStart = output.rfind('\n', at - 1);
        const std::string line = output.substr(lineStart + 1, at - lineStart - 1);
        const auto mnemonic = line.find(":\t");
        previous.push_back(mnemonic == std::string::npos ? line : line.substr(mnemonic + 2, line.find('\t', mnemonic + 2) - mnemonic - 2));
    }
    ASSERT_EQ(previous.size(), 2u) << output;
    EXPECT_EQ(previous[0].substr(0, 3), "str") << output;
    EXPECT_EQ(previous[1].substr(0, 3), "ldr") << output;
    EXPECT_EQ(word("rightleftButtonsClickRegister"), 2u);
    EXPECT_EQ(board().reportText(), "");
}

TEST_F(GdbMultiarchTest, ShowsAndSetsTheBankedRegistersInTheKeypadHandler) {
    if (!haveGdbMultiarch())
        GTEST_SKIP() << "gdb-multiarch is not installed (scripts/install-deps.sh installs it)";
    bootToMainLoop();
    board().inputs.hold(keyInput(kMenuKey), board().now() + milliseconds(300), milliseconds(60));
    const std::uint32_t svcStack = board().cpu.bankedReg(arm_mode::kSupervisor, 13);
    const std::string output = runGdb(board(),
        "-ex 'break isr_keypad' -ex continue -ex 'info registers'"
        " -ex 'p $cpsr & 0x1f' -ex 'p $r13_irq == $sp' -ex 'p $spsr == $spsr_irq' -ex 'p/x $spsr & 0x1f'"
        " -ex 'p/x $r13_svc' -ex 'set $saved = $r13_svc' -ex 'set $r13_svc = 0x0c7f1230' -ex 'p/x $r13_svc'"
        " -ex 'set $r13_svc = $saved' -ex 'set $savedspsr = $spsr' -ex 'set $spsr = 0x600000d3' -ex 'p/x $spsr_irq'"
        " -ex 'set $spsr = $savedspsr' -ex 'set $r14_irq = $r14_irq' -ex delete");
    auto shows = [&](const std::string& text) { return output.find(text) != std::string::npos; };
    EXPECT_TRUE(shows("Breakpoint 1, ")) << output;
    for (const char* reg : {"\nr13_irq ", "\nr14_irq ", "\nspsr ", "\nspsr_svc ", "\nr8_fiq ", "\nr13_usr ", "\ncpsr "})
        EXPECT_TRUE(shows(reg)) << reg << output;
    EXPECT_FALSE(shows("\nf0 ")) << output;
    EXPECT_FALSE(shows("\nfps ")) << output;
    EXPECT_TRUE(shows("$1 = 18\n")) << output;  // IRQ mode
    EXPECT_TRUE(shows("$2 = true\n$3 = true\n")) << output;
    EXPECT_TRUE(shows("$4 = 0x13\n")) << output;  // interrupted in SVC mode
    char stack[16];
    std::snprintf(stack, sizeof stack, "0x%x\n", svcStack);
    EXPECT_TRUE(shows("$5 = " + std::string(stack))) << output;
    EXPECT_TRUE(shows("$6 = 0xc7f1230\n")) << output;
    EXPECT_TRUE(shows("$7 = 0x600000d3\n")) << output;
    EXPECT_EQ(output.find("Could not"), std::string::npos) << output;
    // Restored through gdb; the handler returns to SVC mode and the board runs on.
    EXPECT_EQ(board().cpu.bankedReg(arm_mode::kSupervisor, 13), svcStack);
    EXPECT_EQ(board().cpu.bankedReg(arm_mode::kIrq, -1) & 0x1F, 0x13u);
    runFor(milliseconds(500));
    EXPECT_EQ(board().cpu.cpsr() & 0x1F, 0x13u);
    EXPECT_EQ(board().reportText(), "");
}


// The PC values gdb printed with `print $pc`, in order.
std::vector<std::string> printedPcs(const std::string& output) {
    std::vector<std::string> pcs;
    const std::string mark = "(void (*)(void)) ";
    for (auto at = output.find(mark); at != std::string::npos; at = output.find(mark, at + 1))
        pcs.push_back(output.substr(at + mark.size(), output.find(' ', at + mark.size()) - at - mark.size()));
    return pcs;
}

TEST_F(GdbMultiarchTest, RunsBackwardsToTheInstructionsAndTheWriteTheForwardRunPassed) {
    if (!haveGdbMultiarch())
        GTEST_SKIP() << "gdb-multiarch is not installed (scripts/install-deps.sh installs it)";
    bootToMainLoop();
    // The menu, then forward twice: the variable goes 1, 2, 3, in the third handler.
    board().inputs.hold(keyInput(kMenuKey), board().now() + milliseconds(300), milliseconds(60));
    board().inputs.hold(keyInput(kForwardKey), board().now() + milliseconds(1500), milliseconds(60));
    board().inputs.hold(keyInput(kForwardKey), board().now() + milliseconds(2700), milliseconds(60));
    GdbServer::End end{};
    const std::string output = runGdb(board(),
        "-ex 'break isr_keypad' -ex continue -ex continue -ex continue -ex 'print rightleftButtonsClickRegister'"
        " -ex 'print $pc' -ex stepi -ex 'print $pc' -ex stepi -ex 'print $pc' -ex stepi -ex 'print $pc'"
        " -ex reverse-stepi -ex 'print $pc' -ex reverse-stepi -ex 'print $pc' -ex reverse-stepi -ex 'print $pc'"
        " -ex delete -ex 'watch rightleftButtonsClickRegister' -ex reverse-continue -ex bt -ex delete"
        " -ex reverse-finish -ex 'bt 1'"
        " -ex 'break isr_keypad' -ex reverse-continue -ex 'print rightleftButtonsClickRegister'"
        " -ex reverse-continue -ex reverse-continue",
        &end);
    EXPECT_EQ(end, GdbServer::End::Detached) << output;
    EXPECT_NE(output.find("$1 = 2"), std::string::npos) << output;
    // Three steps on and three back, through the same instructions.
    const std::vector<std::string> pcs = printedPcs(output);
    ASSERT_EQ(pcs.size(), 7u) << output;
    EXPECT_EQ(pcs[4], pcs[2]) << output;
    EXPECT_EQ(pcs[5], pcs[1]) << output;
    EXPECT_EQ(pcs[6], pcs[0]) << output;
    EXPECT_NE(pcs[3], pcs[0]) << output;
    // The last write before the third handler: the second one's, 1 to 2, seen backwards.
    EXPECT_NE(output.find("Hardware watchpoint 2: rightleftButtonsClickRegister\n\nOld value = 2\nNew value = 1"),
              std::string::npos) << output;
    EXPECT_NE(output.find(" in moverEnPantalla (paso=1) "), std::string::npos) << output;
    // Out of it (the first backtrace is the writer's), back into the handler, at its call.
    const auto watched = output.find("Old value = 2");
    ASSERT_NE(watched, std::string::npos) << output;
    const auto writer = output.find("\n#0  0x", watched);
    const auto caller = output.find("\n#0  0x", writer + 1);
    ASSERT_NE(caller, std::string::npos) << output;
    EXPECT_EQ(output.substr(output.find(" in ", caller), 16), " in isr_keypad (") << output;
    // Back to the second handler's entry, where the variable still held 1, then the first's,
    // then the start of the history.
    EXPECT_NE(output.find("Breakpoint 3, isr_keypad () "), std::string::npos) << output;
    EXPECT_NE(output.find("$9 = 1"), std::string::npos) << output;
    EXPECT_NE(output.find("No more reverse-execution history."), std::string::npos) << output;
    EXPECT_EQ(board().reportText(), "");
}

}  // namespace
}  // namespace vuzo::testing
