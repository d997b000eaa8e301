#include "frontend/wav_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "board/firmware_image.h"

namespace vuzo {

namespace {

static_assert(sizeof(StereoFrame) == 2 * sizeof(short), "a frame is two interleaved 16-bit samples");

constexpr unsigned kDefaultRateHz = 15'625;

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SoundFile = std::unique_ptr<SNDFILE, SndfileCloser>;

void writeFrames(SNDFILE* file, const std::string& path, const StereoFrame* frames, std::size_t count) {
    const auto written = sf_writef_short(file, reinterpret_cast<const short*>(frames), static_cast<sf_count_t>(count));
    if (written != static_cast<sf_count_t>(count)) throw InputError(path + ": " + sf_strerror(file));
}

std::int16_t toSample(float normalised) {
    return static_cast<std::int16_t>(std::clamp(std::lround(normalised * 32768.0f), -32768L, 32767L));
}

}  // namespace

WavWritten writeWav(const std::string& path, const std::vector<AudioBlock>& blocks, const WavTimeline* timeline) {
    WavWritten result;
    result.rateHz = blocks.empty() ? kDefaultRateHz : static_cast<unsigned>(std::lround(blocks.front().rateHz));
    SF_INFO info{};
    info.samplerate = static_cast<int>(result.rateHz);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SoundFile file(sf_open(path.c_str(), SFM_WRITE, &info));
    if (!file) throw InputError(path + ": " + sf_strerror(nullptr));

    const auto framesIn = [&](Picos from, Picos to) {
        return to > from ? static_cast<std::size_t>(std::llround(static_cast<double>(to - from) * result.rateHz / 1e12))
                         : std::size_t{0};
    };
    const auto silence = [&](std::size_t frames) {
        const std::vector<StereoFrame> zeros(frames);
        writeFrames(file.get(), path, zeros.data(), zeros.size());
        result.silenceFrames += frames;
        result.frames += frames;
    };
    if (timeline != nullptr && !blocks.empty()) silence(framesIn(timeline->start, blocks.front().start));
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        const AudioBlock& block = blocks[b];
        if (b > 0) silence(framesIn(blocks[b - 1].end(), block.start));
        if (std::lround(block.rateHz) != static_cast<long>(result.rateHz)) ++result.otherRateBlocks;
        writeFrames(file.get(), path, block.frames.data(), block.frames.size());
        result.frames += block.frames.size();
    }
    if (timeline != nullptr) {
        const std::size_t whole = framesIn(timeline->start, timeline->end);
        if (whole > result.frames) silence(whole - result.frames);
    }
    return result;
}

WavRead readWav(const std::string& path) {
    SF_INFO info{};
    SoundFile file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) throw InputError(path + ": " + sf_strerror(nullptr));
    if (info.channels != 1 && info.channels != 2)
        throw InputError(path + ": " + std::to_string(info.channels) + " channels; a recording takes one or two");

    // Read normalised to [-1, 1) whatever the format, so that 16-bit PCM comes back exact and
    // floating-point files keep their level.
    std::vector<float> samples(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    const sf_count_t read = sf_readf_float(file.get(), samples.data(), info.frames);
    if (read != info.frames) throw InputError(path + ": the file ends early");

    WavRead result;
    result.rateHz = static_cast<unsigned>(info.samplerate);
    result.frames.reserve(static_cast<std::size_t>(info.frames));
    for (std::size_t i = 0; i < static_cast<std::size_t>(info.frames); ++i) {
        if (info.channels == 1) {
            result.frames.push_back({toSample(samples[i]), toSample(samples[i])});
        } else {
            result.frames.push_back({toSample(samples[2 * i]), toSample(samples[2 * i + 1])});
        }
    }
    return result;
}

}  // namespace vuzo
