// Plays what the codec's DAC puts out on the PC's default audio device:
// SDL audio at 48 kHz stereo, an SDL_AudioStream converting from the DAC's
// frame rate. The board runs in slices, so sound reaches the device in
// bursts; playback starts (and restarts after running dry) only once
// kPrimeSeconds are queued, which keeps drawing and slow slices from
// clicking. Without a device it says so once and stays silent.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <vector>

#include "board/uda1341ts.h"

namespace vuzo {

class AudioOutput {
public:
    static constexpr int kDeviceRate = 48'000;
    static constexpr double kPrimeSeconds = 0.08;

    AudioOutput();
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    bool active() const { return device_ != 0; }
    // Sends the frames of `blocks` not sent yet (the codec's output only grows).
    void feed(const std::vector<AudioBlock>& blocks);
    void setPaused(bool paused);
    // The board's output starts again from nothing (a state was loaded).
    void restart() {
        block_ = 0;
        frame_ = 0;
    }

private:
    void convert(const AudioBlock& block, std::size_t from);
    void pump();

    SDL_AudioDeviceID device_ = 0;
    SDL_AudioSpec spec_{};
    SDL_AudioStream* stream_ = nullptr;
    int streamRate_ = 0;
    std::size_t block_ = 0, frame_ = 0;  // the next frame to send
    bool paused_ = false;
    bool playing_ = false;
    Uint64 primingSince_ = 0;  // SDL ticks; 0: nothing waiting
    std::vector<std::uint8_t> scratch_;
};

}  // namespace vuzo
