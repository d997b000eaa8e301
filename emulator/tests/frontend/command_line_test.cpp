// The tools' command lines as a user meets them: one set of exit codes for
// vuzo-emu, vuzo-media and vuzo-load-script, a message a person can read for
// every mistake, output files checked before the run, and the defaults that
// let vuzo-emu run from any folder.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/host_commands.h"

namespace vuzo::testing {
namespace {

namespace fs = std::filesystem;

// A status of -1 means the shell gave no exit status at all; a command killed by signal n shows as
// 128 + n, as the shell reports it.
struct Outcome {
    int status = -1;
    std::string out, err;
};

// `command` run by the shell from `folder`; its exit status, stdout and stderr.
Outcome run(const std::string& command, const fs::path& folder = fs::temp_directory_path()) {
    const fs::path dir = fs::path(VUZO_TEST_OUTPUT_DIR) / "command-line";
    fs::create_directories(dir);
    // Test processes may run side by side: the pid keeps their files apart, since an unseeded rand
    // gives the same sequence in each, and rand separates the calls within one process.
    const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(std::rand());
    const fs::path out = dir / ("out-" + tag), err = dir / ("err-" + tag);
    // Only the exit status reaches commandOutput, as both streams of the braced group go to files.
    // A redirection inside the command is applied after the group's and wins, which the /dev/full
    // tests rely on. The group's files are opened after the cd, so their paths must be absolute.
    // If the cd fails, its own non-zero status is what comes back.
    const std::string status = commandOutput("cd '" + folder.string() + "' && { " + command + " ; } >'" +
                                             out.string() + "' 2>'" + err.string() + "' </dev/null; echo $?");
    Outcome o{status.empty() ? -1 : std::stoi(status), readFile(out), readFile(err)};
    fs::remove(out);
    fs::remove(err);
    return o;
}

// Makes a path one shell word, spaces included; the path itself must hold no single quote.
std::string quoted(const std::string& path) { return "'" + path + "'"; }
const std::string kEmu = quoted(VUZO_EMU_PATH);
const std::string kMedia = quoted(VUZO_MEDIA_TOOL_PATH);
const std::string kLoadScript = quoted(VUZO_LOAD_SCRIPT_PATH);
const std::string kSoak = quoted(VUZO_SOAK_PATH);
const std::string kElf = quoted(std::string(VUZO_FIRMWARE_DIR) + "/vuzo.elf");

struct Case {
    std::string command;
    int status;
    std::string message;  // in stderr
};

TEST(CommandLine, MistakesGiveOneReadableLineAndExitCode2BeforeAnyRun) {
    const Case cases[] = {
        {kEmu + " --bogus", 2, "--bogus"},
        {kEmu + " --seconds -1", 2, "--seconds: must be 0 or more"},
        {kEmu + " --seconds soon", 2, "--seconds: not a number of seconds: soon"},
        {kEmu + " --gdb-wait", 2, "--gdb-wait requires --gdb"},
        {kEmu + " --scale 0", 2, "--scale"},
        {kEmu + " --firmware /no/such/vuzo.elf -t 0.1", 2, "/no/such/vuzo.elf"},
        {kEmu + " --media /no/such/manifest.txt -t 0.1", 2, "/no/such/manifest.txt"},
        // Output files are checked first: a long run does not end in a failed write.
        {kEmu + " --screenshot /no/such/dir/x.png -t 1000", 2, "--screenshot /no/such/dir/x.png: the folder /no/such/dir does not exist"},
        {kEmu + " --wav /no/such/dir/x.wav -t 1000", 2, "--wav /no/such/dir/x.wav: the folder /no/such/dir does not exist"},
        {kEmu + " --screenshot / -t 1000", 2, "--screenshot /: is a folder, not a file"},
        {kEmu + " --wav /dev/null/x.wav -t 1000", 2, "the folder /dev/null does not exist"},
        // A window that cannot be shown says why at once, whatever display variable is set.
        {"env -u WAYLAND_DISPLAY DISPLAY=:9999 " + kEmu + " --window -t 1000", 2,
         "--window: cannot open a window: no display answers at DISPLAY=:9999"},
        {"env -u DISPLAY WAYLAND_DISPLAY=vuzo-no-such-wayland " + kEmu + " --window", 2,
         "no display answers at WAYLAND_DISPLAY=vuzo-no-such-wayland"},
        {"env -u DISPLAY -u WAYLAND_DISPLAY " + kEmu + " --window", 2, "no display (DISPLAY and WAYLAND_DISPLAY are unset)"},
        {kMedia + " --bogus", 2, "unknown option --bogus"},
        {kMedia, 2, "no output folder"},
        {kMedia + " out --picture VELMO2=/no/such.png", 2, "/no/such.png"},
        {kMedia + " out --picture NOSUCH=/no/such.png", 2, "NOSUCH"},
        {kLoadScript + " --bogus", 2, "--bogus"},
        {kLoadScript + " --firmware /no/such/vuzo.elf -o x.gdb", 2, "/no/such/vuzo.elf"},
        {kLoadScript + " --firmware " + kElf + " -o /no/such/dir/x.gdb", 2, "/no/such/dir"},
    };
    // The status shows that the mistake was caught and the text that the user is told which one.
    // The limits of two line ends and 20 s show that neither a page of usage nor a long board run
    // came with it.
    for (const Case& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const Outcome o = run(c.command);
        EXPECT_EQ(o.status, c.status) << c.command << "\n" << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << c.command << ": stderr is\n" << o.err;
        EXPECT_LE(std::count(o.err.begin(), o.err.end(), '\n'), 2) << c.command << ": one line, not\n" << o.err;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << c.command << " ran a board first";
    }
}

// make run's choice: a display that does not answer gets the headless tour,
// and the user is told why.
TEST(CommandLine, MakeRunWithADisplayThatDoesNotAnswerPlaysTheTourHeadlessAndSaysWhy) {
    const fs::path dir = fs::path(VUZO_TEST_OUTPUT_DIR) / "run-player";
    fs::remove_all(dir);
    const Outcome o = run("env -u WAYLAND_DISPLAY DISPLAY=:9999 RUN_OUT='" + dir.string() + "' '" VUZO_SOURCE_DIR
                          "/scripts/run-player.sh' " + kEmu + " " + kElf + " '" VUZO_MEDIA_DIR "/manifest.txt' 2>&1");
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_NE(o.out.find("make run: cannot open a window: no display answers at DISPLAY=:9999"), std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("playing the demo tour headless"), std::string::npos) << o.out;
    EXPECT_TRUE(fs::exists(dir / "19-photo-1-again.png")) << o.out;
    EXPECT_TRUE(fs::exists(dir / "sound.wav")) << o.out;
}

TEST(CommandLine, MakeRunNamesTheVariableWhoseValueCannotWork) {
    const fs::path dir = fs::path(VUZO_TEST_OUTPUT_DIR) / "run-player-bad";
    fs::remove_all(dir);
    fs::create_directories(dir);
    // A plain file where a folder is wanted: file/out cannot be made under it, even by root, whom
    // a read-only folder would not stop.
    std::ofstream(dir / "file") << "x";
    // Ends before the manifest argument, so each case can put variables in front and a good or bad
    // manifest behind.
    const std::string player = "'" VUZO_SOURCE_DIR "/scripts/run-player.sh' " + kEmu + " " + kElf + " ";
    const std::string pack = "'" VUZO_MEDIA_DIR "/manifest.txt'";
    const std::pair<std::string, std::string> cases[] = {
        {"RUN_SECONDS=soon " + player + pack, "make run: RUN_SECONDS=soon: give the window's board time in seconds"},
        {"RUN_SECONDS=-1 " + player + pack, "make run: RUN_SECONDS=-1: "},
        {player + "'" + (dir / "none.txt").string() + "'", "make run: MEDIA=" + (dir / "none.txt").string() + ": no such manifest"},
        {player + "'" + dir.string() + "'", "make run: MEDIA=" + dir.string() + ": not a manifest file"},
        {"env -u WAYLAND_DISPLAY DISPLAY=:9999 RUN_OUT='" + (dir / "file" / "out").string() + "' " + player + pack,
         "make run: RUN_OUT=" + (dir / "file" / "out").string() + ": cannot make or write that folder"},
    };
    for (const auto& [command, message] : cases) {
        SCOPED_TRACE(command);
        const Outcome o = run(command + " 2>&1");
        // Status 2 keeps these apart from a display that does not answer, which is no mistake:
        // that run falls back to the headless tour and gives 0.
        EXPECT_EQ(o.status, 2) << o.out;
        EXPECT_NE(o.out.find(message), std::string::npos) << o.out;
    }
}

TEST(CommandLine, EveryToolsHelpListsTheExitCodes) {
    for (const std::string& tool : {kEmu, kMedia, kLoadScript}) {
        const Outcome o = run(tool + " --help");
        EXPECT_EQ(o.status, 0) << tool;
        // Each code is looked for together with its meaning, so the wording has to stay the same
        // in all three help texts.
        for (const char* code : {"0 success", "1 a script's check failed", "2 bad usage", "130 interrupted"})
            EXPECT_NE(o.out.find(code), std::string::npos) << tool << " --help says nothing of " << code << "\n" << o.out;
    }
}

TEST(CommandLine, TheRunnerFindsItsBuildsFirmwareAndMediaFromAnyFolderAndSaysWhich) {
    // run() starts the command in the temporary folder, so firmware and media cannot have been
    // found relative to the current one.
    const Outcome o = run(kEmu + " -t 0.5");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("Embest S3CEV40"), std::string::npos) << "the banner:\n" << o.out;
    EXPECT_NE(o.err.find(std::string(VUZO_FIRMWARE_DIR) + "/vuzo.elf"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find(std::string(VUZO_MEDIA_DIR) + "/manifest.txt"), std::string::npos) << o.err;
    // The warning must be absent when the pack was loaded. The --no-media run below checks that
    // the same words do appear, so a reworded message cannot make this line pass unnoticed.
    EXPECT_EQ(o.err.find("whatever RAM holds"), std::string::npos) << o.err;

    // Without a pack the user is told once, at the start, what the screens will show.
    const Outcome bare = run(kEmu + " -t 0.5 --no-media");
    EXPECT_EQ(bare.status, 0) << bare.err;
    const auto warning = bare.err.find("whatever RAM holds");
    // Fatal, because npos + 1 is 0 and the search for a second warning would then start from the
    // beginning.
    ASSERT_NE(warning, std::string::npos) << bare.err;
    EXPECT_EQ(bare.err.find("whatever RAM holds", warning + 1), std::string::npos) << "said once:\n" << bare.err;
    EXPECT_LT(warning, bare.err.find("stopped at")) << bare.err;
}

TEST(CommandLine, VersionNamesTheProjectsVersionAndTheImagesBuildDate) {
    const Outcome o = run(kEmu + " --version");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find(std::string("vuzo-emu ") + VUZO_VERSION), std::string::npos) << o.out;
    // The image's own stamp, in the compiler's format.
    EXPECT_TRUE(std::regex_search(o.out, std::regex("built [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}")))
        << o.out;
    // An image that is no file to read gives no date, at once.
    const Outcome zero = run("timeout 20 " + kEmu + " --version --firmware /dev/zero");
    // A runner that went on reading the endless /dev/zero would be ended by timeout with status
    // 124 and fail here.
    EXPECT_EQ(zero.status, 0) << zero.err;
    EXPECT_NE(zero.out.find("built at an unknown date"), std::string::npos) << zero.out;
}

TEST(CommandLine, APortInUseNamesTheReason) {
    // The port is left 0, so the kernel picks a free one and getsockname reads back which. The
    // socket stays open until the run is over, which keeps the port taken; a fixed number could
    // clash with another program.
    const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
    const Outcome o = run(kEmu + " --gdb " + std::to_string(ntohs(address.sin_port)) + " -t 1");
    ::close(taken);
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_NE(o.err.find("Address already in use"), std::string::npos) << o.err;
}

TEST(CommandLine, CtrlCEndsARealTimeRunWithStatus130) {
    const fs::path dir = fs::path(VUZO_TEST_OUTPUT_DIR) / "command-line";
    fs::create_directories(dir);
    const fs::path out = dir / "interrupted.out";
    // An old file could still hold a banner, and the signal would then be sent before the handler
    // is in place.
    fs::remove(out);
    // Forked here and not through run(), so that the signal goes to the runner itself and its raw
    // wait status can be read. If the exec fails, _exit ends the child with 127 without running
    // the test program's own exit handlers.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::freopen(out.c_str(), "w", stdout);
        ::freopen("/dev/null", "w", stderr);
        ::execl(VUZO_EMU_PATH, VUZO_EMU_PATH, "--realtime", "-t", "0", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Once the banner is out the handler is in place.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (readFile(out).find("Embest S3CEV40") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A shell reports 130 for a process that died of SIGINT too (128 + 2), so only the raw status
    // tells an orderly exit with 130 from a death by the signal.
    ASSERT_TRUE(WIFEXITED(status)) << "the runner died of the signal instead of ending the run";
    EXPECT_EQ(WEXITSTATUS(status), 130);
}

// Standard output on a full disk: every tool says so and fails; the runner
// stops the board, since nobody can read its console.
TEST(FullDisks, StandardOutputThatCannotBeWrittenIsAFailureWithAMessage) {
    // Writes to /dev/full fail with ENOSPC. A short help text may sit in the output buffer until
    // the tool ends, so the tool has to check the final flush as well, or it would exit with 0.
    for (const std::string& tool : {kEmu, kMedia, kLoadScript, kSoak}) {
        const Outcome help = run(tool + " --help >/dev/full");
        EXPECT_EQ(help.status, 1) << tool;
        EXPECT_NE(help.err.find(": cannot write standard output: No space left on device"), std::string::npos)
            << tool << ": " << help.err;
    }
    const Outcome list = run(kMedia + " --list >/dev/full");
    EXPECT_EQ(list.status, 1) << list.err;

    const Outcome console = run(kEmu + " -t 30 >/dev/full");
    EXPECT_EQ(console.status, 1) << console.err;
    EXPECT_NE(console.err.find("vuzo-emu: cannot write the console to standard output: No space left on device"),
              std::string::npos)
        << console.err;
    EXPECT_NE(console.err.find("(the console could not be written)"), std::string::npos) << console.err;
    // The run was asked for 30 s of board time, so a stop at exactly that time would mean the
    // board kept going.
    EXPECT_EQ(console.err.find("stopped at 30.000 s"), std::string::npos) << "the run went on for nobody";
}

// A file system that fills up part way (a file size limit stands for it):
// the file is named, nothing is left under its name or beside it, and an
// earlier file of that name stays whole.
TEST(FullDisks, AnOutputFileThatCannotBeFinishedIsNamedAndLeavesNothing) {
    struct Case {
        std::string options;
        std::string file;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"-t 4 --wav out.wav", "out.wav", "out.wav: cannot write the sound: "},
        {"-t 4 --vcd out.vcd --vcd-iis-window 1:3", "out.vcd", "out.vcd: cannot write the trace: "},
        {"-t 1 --screenshot out.png", "out.png", "out.png: cannot write the screenshot: "},
    };
    const fs::path dir = fs::path(VUZO_TEST_OUTPUT_DIR) / "full-disk";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream(dir / c.file) << "earlier";
        // One block: not even a screenshot fits. Under `make coverage` the run
        // would also write the suite's coverage file, and fail on that first.
        const Outcome o =
            run("unset VUZO_COVERAGE_DIR; trap '' XFSZ; ulimit -f 1; " + kEmu + " " + c.options + " >/dev/null", dir);
        // Status 2 needs the runner to outlive the failed write. Passing the file size limit
        // raises SIGXFSZ, which kills by default; the shell ignores it, the runner inherits that,
        // and the write fails with EFBIG instead.
        EXPECT_EQ(o.status, 2) << o.err;
        EXPECT_NE(o.err.find("vuzo-emu: " + c.says), std::string::npos) << o.err;
        // Still the old content, so the unfinished output cannot have been written straight into
        // this name.
        EXPECT_EQ(readFile(dir / c.file), "earlier");
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{c.file}) << "a partial file was left";
    }
}

