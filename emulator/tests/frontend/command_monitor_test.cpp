// The monitor's commands on a board here: every one answered with one line
// that says what was done or why not, the inputs landing at the board's
// present time and going into the record of the session.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "frontend/command_monitor.h"
#include "support/firmware_fixture.h"
#include "support/host_commands.h"

namespace vuzo::testing {
namespace {

namespace fs = std::filesystem;

// Feeds command lines to a CommandMonitor as text and checks its replies and what they leave
// behind. SetUp builds a chain on the fixture's board: a recorder writing session.txt, a live
// session given that recorder, a channel, and the monitor over board, session and channel. The
// tests hand lines straight to the monitor through answer() and move the board's time on with
// runFor, so commands given between two runs share one board time. One test walks a table of
// commands whose order matters; the other sends an input, lets the firmware react and reads the
// record back.
class CommandMonitorTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        // The process id keeps two test processes running at once out of each other's folder.
        folder_ = fs::path(VUZO_TEST_OUTPUT_DIR) / ("command-monitor-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        recorder_.emplace((folder_ / "session.txt").string(), board().now());
        session_.emplace(board(), &*recorder_);
        channel_.emplace(MonitorEndpoint{}, [](const std::string&) {});
        monitor_.emplace(board(), *session_, *channel_);
    }
    void TearDown() override {
        fs::remove_all(folder_);
        PlayerTest::TearDown();
    }
    std::string answer(const std::string& line) { return monitor_->answer(line); }
    std::string file(const std::string& name) const { return (folder_ / name).string(); }

    fs::path folder_;
    // Members are destroyed from the last one up, so the monitor goes before the channel, the
    // session and the recorder it was built on.
    std::optional<SessionRecorder> recorder_;
    std::optional<LiveSession> session_;
    std::optional<MonitorChannel> channel_;
    std::optional<CommandMonitor> monitor_;
};

TEST_F(CommandMonitorTest, EveryCommandIsAnsweredWithOneLineSayingWhatWasDoneOrWhyNot) {
    runFor(milliseconds(1500));
    struct Case {
        std::string line;
        std::string answer;  // its beginning
    };
    // One reading serves the whole table, because answering a command does not run the board, not
    // even after "continue".
    const std::string at = formatTime(board().now());
    // The rows run in this order against one monitor: the second "pause" finds the board paused,
    // load-state reads the a.state saved before it, and shot.png/x.png fails because shot.png is
    // by then a file and not a folder. Durations come back in seconds, 300ms as 0.3s and 2ms as
    // 0.002s.
    const Case cases[] = {
        {"", ""},
        {"   # a comment", ""},
        {"time", "ok: board time " + at + ", "},
        {"pause", "ok: paused at " + at},
        {"pause", "ok: already paused at " + at},
        {"time", "ok: board time " + at},
        {"pause now", "error: 'pause' takes nothing after it"},
        {"hold left 300ms", "ok: at " + at + " hold left 0.3s"},
        {"press key 5", "ok: at " + at + " press key 5"},
        {"release key 5", "ok: at " + at + " release key 5"},
        {"type \"ab\\r\"", "ok: at " + at + " type \"ab\\r\""},
        {"bounce key 3 on 2ms seed 9", "ok: at " + at + " bounce key 3 on 0.002s seed 9"},
        {"bounce off", "ok: at " + at + " bounce off"},
        {"hold middle 1s", "error: unknown input 'middle': key 0..key F, left or right"},
        {"type abc", "error: 'type' needs a string in double quotes"},
        {"jump", "error: unknown command 'jump' (pause, continue, time, load-state FILE, quit, help, or a script action"},
        {"expect console \"Plataforma\"", "ok: the console has shown \"Plataforma\""},
        {"expect console \"no such text\"", "error: at " + at + " the console has not shown \"no such text\"; its last 200"},
        {"screenshot " + file("shot.png"), "ok: saved the panel as " + file("shot.png")},
        {"screenshot " + file("shot.png") + "/x.png", "error: " + file("shot.png") + "/x.png: "},
        {"save-state " + file("a.state"), "ok: saved the board at " + at + " as " + file("a.state")},
        {"load-state", "error: 'load-state' needs a file name"},
        {"load-state " + file("none.state"), "error: " + file("none.state") + ": cannot read the saved state"},
        {"load-state " + file("a.state"), "ok: loaded " + file("a.state") + ": the board at " + at},
        {"help", "ok: commands: pause, continue"},
        {"continue", "ok: running from " + at},
        {"continue", "ok: already running from " + at},
        {"quit", "ok: quitting at " + at},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string reply = answer(c.line);
        EXPECT_TRUE(reply.starts_with(c.answer)) << reply;
        EXPECT_EQ(reply.find('\n'), std::string::npos) << reply;
    }
    EXPECT_TRUE(monitor_->quitRequested());
    EXPECT_TRUE(fs::exists(file("shot.png")));
}

TEST_F(CommandMonitorTest, InputsLandNowAndAreRecorded) {
    runFor(milliseconds(1500));
    // Kept before the input, since the board's time has moved on when the record is checked.
    const Picos pressed = board().now();
    EXPECT_TRUE(answer("hold left 300ms").starts_with("ok: "));
    // The 300 ms hold ends within this run, which leaves the firmware 2.3 s to print how long the
    // button was down.
    runFor(milliseconds(2600));
    EXPECT_NE(console().find("Boton izquierdo pulsado durante"), std::string::npos) << console();
    EXPECT_TRUE(answer("expect console \"Vuzo encendido\"").starts_with("ok: "));
    // The file is read while the recorder still exists, so the "end" line must be written here
    // first.
    recorder_->finish(board().now());

    std::ifstream in(file("session.txt"));
    std::string all((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(all.find("at " + formatTime(pressed) + " hold left 0.3s\n"), std::string::npos) << all;
    EXPECT_NE(all.find("at " + formatTime(board().now()) + " end\n"), std::string::npos) << all;
    EXPECT_EQ(all.find("expect"), std::string::npos) << "a check is not an input: " << all;
}

}  // namespace
}  // namespace vuzo::testing
