// How the window finds an audio device, in this process: the drivers it
// tries and what it says when none opens one, with every sound server made
// unreachable through the environment; and a PulseAudio server of the
// test's own found without being named.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "frontend/window/audio_device.h"
#include "support/emulator_process.h"
#include "support/test_servers.h"

namespace vuzo::testing {
namespace {

namespace fs = std::filesystem;

// Environment variables set (or, with nullopt, unset) for a scope, then put back.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const std::map<std::string, std::optional<std::string>>& values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            // The value is copied into a string before set() runs, because setenv and unsetenv may
            // invalidate the pointer getenv returned. nullopt records that the variable was unset,
            // so the destructor unsets it again and does not leave it empty.
            saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
            set(name, value);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) set(name, value);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    static void set(const std::string& name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

// A request for 16-bit stereo in the machine's byte order; 2048 sample frames at 48 kHz are a
// buffer of about 43 ms.
SDL_AudioSpec stereo48k() {
    SDL_AudioSpec want{};
    want.freq = 48'000;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 2048;
    return want;
}

// No sound server answers and ALSA knows no device.
std::map<std::string, std::optional<std::string>> nothingAnswers(const fs::path& dir) {
    // ALSA_CONFIG_PATH makes ALSA read this file in place of the system's configuration. The
    // temporary stream closes at the end of its statement, so the file is complete before it is
    // used. The folder must already exist, and SDL_AUDIODRIVER is left to the caller.
    const fs::path alsa = dir / "empty-alsa.conf";
    std::ofstream(alsa) << "# no devices\n";
    return {{"PULSE_SERVER", "unix:" + (dir / "no-such-socket").string()},
            {"PIPEWIRE_REMOTE", (dir / "no-such-pipewire").string()},
            {"ALSA_CONFIG_PATH", alsa.string()},
            {"JACK_NO_START_SERVER", "1"},
            {"AUDIODEV", (dir / "no-such-dsp").string()}};
}

TEST(AudioDevice, WithNoDeviceTheReasonNamesTheDriversTriedAndHowToChooseOne) {
    const fs::path dir = fs::path(VUZO_TEST_OUTPUT_DIR) / "audio-device";
    fs::create_directories(dir);
    struct Case {
        std::optional<std::string> chosen;  // SDL_AUDIODRIVER
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {std::nullopt, {"tried ", "pulseaudio (", ", alsa (", "; SDL_AUDIODRIVER=NAME chooses a driver"}},
        {"pulseaudio", {"SDL_AUDIODRIVER=pulseaudio: ", "; unset it to try every driver SDL has"}},
        {"dummy", {"SDL_AUDIODRIVER=dummy plays nothing anyone hears"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen.value_or("SDL_AUDIODRIVER unset"));
        auto env = nothingAnswers(dir);
        env["SDL_AUDIODRIVER"] = c.chosen;
        // Lives for one pass of the loop, so the device is opened under this case's variables and
        // the old ones are back before the next case saves them.
        ScopedEnvironment scoped(env);
        const AudioDevice device = openAudioDevice(stereo48k());
        // An id of 0 means nothing opened. A driver that needs no server may still find a device
        // here; the skip then ends the whole test, later cases included, so the device is closed
        // first.
        if (device.id != 0) {
            const std::string driver = device.driver;
            closeAudioDevice(device);
            GTEST_SKIP() << "this machine has a device the '" << driver << "' driver opens without a server";
        }
        for (const std::string& part : c.said) EXPECT_NE(device.problem.find(part), std::string::npos) << device.problem;
        // A driver that was tried is listed as its name, a space and a bracket, so this does not
        // match the dummy case's own message, which goes on with "plays nothing".
        EXPECT_EQ(device.problem.find("dummy ("), std::string::npos) << "drivers that play nothing are not tried";
        EXPECT_EQ(device.problem.find("disk ("), std::string::npos);
    }
}

TEST(AudioDevice, ARunningSoundServerIsFoundWithoutBeingNamed) {
    if (!haveProgram("pulseaudio") || !haveProgram("pactl"))
        GTEST_SKIP() << "pulseaudio is not installed (scripts/install-deps.sh installs it)";
    const fs::path dir = fs::path(VUZO_TEST_OUTPUT_DIR) / "audio-device-server";
    fs::create_directories(dir);
    SoundServer pulse(dir);
    if (!pulse.started()) GTEST_SKIP() << "no sound server can run here: " << pulse.why();
    // Starts with nothing answering, then lets the test server's own entries override that.
    auto env = nothingAnswers(dir);
    env["SDL_AUDIODRIVER"] = std::nullopt;
    // Each entry is split at its first equals sign, so a value may hold more of them: A=b=c sets A
    // to b=c.
    for (const std::string& entry : pulse.clientEnv()) env[entry.substr(0, entry.find('='))] = entry.substr(entry.find('=') + 1);
    ScopedEnvironment scoped(env);
    const AudioDevice device = openAudioDevice(stereo48k());
    EXPECT_NE(device.id, 0u) << device.problem;
    EXPECT_EQ(device.driver, "pulseaudio");
    EXPECT_EQ(device.spec.freq, 48'000);
    EXPECT_EQ(device.spec.channels, 2);
    closeAudioDevice(device);
}

}  // namespace
}  // namespace vuzo::testing
