#include "frontend/window/audio_output.h"

#include "frontend/window/quiet_stderr.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace vuzo {


AudioOutput::AudioOutput() {
    std::optional<QuietStderr> quiet(std::in_place);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        quiet.reset();
        std::fprintf(stderr, "vuzo-emu: no audio (%s); running silent\n", SDL_GetError());
        return;
    }
    SDL_AudioSpec want{};
    want.freq = kDeviceRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &spec_, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    quiet.reset();
    // The dummy driver opens a device that plays nothing: as good as none.
    const char* driver = SDL_GetCurrentAudioDriver();
    if (device_ != 0 && driver != nullptr && std::string_view(driver) == "dummy") {
        SDL_CloseAudioDevice(device_);
        device_ = 0;
        std::fprintf(stderr, "vuzo-emu: no audio (the dummy audio driver); running silent\n");
        return;
    }
    if (device_ == 0) std::fprintf(stderr, "vuzo-emu: no audio device (%s); running silent\n", SDL_GetError());
}

AudioOutput::~AudioOutput() {
    if (stream_ != nullptr) SDL_FreeAudioStream(stream_);
    if (device_ != 0) SDL_CloseAudioDevice(device_);
}

void AudioOutput::setPaused(bool paused) {
    paused_ = paused;
    if (device_ != 0) SDL_PauseAudioDevice(device_, paused_ || !playing_ ? 1 : 0);
}

void AudioOutput::feed(const std::vector<AudioBlock>& blocks, std::size_t dropped) {
    // Frames no longer kept went unheard: a window fed that rarely has stalled.
    std::size_t first = dropped;  // the number of blocks[0]'s first frame
    sent_ = std::max(sent_, first);
    for (const AudioBlock& block : blocks) {
        const std::size_t end = first + block.frames.size();
        if (device_ != 0 && sent_ < end) convert(block, sent_ - first);
        sent_ = std::max(sent_, end);
        first = end;
    }
    if (device_ != 0) pump();
}

void AudioOutput::convert(const AudioBlock& block, std::size_t from) {
    const int rate = static_cast<int>(std::lround(block.rateHz));
    if (rate <= 0) return;
    if (stream_ == nullptr || rate != streamRate_) {
        if (stream_ != nullptr) {
            SDL_AudioStreamFlush(stream_);
            pump();
            SDL_FreeAudioStream(stream_);
        }
        stream_ = SDL_NewAudioStream(AUDIO_S16SYS, 2, rate, spec_.format, spec_.channels, spec_.freq);
        streamRate_ = rate;
        if (stream_ == nullptr) {
            std::fprintf(stderr, "vuzo-emu: cannot convert %d Hz audio (%s); running silent\n", rate, SDL_GetError());
            SDL_CloseAudioDevice(device_);
            device_ = 0;
            return;
        }
    }
    static_assert(sizeof(StereoFrame) == 4, "frames are two 16-bit samples, left first");
    const std::size_t count = block.frames.size() - from;
    SDL_AudioStreamPut(stream_, block.frames.data() + from, static_cast<int>(count * sizeof(StereoFrame)));
}

void AudioOutput::pump() {
    if (stream_ != nullptr) {
        const int available = SDL_AudioStreamAvailable(stream_);
        if (available > 0) {
            scratch_.resize(static_cast<std::size_t>(available));
            const int got = SDL_AudioStreamGet(stream_, scratch_.data(), available);
            if (got > 0) SDL_QueueAudio(device_, scratch_.data(), static_cast<Uint32>(got));
        }
    }
    const Uint32 bytesPerSecond =
        static_cast<Uint32>(spec_.freq) * spec_.channels * (SDL_AUDIO_BITSIZE(spec_.format) / 8);
    const Uint32 queued = SDL_GetQueuedAudioSize(device_);
    if (queued == 0) {
        playing_ = false;  // ran dry: gather a cushion again before going on
        primingSince_ = 0;
    } else if (!playing_) {
        // A sound shorter than the cushion plays once it has waited as long as the cushion lasts.
        const Uint64 now = SDL_GetTicks64();
        if (primingSince_ == 0) primingSince_ = now;
        if (queued >= static_cast<Uint32>(bytesPerSecond * kPrimeSeconds) ||
            now - primingSince_ >= static_cast<Uint64>(kPrimeSeconds * 1000))
            playing_ = true;
    }
    SDL_PauseAudioDevice(device_, paused_ || !playing_ ? 1 : 0);
}

}  // namespace vuzo
