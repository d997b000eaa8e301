// vuzo-emu --save-state, --load-state and a script's save-state: a run that
// goes on from a state saved in the middle of a script shows what the
// uninterrupted run shows, and ends in the same state.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/host_commands.h"

namespace vuzo::testing {
namespace {

namespace fs = std::filesystem;

// Starts the vuzo-emu program through a shell, one folder for each run, and compares the files the
// runs leave there. run() writes this script into the folder, makes it the working directory and
// keeps the output in out.txt, err.txt and status.txt for the tests to read. The second run of a
// test finds the first one's state through ../whole, so both folders must sit side by side under
// root_ and the first run must have succeeded before the second starts.
constexpr const char* kScript =
    "at 1.5s hold left 300ms\n"
    "at 2.95s hold key 5 100ms\n"
    "at 3s save-state middle.state   # the key is down, its release still to come\n"
    "at 3s type \"typed\"\n"
    "at 4.5s expect console \"Vuzo encendido\"\n"
    "at 4.5s screenshot song.png\n"
    "at 5s end\n";

class RunnerState : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name and the process id keep tests that run at the same time in other
        // processes out of each other's folders.
        root_ = fs::path(VUZO_TEST_OUTPUT_DIR) /
                ("runner-state-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                 std::to_string(::getpid()));
        fs::remove_all(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // A folder holding the script; the run's stdout, stderr and exit status in it.
    fs::path run(const std::string& name, const std::string& arguments) {
        const fs::path dir = root_ / name;
        fs::create_directories(dir);
        // The unnamed stream is closed at the end of this statement, so the script is on disk
        // before the shell starts the runner.
        std::ofstream(dir / "script.txt") << kScript;
        // Both outputs go to files, so the shell prints just the status from echo, with its
        // newline: hence the comparisons with "0\n" and "2\n".
        const std::string status = commandOutput("cd '" + dir.string() + "' && '" VUZO_EMU_PATH "' " + arguments +
                                                 " > out.txt 2> err.txt; echo $?");
        std::ofstream(dir / "status.txt") << status;
        return dir;
    }

    fs::path root_;
};

TEST_F(RunnerState, ARunFromAStateSavedMidScriptEndsAsTheWholeRun) {
    const fs::path whole = run("whole", "--script script.txt --save-state end.state");
    ASSERT_EQ(readFile(whole / "status.txt"), "0\n") << readFile(whole / "err.txt");
    ASSERT_TRUE(fs::exists(whole / "middle.state")) << readFile(whole / "err.txt");
    EXPECT_NE(readFile(whole / "err.txt").find("script.txt:3: saved the board at 3"), std::string::npos)
        << readFile(whole / "err.txt");

    const fs::path resumed = run("resumed", "--load-state ../whole/middle.state --script script.txt --save-state end.state");
    ASSERT_EQ(readFile(resumed / "status.txt"), "0\n") << readFile(resumed / "err.txt");
    const std::string err = readFile(resumed / "err.txt");
    EXPECT_NE(err.find("loaded ../whole/middle.state: the board at 3.000"), std::string::npos) << err;
    // The checks since power-on hold: the console is part of the state.
    EXPECT_NE(err.find("script.txt: 1 checks held, 0 failed; ended at 5.000 s"), std::string::npos) << err;
    // The step that writes middle.state is itself at 3 s, the time of the state, so it counts as
    // done.
    EXPECT_FALSE(fs::exists(resumed / "middle.state")) << "a step before the state's time ran again";

    EXPECT_EQ(readFile(resumed / "song.png"), readFile(whole / "song.png"));
    const std::string all = readFile(whole / "out.txt");
    const std::string after = readFile(resumed / "out.txt");
    // An empty text is the end of any text, so without this the next check would hold for a run
    // that printed nothing.
    ASSERT_FALSE(after.empty());
    EXPECT_TRUE(all.ends_with(after)) << after;
    EXPECT_EQ(readFile(resumed / "end.state"), readFile(whole / "end.state")) << "the two runs end in other states";
}

TEST_F(RunnerState, AStateOfAnotherPackStopsTheRunWithOneLine) {
    const fs::path whole = run("whole", "-t 0.5 --save-state end.state");
    ASSERT_EQ(readFile(whole / "status.txt"), "0\n") << readFile(whole / "err.txt");
    const fs::path other = run("other", "--no-media -t 0.5 --load-state ../whole/end.state");
    EXPECT_EQ(readFile(other / "status.txt"), "2\n");
    const std::string err = readFile(other / "err.txt");
    EXPECT_NE(err.find("vuzo-emu: ../whole/end.state: was saved with a media pack ("), std::string::npos) << err;
    // Exit status 2 alone would not tell whether the board had started before the state was
    // refused.
    EXPECT_EQ(err.find("stopped at"), std::string::npos) << "the board ran: " << err;
}

}  // namespace
}  // namespace vuzo::testing
