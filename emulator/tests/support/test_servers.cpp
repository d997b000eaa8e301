/*
 * Starts child processes for the tests and waits until the servers among them really answer.
 * ChildProcess spawns, polls and ends one program; startXvfb and SoundServer build on it, send the
 * server's output to files and read those back to explain a failure. A server that does not come
 * up is reported through an empty display name or an empty process_, with a text saying why, so
 * callers have to look before using it.
 */
#include "support/test_servers.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include "support/host_commands.h"

extern char** environ;

namespace vuzo::testing {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                           const std::filesystem::path& out, const std::filesystem::path& err) {
    // The inherited environment less what is given and any other display.
    std::vector<std::string> env = extraEnv;
    // Compares the part before the equals sign, so a variable in extraEnv replaces the inherited
    // one instead of standing beside it. An inherited WAYLAND_DISPLAY is dropped, but one given in
    // extraEnv stays.
    const auto overridden = [&](std::string_view entry) {
        const std::string_view name = entry.substr(0, entry.find('='));
        if (name == "WAYLAND_DISPLAY") return true;
        return std::any_of(extraEnv.begin(), extraEnv.end(), [&](const std::string& given) {
            return std::string_view(given).substr(0, given.find('=')) == name;
        });
    };
    for (char** e = environ; *e != nullptr; ++e)
        if (!overridden(*e)) env.emplace_back(*e);
    // These hold pointers into argv and env, so neither may change until the spawn has returned.
    // The null pointer at the end of each list marks where it stops.
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Looks the program up in PATH. A pid_ of -1 means there is no child to wait for or signal.
    if (::posix_spawnp(&pid_, args[0], &files, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
}

bool ChildProcess::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    // Collects the exit status once the child has ended. That frees its process number for reuse,
    // so pid_ is cleared and later calls leave the number alone. Death by a signal gives -1.
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid_ = -1;
    return false;
}

void ChildProcess::stop() {
    if (!running()) return;
    ::kill(pid_, SIGTERM);
    // The child has 2 s to end by itself, and running() reaps it if it does. SIGKILL cannot be
    // refused, so the wait after it may block.
    for (const auto end = Clock::now() + 2s; Clock::now() < end; std::this_thread::sleep_for(20ms))
        if (!running()) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

int ChildProcess::wait(std::chrono::milliseconds limit) {
    waitFor([&] { return !running(); }, limit);
    // -1 means either that the limit passed, with the child left running, or that a signal ended
    // it.
    return running() ? -1 : status_;
}

std::string startXvfb(std::unique_ptr<ChildProcess>& server, const std::filesystem::path& dir, std::string& why) {
    // -displayfd: the server takes a free display number itself and writes it out.
    server = std::make_unique<ChildProcess>(
        std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"},
        std::vector<std::string>{}, dir / "xvfb.out", dir / "xvfb.err");
    std::string number;
    if (!server->started() || !waitFor(
                                  [&] {
                                      const std::string out = readFile(dir / "xvfb.out");
                                      // The file may so far hold just part of the number, 1 of 12
                                      // say; the newline shows that it is complete.
                                      if (out.find('\n') == std::string::npos) return false;
                                      number = out.substr(0, out.find('\n'));
                                      return true;
                                  },
                                  5s)) {
        why = "Xvfb gave no display number: " + readFile(dir / "xvfb.err");
        return {};
    }
    // The number comes out before the server takes clients on a loaded
    // machine: wait until one is served. -noreset: without it the server
    // starts over when that probe (or any last client) goes, and turns the
    // next one away meanwhile.
    const std::string display = ":" + number;
    if (!waitFor([&] { return std::system(("DISPLAY=" + display + " xdotool getdisplaygeometry >/dev/null 2>&1").c_str()) == 0; },
                 10s)) {
        why = "Xvfb on " + display + " serves no client: " + readFile(dir / "xvfb.err");
        return {};
    }
    return display;
}

SoundServer::SoundServer(const std::filesystem::path& logDir) {
    std::string folder = (std::filesystem::temp_directory_path() / "vuzo-pulse-XXXXXX").string();
    // mkdtemp writes the chosen name over the XXXXXX in place, so the string has to be modifiable.
    if (::mkdtemp(folder.data()) == nullptr) {
        why_ = "cannot make a folder for pulseaudio under " + std::filesystem::temp_directory_path().string();
        return;
    }
    home_ = folder;
    const std::filesystem::path runtime = home_ / "runtime", socket = home_ / "native", script = home_ / "null-sink.pa";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    // The temporary stream closes at the end of this statement, so the script is written out
    // before the server starts.
    std::ofstream(script) << "load-module module-native-protocol-unix socket=" << socket.string()
                          << " auth-anonymous=1\n"
                          << "load-module module-null-sink sink_name=" << kNullSink
                          << " rate=48000 channels=2 format=s16le\n"
                          << "set-default-sink " << kNullSink << "\n";
    const std::vector<std::string> own = {"XDG_RUNTIME_DIR=" + runtime.string(), "HOME=" + home_.string(),
                                          "PULSE_RUNTIME_PATH=" + runtime.string()};
    // Has to be filled before answers() is called, since run() builds its command line from it.
    clientEnv_ = own;
    clientEnv_.push_back("PULSE_SERVER=unix:" + socket.string());
    // -n -F: only that script, not the system's configuration. As root the
    // server warns that it is meant for a user's session, and runs: it is
    // this test's own, where --system would take the system's set-up. No
    // exit when idle, no real-time scheduling to ask for.
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "-F", script.string(),
                                 "--use-pid-file=no", "--realtime=no", "--high-priority=no", "--disallow-exit=yes",
                                 "--log-target=stderr"},
        own, logDir / "pulse.out", logDir / "pulse.err");
    const auto answers = [&] { return run("pactl info >/dev/null 2>&1") == 0; };
    // Stops waiting early if the server dies; the last answers() tells that case and a timeout
    // from success.
    if (!process_->started() || !waitFor([&] { return answers() || !process_->running(); }, 10s) || !answers()) {
        why_ = "pulseaudio did not start, or does not answer on " + socket.string() + ": " +
               readFile(logDir / "pulse.err");
        process_.reset();
    }
}

SoundServer::~SoundServer() {
    // The process goes first, since its socket and runtime files lie in the folder removed next.
    // The error_code form keeps a failed removal from throwing out of the destructor.
    process_.reset();
    std::error_code ignored;
    if (!home_.empty()) std::filesystem::remove_all(home_, ignored);
}

int SoundServer::run(const std::string& command) const {
    // Values are quoted so that spaces survive, and must not hold a single quote themselves. The
    // command stays bare so that its redirections work; env covers just its first simple command.
    // The result is the raw status from system(), 0 for success.
    std::string line = "env ";
    for (const std::string& e : clientEnv_) line += "'" + e + "' ";
    return std::system((line + command).c_str());
}

}  // namespace vuzo::testing
