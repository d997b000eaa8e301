// vuzo-emu with --gdb: a debugger attaches to a board that is already
// running, looks, detaches and the board runs on; a second one kills it.
// The board time reported in between shows where each session began.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/host_commands.h"

namespace vuzo::testing {
namespace {

namespace fs = std::filesystem;

// vuzo-emu with `arguments`, its output into files; the process id, or -1.
pid_t startEmulator(const std::vector<std::string>& arguments, const fs::path& out, const fs::path& err) {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // The child opens these as its standard output and standard error. The tests use the same
    // folder in every run, so O_TRUNC is needed: without it waitFor could find its text in the
    // output of an earlier run.
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The array holds pointers into the caller's strings, which outlive the spawn call. It starts
    // with the program's path and must end with a null pointer.
    std::vector<char*> argv{const_cast<char*>(VUZO_EMU_PATH)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t emulator = -1;
    // posix_spawn returns an error number instead of setting errno, and 0 means the child was
    // started.
    const int failed = posix_spawn(&emulator, VUZO_EMU_PATH, &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    return failed == 0 ? emulator : -1;
}

// Reads the whole file again every 20 ms until the text is in it, and gives up after 30 s. The
// file is looked at before the clock, so text already there is found without a sleep.
bool waitFor(const fs::path& file, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (readFile(file).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Takes the time out of a log line: "gdb detached at 1.250 s of board time" gives 1.25. Without
// such a line the result is -1, which fails the callers' comparisons with 0 and 3 seconds. The
// event becomes part of a regular expression, so it should be plain words.
double boardSecondsIn(const std::string& text, const std::string& event) {
    std::smatch match;
    if (!std::regex_search(text, match, std::regex("gdb " + event + " at ([0-9.]+) s of board time"))) return -1;
    return std::stod(match[1]);
}

TEST(RunnerGdb, AttachesToARunningBoardDetachesAndIsKilledLater) {
    if (!haveGdbMultiarch())
        GTEST_SKIP() << "gdb-multiarch is not installed (scripts/install-deps.sh installs it)";
    const fs::path dir = fs::path(VUZO_TEST_OUTPUT_DIR) / "runner-gdb";
    fs::create_directories(dir);
    const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
    const std::string port = std::to_string(freeLoopbackPort());

    const std::string elf = VUZO_FIRMWARE_DIR "/vuzo.elf", media = VUZO_MEDIA_DIR "/manifest.txt";
    const pid_t emulator = startEmulator({"-f", elf, "--media", media, "--gdb", port}, out, err);
    ASSERT_GT(emulator, 0);

    // The board runs from the start, with no debugger: wait for its banner.
    ASSERT_TRUE(waitFor(out, "MTyR Firmware")) << readFile(err);
    ASSERT_NE(readFile(err).find("gdb can attach on 127.0.0.1:" + port), std::string::npos) << readFile(err);

    // -nx keeps the user's gdb settings out, -batch makes gdb leave after its last command, and
    // timeout ends a session that hangs after 60 s.
    const std::string gdb = "timeout 60 gdb-multiarch -nx -batch -ex 'set architecture armv4t' -ex 'target remote 127.0.0.1:" +
                            port + "' ";
    // The ELF file gives gdb the symbols to find the variable by name. "$1 = " is how gdb shows
    // its first printed value, so finding it proves the read worked, whatever the value is.
    const std::string first = commandOutput(gdb + "-ex 'print indiceDeReproduccion' -ex detach '" + elf + "' 2>&1");
    EXPECT_NE(first.find("$1 = "), std::string::npos) << first;
    EXPECT_NE(first.find("[Inferior 1 (Remote target) detached]"), std::string::npos) << first;
    // Gives the board time to run on alone, so that the kill falls at a later board time than the
    // detach.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string second = commandOutput(gdb + "-ex kill '" + elf + "' 2>&1");

    int status = 0;
    // Blocks until the emulator has ended after the kill; only then is its log complete enough to
    // read.
    const pid_t ended = ::waitpid(emulator, &status, 0);
    const std::string log = readFile(err);
    ASSERT_EQ(ended, emulator);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
    const double detached = boardSecondsIn(log, "detached");
    const double killed = boardSecondsIn(log, "killed the board");
    EXPECT_GT(detached, 0.0) << log;  // the board had run before the first session
    EXPECT_GT(killed, detached) << log << second;  // and ran on between the sessions
    EXPECT_NE(log.find("(killed by gdb)"), std::string::npos) << log;
}

// The script's key press reaches a board that gdb lets run: the breakpoint in
// the keypad handler is hit, and the script's end ends the run, which gdb
// hears as the program's exit.
TEST(RunnerGdb, AScriptsKeyPressHitsABreakpointWhileGdbLetsTheBoardRun) {
    if (!haveGdbMultiarch())
        GTEST_SKIP() << "gdb-multiarch is not installed (scripts/install-deps.sh installs it)";
    const fs::path dir = fs::path(VUZO_TEST_OUTPUT_DIR) / "runner-gdb-script";
    fs::create_directories(dir);
    const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt", script = dir / "keys.txt";
    // The key goes down at 1 s of board time, the one console check comes at 2 s, and the run ends
    // at 3 s.
    std::ofstream(script) << "at 1s hold key 5 100ms\n"
                             "at 2s expect console \"MTyR Firmware\"\n"
                             "at 3s end\n";
    const std::string port = std::to_string(freeLoopbackPort());
    const std::string elf = VUZO_FIRMWARE_DIR "/vuzo.elf", media = VUZO_MEDIA_DIR "/manifest.txt";
    const pid_t emulator = startEmulator(
        {"-f", elf, "--media", media, "--script", script.string(), "--gdb", port, "--gdb-wait"}, out, err);
    ASSERT_GT(emulator, 0);
    // With --gdb-wait the board holds until gdb comes, so the breakpoint can be set before the key
    // press at 1 s.
    ASSERT_TRUE(waitFor(err, "waiting for gdb on 127.0.0.1:" + port)) << readFile(err);

    // The first "continue" runs until the key press stops the board in the handler, where the
    // print compares the program counter with the handler's address. The second lets the script go
    // on to its end, and without it gdb would leave before the check at 2 s.
    const std::string output = commandOutput(
        "timeout 60 gdb-multiarch -nx -batch -ex 'set architecture armv4t' -ex 'target remote 127.0.0.1:" + port +
        "' -ex 'break isr_keypad' -ex continue -ex 'print $pc == isr_keypad' -ex continue '" + elf + "' 2>&1");
    int status = 0;
    ASSERT_EQ(::waitpid(emulator, &status, 0), emulator);
    const std::string log = readFile(err);
    EXPECT_NE(output.find("Breakpoint 1, "), std::string::npos) << output;
    EXPECT_NE(output.find("$1 = true"), std::string::npos) << output;
    // gdb prints this when the remote side reports an exit with status 0, so the script's end
    // reached gdb as an exit and not as a lost connection.
    EXPECT_NE(output.find("[Inferior 1 (Remote target) exited normally]"), std::string::npos) << output;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
    EXPECT_NE(log.find("1 checks held, 0 failed"), std::string::npos) << log;
    // The script ends at 3 s, so gdb cannot have been told of the end earlier; a missing log line
    // gives -1 and fails as well.
    EXPECT_GE(boardSecondsIn(log, "saw the run end"), 3.0) << log;
}

}  // namespace
}  // namespace vuzo::testing
