// Child processes for the tests that run the window as a user would: a
// program started with its output in files and ended (and reaped) whatever
// happens, and the servers it needs, each of its own: an Xvfb display and a
// PulseAudio sound server with a null sink. Every wait is bounded.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vuzo::testing {

// A child process, ended (and reaped) when this goes out of scope.
class ChildProcess {
public:
    // `argv[0]` is looked up on the PATH; `extraEnv` ("NAME=value") replaces
    // those variables of the inherited environment, which loses any
    // WAYLAND_DISPLAY, so the child sees no display but the one it is given.
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                 const std::filesystem::path& out, const std::filesystem::path& err);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { stop(); }

    bool started() const { return pid_ > 0; }
    bool running();
    // SIGTERM, and SIGKILL if it is still there after two seconds.
    void stop();
    // Waits at most `limit` for the process to end by itself; its exit status, or -1.
    int wait(std::chrono::milliseconds limit);

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// Polls `ready` every 50 ms until it holds or `limit` has passed.
template <class F>
bool waitFor(F ready, std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    for (const auto end = Clock::now() + limit; Clock::now() < end;
         std::this_thread::sleep_for(std::chrono::milliseconds(50)))
        if (ready()) return true;
    return ready();
}

// An Xvfb server on a display of its own choosing, ready for clients: its
// display (":N"), or empty with `why` set.
std::string startXvfb(std::unique_ptr<ChildProcess>& server, const std::filesystem::path& dir, std::string& why);

// A PulseAudio server of the test's own: its runtime folder, home and
// native protocol socket in a fresh folder under /tmp (a socket's path must
// be short), its log in `logDir`, no configuration but a null sink at 48 kHz
// stereo (kNullSink, the default sink; its monitor records what is played).
// `clientEnv` is what a client needs to reach it.
class SoundServer {
public:
    static constexpr const char* kNullSink = "vuzo_null";

    // Check started(); if not, why() says why.
    explicit SoundServer(const std::filesystem::path& logDir);
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    bool started() const { return process_ != nullptr; }
    const std::string& why() const { return why_; }
    const std::vector<std::string>& clientEnv() const { return clientEnv_; }
    // `command` run in a shell with clientEnv: its exit status.
    int run(const std::string& command) const;

private:
    std::filesystem::path home_;
    std::unique_ptr<ChildProcess> process_;
    std::vector<std::string> clientEnv_;
    std::string why_;
};

}  // namespace vuzo::testing
