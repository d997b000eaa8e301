/*
 * Runs the emulator as a child process that writes to two files, and follows it by polling those
 * files and its exit state. The constructor starts it, waitForError watches its messages, wait
 * collects the exit status, and the destructor kills and reaps a child that is left. They share
 * pid_, which is above 0 only while there is a child to reap; the output stays readable
 * afterwards.
 */
#include "support/emulator_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/host_commands.h"

namespace vuzo::testing {

namespace {
constexpr auto kPatience = std::chrono::seconds(240);
}

EmulatorProcess::EmulatorProcess(const std::vector<std::string>& arguments, const std::filesystem::path& dir)
    : out_(dir / "stdout.txt"), err_(dir / "stderr.txt") {
    std::filesystem::create_directories(dir);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv{const_cast<char*>(VUZO_EMU_PATH)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // A failed spawn leaves pid_ unspecified, so it is put back to -1.
    if (posix_spawn(&pid_, VUZO_EMU_PATH, &files, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
}

EmulatorProcess::~EmulatorProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::string EmulatorProcess::out() const { return readFile(out_); }
std::string EmulatorProcess::err() const { return readFile(err_); }

// Searches the whole file each time, so text printed before the call is found too.
bool EmulatorProcess::waitForError(const std::string& text) const {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (err().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

int EmulatorProcess::wait() {
    if (pid_ <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Once reaped, the number may go to another process, which the destructor must not kill. After
    // a timeout pid_ is kept, so the destructor still ends the child.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool haveProgram(const std::string& name) {
    return std::system(("command -v " + name + " > /dev/null 2>&1").c_str()) == 0;
}

}  // namespace vuzo::testing
