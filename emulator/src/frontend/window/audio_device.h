// Finds an SDL audio driver that opens a playback device. With
// SDL_AUDIODRIVER set, only the drivers it names are tried (SDL's own
// reading); otherwise each driver SDL has, in SDL's order, but the two that
// play nothing anyone hears (dummy, disk), until one opens a device. Where
// none does, the reason names every driver tried with its error, and how to
// choose one. The audio libraries' own complaints while they are probed are
// kept off standard error.
#pragma once

#include <SDL.h>

#include <string>

namespace vuzo {

struct AudioDevice {
    SDL_AudioDeviceID id = 0;  // 0: none opened; `problem` says why
    SDL_AudioSpec spec{};
    std::string driver;
    std::string problem;
};

// `want` as SDL_OpenAudioDevice takes it; the rate may differ from it.
AudioDevice openAudioDevice(const SDL_AudioSpec& want);
// Closes what openAudioDevice opened, and the driver with it.
void closeAudioDevice(const AudioDevice& device);

}  // namespace vuzo
