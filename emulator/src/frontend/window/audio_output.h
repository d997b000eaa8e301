// Plays what the codec's DAC puts out on the PC's audio device: SDL audio
// at 48 kHz stereo, fed by a SoundFeed from board time, so the device plays
// the board's timeline a cushion behind it. The device is never paused: when
// board time stops, what the board has played is flushed and plays out, and
// the device then plays silence until the board goes on. Without a device it
// says once which drivers it tried and stays silent.
#pragma once

#include <SDL.h>

#include <memory>
#include <vector>

#include "board/uda1341ts.h"
#include "frontend/window/audio_device.h"
#include "frontend/window/sound_feed.h"

namespace vuzo {

class AudioOutput {
public:
    static constexpr int kDeviceRate = 48'000;
    static constexpr double kCushionSeconds = 0.1;
    // A device buffer of 43 ms: a sound server is fed in pieces of this size, and
    // has that much in hand when the host is slow to give it the next.
    static constexpr Uint16 kBufferFrames = 2048;
    // Queued beyond this, the device has stopped taking frames: the queue is dropped.
    static constexpr double kMostQueuedSeconds = 2;

    // The board's sound from board time `start` on.
    explicit AudioOutput(Picos start);
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    bool active() const { return device_.id != 0; }
    // The board has run to `now`: its new sound goes to the device. `output`
    // is the codec's output kept, whose first `dropped` frames are no longer
    // kept. Once `running` turns false (board time stopped) the converter's
    // tail goes too.
    void feed(const std::vector<AudioBlock>& output, std::size_t dropped, Picos now, bool running);
    // The board's sound starts afresh at board time `start` (a state was
    // loaded): what the device has queued of the old goes.
    void restart(Picos start);
    // Times the device played out all it had while the board ran: the host
    // could not keep the board to the wall clock, and the sound lags since.
    unsigned ranDry() const { return ranDry_; }

private:
    void startFeed(Picos start);
    void queue(std::span<const StereoFrame> frames);
    std::size_t queuedFrames() const;

    AudioDevice device_;
    std::unique_ptr<SoundFeed> feed_;
    bool running_ = true;
    bool started_ = false;  // the feed has queued sound since it started
    unsigned ranDry_ = 0;
    double unplayableRate_ = 0;  // the last rate that was reported as not playable
};

}  // namespace vuzo