TEST(FullDisks, AMediaPackThatDoesNotFitLeavesNoHalfPack) {
    const fs::path dir = fs::path(VUZO_TEST_OUTPUT_DIR) / "full-disk-pack";
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The limit is 20 blocks, 10 KB or 20 KB depending on the shell's block size, so a larger file
    // of the pack cannot be finished. The ignored XFSZ again turns the signal into a write error
    // the tool can report.
    const Outcome o = run("trap '' XFSZ; ulimit -f 20; " + kMedia + " pack", dir);
    EXPECT_EQ(o.status, 2) << o.err;
    // The tool was given the relative name pack, yet the message must carry the full path.
    EXPECT_NE(o.err.find((dir / "pack").string() + "/"), std::string::npos) << "names the file in the pack:\n" << o.err;
    EXPECT_NE(o.err.find("File too large"), std::string::npos) << o.err;
    // Not even the folder pack itself may remain.
    EXPECT_TRUE(fs::is_empty(dir)) << "nothing left behind";
}

// A run killed outright leaves its outputs unfinished under other names:
// nothing that looks whole.
TEST(KilledRuns, NoOutputAppearsUnderItsNameBeforeTheRunEnds) {
    const fs::path dir = fs::path(VUZO_TEST_OUTPUT_DIR) / "killed-run";
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The wait lets the shell collect the killed runner, so the listing is taken after its end.
    // The listing, names with a leading dot included, serves only to explain a failure. Two
    // seconds must be enough for the banner to appear, which the next check confirms.
    const Outcome o = run(kEmu + " -t 0 --realtime --wav k.wav --vcd k.vcd --profile k.folded --coverage k.info "
                          ">console.out 2>&1 & p=$!; sleep 2; kill -9 $p; wait $p; ls -A",
                          dir);
    EXPECT_NE(readFile(dir / "console.out").find("Embest S3CEV40"), std::string::npos) << "the run was under way";
    // Four options but six names: k.time.folded and k.txt are not on the command line and are
    // checked all the same.
    for (const char* name : {"k.wav", "k.vcd", "k.folded", "k.time.folded", "k.txt", "k.info"})
        EXPECT_FALSE(fs::exists(dir / name)) << name << " looks finished:\n" << o.out;
}

}  // namespace
}  // namespace vuzo::testing
