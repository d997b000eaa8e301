/*
 * Probes SDL's audio drivers one at a time until one opens its default playback device. An attempt
 * ends either with an open device and its driver running, or with an id of 0, an error text and no
 * driver left running. A caller can therefore test the id alone, and gives an opened device back
 * through closeAudioDevice.
 */
#include "frontend/window/audio_device.h"

#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

#include "frontend/window/quiet_stderr.h"

namespace vuzo {

namespace {

// Drivers SDL has that open a device no one hears.
bool playsNothing(std::string_view driver) { return driver == "dummy" || driver == "disk"; }

AudioDevice none(std::string problem) {
    AudioDevice device;
    device.problem = std::move(problem);
    return device;
}

// The driver `name` (nullptr: SDL_AUDIODRIVER's) with its default device, or the error.
AudioDevice tryDriver(const char* name, const SDL_AudioSpec& want) {
    AudioDevice device;
    if (SDL_AudioInit(name) != 0) {
        device.problem = SDL_GetError();
        return device;
    }
    const char* current = SDL_GetCurrentAudioDriver();
    device.driver = current != nullptr ? current : "?";
    device.id = SDL_OpenAudioDevice(nullptr, 0, &want, &device.spec, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device.id == 0) {
        device.problem = SDL_GetError();
        // The error text is copied first, since this call may replace it; the driver goes so that
        // the next attempt starts with none.
        SDL_AudioQuit();
    }
    return device;
}

}  // namespace

AudioDevice openAudioDevice(const SDL_AudioSpec& want) {
    std::optional<QuietStderr> quiet(std::in_place);
    const char* chosen = std::getenv("SDL_AUDIODRIVER");
    // An empty variable counts as unset and leads to the search below.
    if (chosen != nullptr && *chosen != 0) {
        AudioDevice device = tryDriver(nullptr, want);
        if (device.id != 0 && playsNothing(device.driver)) {
            // Closed here because none() returns an id of 0, with which the device could no longer
            // be closed.
            closeAudioDevice(device);
            return none("SDL_AUDIODRIVER=" + std::string(chosen) + " plays nothing anyone hears");
        }
        if (device.id == 0)
            device.problem = "SDL_AUDIODRIVER=" + std::string(chosen) + ": " + device.problem +
                             "; unset it to try every driver SDL has";
        return device;
    }
    std::string tried;
    for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) {
        const char* name = SDL_GetAudioDriver(i);
        if (name == nullptr || playsNothing(name)) continue;
        AudioDevice device = tryDriver(name, want);
        if (device.id != 0) return device;
        tried += (tried.empty() ? "" : ", ") + std::string(name) + " (" + device.problem + ")";
    }
    if (tried.empty()) return none("this SDL has no audio driver but dummy and disk");
    return none("tried " + tried + "; SDL_AUDIODRIVER=NAME chooses a driver");
}

void closeAudioDevice(const AudioDevice& device) {
    // A failed open has left no driver running, so there is nothing to shut down.
    if (device.id == 0) return;
    SDL_CloseAudioDevice(device.id);
    SDL_AudioQuit();
}

}  // namespace vuzo
