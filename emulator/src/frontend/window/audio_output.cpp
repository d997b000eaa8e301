/*
 * Moves sound from a SoundFeed into SDL's audio queue and watches how much is still waiting there.
 * A call to feed measures the queue, tells the feed's advance its length and queues the frames
 * that come back. The flags kept between calls tell a queue that ran dry from one that is expected
 * to be empty. With no device open, feed, restart and the destructor return at once.
 */
#include "frontend/window/audio_output.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace vuzo {

namespace {

// Frames go to SDL unconverted, so StereoFrame has to match the 16-bit stereo format asked for.
constexpr std::size_t kFrameBytes = sizeof(StereoFrame);

}  // namespace

AudioOutput::AudioOutput(Picos start) {
    SDL_AudioSpec want{};
    want.freq = kDeviceRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = kBufferFrames;
    device_ = openAudioDevice(want);
    if (device_.id == 0) {
        std::fprintf(stderr, "vuzo-emu: no audio, running silent: %s\n", device_.problem.c_str());
        return;
    }
    startFeed(start);
    // SDL opens a device paused; it starts taking frames only now that feed_ exists.
    SDL_PauseAudioDevice(device_.id, 0);
}

void AudioOutput::startFeed(Picos start) {
    const SDL_AudioSpec& got = device_.spec;
    // Works from the rate SDL granted, not the one asked for: at 44,100 Hz the cushion is 4,410
    // frames, not 4,800.
    feed_ = std::make_unique<SoundFeed>(
        SoundFeedSettings{.deviceRate = static_cast<double>(got.freq),
                          .cushionFrames = static_cast<std::size_t>(std::lround(got.freq * kCushionSeconds)),
                          .bufferFrames = got.samples},
        start);
}

void AudioOutput::restart(Picos start) {
    if (device_.id == 0) return;
    SDL_ClearQueuedAudio(device_.id);
    startFeed(start);
    // Otherwise the queue just emptied could be counted in ranDry_ at the next feed.
    started_ = false;
}

AudioOutput::~AudioOutput() {
    if (device_.id == 0) return;
    queue(feed_->stop());
    // What is queued is the end of the board's sound: it plays out first, and
    // the device's own buffers after it (bounded, should the device have stopped).
    using Clock = std::chrono::steady_clock;
    const auto lasting = [](double s) {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
    };
    const auto rate = static_cast<double>(device_.spec.freq);
    const Clock::duration buffers = lasting(2.0 * device_.spec.samples / rate);
    // At 48,000 Hz with 2,048 samples two buffers last about 85 ms, so 4,800 queued frames put the
    // deadline some 185 ms away.
    const Clock::time_point last = Clock::now() + lasting(queuedFrames() / rate) + buffers;
    while (queuedFrames() > 0 && Clock::now() < last) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_until(std::min(last, Clock::now() + buffers));
    closeAudioDevice(device_);
}

void AudioOutput::feed(const std::vector<AudioBlock>& output, std::size_t dropped, Picos now, bool running) {
    if (device_.id == 0) return;
    std::size_t queued = queuedFrames();
    if (queued == 0 && started_ && running_ && running) ++ranDry_;
    // A queue dropped because the device stopped taking frames is not one it ran dry of.
    if (queued > kMostQueuedSeconds * device_.spec.freq) {
        SDL_ClearQueuedAudio(device_.id);
        queued = 0;
    }
    const std::span<const StereoFrame> frames = feed_->advance(output, now, queued, dropped);
    started_ = started_ || !frames.empty();
    queue(frames);
    // Only the change from running to stopped flushes the tail; later calls while stopped skip
    // this.
    if (running_ && !running) queue(feed_->stop());
    running_ = running;
    // Compared with the last rate reported, so a lasting one prints once and not at every call.
    if (const double rate = feed_->unplayableRate(); rate != 0 && rate != unplayableRate_) {
        unplayableRate_ = rate;
        std::fprintf(stderr, "\nvuzo-emu: the codec's %g frames a second cannot be converted for the audio device; "
                             "silent while they last\n", rate);
    }
}

std::size_t AudioOutput::queuedFrames() const { return SDL_GetQueuedAudioSize(device_.id) / kFrameBytes; }

void AudioOutput::queue(std::span<const StereoFrame> frames) {
    if (!frames.empty()) SDL_QueueAudio(device_.id, frames.data(), static_cast<Uint32>(frames.size_bytes()));
}

}  // namespace vuzo
