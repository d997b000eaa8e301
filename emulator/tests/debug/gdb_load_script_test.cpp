// The script that puts the player on a board through a GDB server, run by the
// real debugger against the emulator's server on a board whose monitor loaded
// nothing: the player must start from what the script loaded, and go on to
// behave exactly like a board the monitor loaded itself.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "debug/gdb_load_script.h"
#include "debug/gdb_server.h"
#include "support/firmware_fixture.h"
#include "support/host_commands.h"

namespace vuzo::testing {
namespace {

namespace fs = std::filesystem;

fs::path writeScript(const std::string& name, const std::string& text) {
    const fs::path dir = fs::path(VUZO_TEST_OUTPUT_DIR) / "gdb";
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << text;
    return dir / name;
}

TEST(GdbLoadScript, StartsThePlayerOnAnEmptyBoardLikeTheMonitorDoes) {
    if (!haveGdbMultiarch())
        GTEST_SKIP() << "gdb-multiarch is not installed (scripts/install-deps.sh installs it)";
    // gdb cannot name a file whose path holds a blank, as a checkout's may:
    // the script names copies in a plain folder, as a user would move them.
    const fs::path plain = fs::temp_directory_path() / ("vuzo-load-plain-" + std::to_string(::getpid()));
    fs::remove_all(plain);
    fs::create_directories(plain / "firmware");
    FirmwareImage image = firmwareImage();
    for (const char* file : {"vuzo.elf", "vuzo.bin"}) fs::copy_file(fs::path(VUZO_FIRMWARE_DIR) / file, plain / "firmware" / file);
    image.elfPath = (plain / "firmware" / "vuzo.elf").string();
    image.binPath = (plain / "firmware" / "vuzo.bin").string();
    fs::copy(VUZO_MEDIA_DIR, plain / "media", fs::copy_options::recursive);
    const MediaPack media = MediaPack::load((plain / "media" / "manifest.txt").string());
    const fs::path script = writeScript("vuzo-load.gdb", gdbLoadScript(image, &media));

    Board loaded(BoardOptions{.strict = true});
    loaded.loadNothing();
    // Halted somewhere in the monitor, in another mode, as a probe finds a
    // real board: the script itself must enter main in SVC mode.
    loaded.cpu.setCpsr(0x10);  // user mode, interrupts enabled
    loaded.cpu.setResumeAddress(0x0C7FFE00);
    GdbServer server(loaded, 0);
    // The run ends at 1 s of board time: gdb hears that the program exited.
    server.setRunEnd(seconds(1));
    auto session = std::async(std::launch::async, [&] { return server.serveOneClient(); });
    const std::string output = commandOutput("timeout 120 gdb-multiarch -nx -batch -ex 'target remote 127.0.0.1:" +
                                          std::to_string(server.port()) + "' -x '" + script.string() + "' 2>&1");
    fs::remove_all(plain);
    ASSERT_EQ(session.get(), GdbServer::End::RunEnded) << output;
    EXPECT_NE(output.find("[Inferior 1 (Remote target) exited normally]"), std::string::npos) << output;
    EXPECT_EQ(output.find("failed"), std::string::npos) << output;
    EXPECT_NE(loaded.console.text().find("MTyR Firmware 0.01"), std::string::npos) << loaded.console.text();
    // Idle in main's loop, in the mode main was entered in.
    EXPECT_EQ(loaded.cpu.cpsr() & 0x1F, 0x13u);
    for (const MediaEntry& entry : defaultMedia().entries())
        EXPECT_EQ(loaded.readBytes(entry.address, entry.bytes.size()), entry.bytes) << entry.name;

    // From here on the two boards get the same inputs: power on, the menu,
    // a song; everything they show must be the same.
    Board reference(BoardOptions{.strict = true});
    reference.load(firmwareImage(), defaultMedia());
    for (Board* board : {&loaded, &reference}) {
        ASSERT_EQ(board->runUntil(milliseconds(1500)), StopReason::TimeReached) << board->reportText();
        board->inputs.hold(Input::LeftButton, milliseconds(1600), milliseconds(300));
        board->inputs.hold(keyInput(5), milliseconds(5000), milliseconds(100));  // the first song
        ASSERT_EQ(board->runUntil(milliseconds(7000)), StopReason::TimeReached) << board->reportText();
    }
    EXPECT_EQ(loaded.console.text(), reference.console.text());
    EXPECT_TRUE(loaded.panel.lit());
    EXPECT_EQ(loaded.panel.grey(), reference.panel.grey());
    EXPECT_FALSE(loaded.codec.output().empty());
    EXPECT_EQ(loaded.codec.output().size(), reference.codec.output().size());
    EXPECT_EQ(loaded.reportText(), "");
}

// gdb's restore takes a file name up to the first blank, with no quoting: a
// path it would split, or a line break that would start a command of its
// own, must stop the script from being written at all.
TEST(GdbLoadScript, RefusesPathsGdbWouldSplitOrRunAsCommands) {
    for (const std::string folder : {"with space", "quote\"d", "apos'trophe", "back\\slash", "line\nbreak"}) {
        SCOPED_TRACE(folder);
        const fs::path dir = fs::temp_directory_path() / "vuzo-load-script" / folder;
        fs::create_directories(dir);
        FirmwareImage image = firmwareImage();
        image.elfPath = (dir / "vuzo.elf").string();
        image.binPath = (dir / "vuzo.bin").string();
        try {
            gdbLoadScript(image, nullptr);
            ADD_FAILURE() << "written";
        } catch (const InputError& e) {
            EXPECT_NE(std::string(e.what()).find(folder), std::string::npos) << e.what();
        }
        fs::remove_all(dir);
    }
}

}  // namespace
}  // namespace vuzo::testing
