#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>

#include "debug/gdb_server.h"
#include "support/firmware_fixture.h"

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
    if (std::system("gdb-multiarch --version > /dev/null 2>&1") != 0)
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
        " -ex continue -ex 'print $pc' -ex delete -ex detach " VUZO_FIRMWARE_DIR "/vuzo.elf 2>&1";
    std::string output;
    if (FILE* gdb = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, gdb)) > 0;) output.append(buffer, got);
        ::pclose(gdb);
    }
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

}  // namespace
}  // namespace vuzo::testing
