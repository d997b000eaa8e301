// vuzo-emu --monitor driven by socat, as a user drives it: over TCP on the
// loopback, one client at a time, and on standard input and output; and a
// recorded session (--record) replayed headless by --script, with the same
// console and the same picture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/emulator_process.h"
#include "support/host_commands.h"

namespace vuzo::testing {
namespace {

namespace fs = std::filesystem;

// Runs the emulator as a separate process and talks to its monitor through socat, then judges the
// answers, the exit status and the files left behind. The TCP tests start the emulator on a free
// port, wait for its "monitor on" message, and send commands through the shell line that
// socatSession builds; the standard input test lets socat start the emulator itself. Answers come
// back as one text, which linesOf splits so that the answer at index i belongs to command i. Each
// test ends its session with "quit", without which the emulator would not be done when the test
// waits for it.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A shell command that sends `commands` to the monitor at `port`, one line
// at a time with `pause` seconds between them, and prints what comes back.
std::string socatSession(unsigned port, const std::vector<std::string>& commands, double pause) {
    // For the command "time" and a pause of 0.2 the feed begins (printf '%s\n' 'time'; sleep
    // 0.200000; and so on. Commands stand in single quotes, so they may hold double quotes but no
    // single quote.
    std::string feed = "(";
    for (const std::string& c : commands) feed += "printf '%s\\n' '" + c + "'; sleep " + std::to_string(pause) + "; ";
    // The last sleep keeps the input open for another half second, and -t 2 lets socat wait up to
    // two seconds for answers after the input has ended.
    return feed + "sleep 0.5) | socat -t 2 - TCP:127.0.0.1:" + std::to_string(port);
}

class MonitorSession : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp here, and gtest then leaves out the test's body.
        if (!haveProgram("socat")) GTEST_SKIP() << "socat is missing (scripts/install-deps.sh installs it)";
        dir_ = fs::path(VUZO_TEST_OUTPUT_DIR) /
               ("monitor-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string file(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

TEST_F(MonitorSession, ATcpClientDrivesTheBoardAndASecondOneIsTurnedAway) {
    const unsigned port = freeLoopbackPort();
    EmulatorProcess emu({"--monitor", "tcp:" + std::to_string(port)}, dir_ / "emu");
    // Connecting before the emulator listens would be refused, so its message has to come first.
    ASSERT_TRUE(emu.waitForError("monitor on 127.0.0.1:" + std::to_string(port))) << emu.err();

    // Real time: the first client's commands a fifth of a second apart.
    std::string second;
    // The first client runs in the background for about 2.3 s, nine commands at 0.2 s and the
    // final 0.5 s, so the second one, 0.3 s in, finds it still connected. The second's answer goes
    // to a file to keep it out of the first's, and "wait" holds the shell until the first client
    // has finished.
    const std::string first = commandOutput(
        "(" + socatSession(port,
                           {"time", "pause", "time", "hold left 300ms", "continue", "save-state " + file("s.state"),
                            "time please", "load-state " + file("s.state"), "quit"},
                           0.2) +
        ") & sleep 0.3; echo time | socat -t 1 - TCP:127.0.0.1:" + std::to_string(port) + " > " + file("second.txt") +
        "; wait");
    second = readFile(dir_ / "second.txt");
    EXPECT_EQ(second, "error: the monitor already has a client; try again later\n");

    const std::vector<std::string> answers = linesOf(first);
    // Nine commands give nine answers: the refused "time please" gets its line too, and the second
    // client adds none here.
    ASSERT_EQ(answers.size(), 9u) << first;
    EXPECT_TRUE(answers[0].starts_with("ok: board time ")) << answers[0];
    EXPECT_TRUE(answers[0].ends_with(" instructions, running")) << answers[0];
    EXPECT_TRUE(answers[1].starts_with("ok: paused at ")) << answers[1];
    // Paused, time stands still: the second reading is the pause's.
    const std::string pausedAt = answers[1].substr(std::string("ok: paused at ").size());
    EXPECT_TRUE(answers[2].starts_with("ok: board time " + pausedAt + ", ")) << answers[2];
    EXPECT_TRUE(answers[2].ends_with("paused")) << answers[2];
    // An input given while paused lands at the pause's time, and "continue" starts from that same
    // time.
    EXPECT_EQ(answers[3], "ok: at " + pausedAt + " hold left 0.3s");
    EXPECT_EQ(answers[4], "ok: running from " + pausedAt);
    EXPECT_TRUE(answers[5].starts_with("ok: saved the board at ")) << answers[5];
    EXPECT_EQ(answers[6], "error: 'time' takes nothing after it");
    EXPECT_TRUE(answers[7].starts_with("ok: loaded " + file("s.state") + ": the board at ")) << answers[7];
    EXPECT_TRUE(answers[8].starts_with("ok: quitting at ")) << answers[8];
    EXPECT_EQ(emu.wait(), 0) << emu.err();
    EXPECT_NE(emu.err().find("stopped at"), std::string::npos) << emu.err();
    EXPECT_NE(emu.err().find("(quit from the monitor)"), std::string::npos) << emu.err();
}

TEST_F(MonitorSession, OnStandardInputTheAnswersHaveStandardOutputToThemselves) {
    // socat joins its own input and output to the emulator's, while the emulator inherits standard
    // error and so writes to err.txt. The last two commands arrive in one write and must still be
    // answered one by one.
    const std::string out = commandOutput("(printf 'time\\n'; sleep 0.3; printf 'bogus\\nquit\\n') | socat - EXEC:'" VUZO_EMU_PATH
                                          " --monitor stdio --fast' 2> " + file("err.txt"));
    const std::vector<std::string> answers = linesOf(out);
    // Any console text on standard output would add lines to these three.
    ASSERT_EQ(answers.size(), 3u) << out << readFile(dir_ / "err.txt");
    EXPECT_TRUE(answers[0].starts_with("ok: board time ")) << answers[0];
    EXPECT_TRUE(answers[1].starts_with("error: unknown command 'bogus'")) << answers[1];
    EXPECT_TRUE(answers[2].starts_with("ok: quitting at ")) << answers[2];
    // The console went to standard error.
    EXPECT_NE(readFile(dir_ / "err.txt").find("MTyR Firmware"), std::string::npos) << readFile(dir_ / "err.txt");
}

TEST_F(MonitorSession, ARecordedSessionReplaysHeadlessWithTheSameConsoleAndPicture) {
    const unsigned port = freeLoopbackPort();
    EmulatorProcess emu({"--monitor", "tcp:" + std::to_string(port), "--fast", "--record", file("session.txt")},
                        dir_ / "live");
    ASSERT_TRUE(emu.waitForError("monitor on 127.0.0.1:")) << emu.err();
    // The pause comes before the screenshot so that the picture and the quit fall at one board
    // time: live.png then shows the board as the session left it.
    const std::string answers = commandOutput(socatSession(
        port,
        {"time", "hold left 300ms", "bounce on 2ms seed 3", "hold key 7 150ms", "type \"typed\"", "hold key 5 200ms", "pause",
         "screenshot " + file("live.png"), "quit"},
        0.15));
    // The record is read only after the emulator has exited, when nothing more can be written to
    // it.
    ASSERT_EQ(emu.wait(), 0) << emu.err();
    EXPECT_EQ(answers.find("error"), std::string::npos) << answers;
    const std::string session = readFile(dir_ / "session.txt");
    // The record holds the normal form of the command, 150ms as 0.15s; the board time before it is
    // left open because it varies from run to run.
    EXPECT_NE(session.find(" hold key 7 0.15s\n"), std::string::npos) << session;
    EXPECT_NE(session.find(" bounce on 0.002s seed 3\n"), std::string::npos) << session;
    EXPECT_NE(session.find(" type \"typed\"\n"), std::string::npos) << session;

    // Both output streams of the replay go to files, so the exit status printed by echo is all
    // that comes back, "0" and a line end on success.
    const std::string status = commandOutput("'" VUZO_EMU_PATH "' --script " + file("session.txt") + " --screenshot " +
                                             file("replay.png") + " > " + file("replay.txt") + " 2> " +
                                             file("replay-err.txt") + "; echo $?");
    ASSERT_EQ(status, "0\n") << readFile(dir_ / "replay-err.txt");
    EXPECT_EQ(readFile(dir_ / "replay.txt"), emu.out());
    // Equal consoles alone could both lack the input; this line shows that the button press
    // reached the firmware.
    EXPECT_NE(emu.out().find("Boton izquierdo pulsado"), std::string::npos) << emu.out();
    EXPECT_EQ(readFile(dir_ / "replay.png"), readFile(dir_ / "live.png"));
}

}  // namespace
}  // namespace vuzo::testing
