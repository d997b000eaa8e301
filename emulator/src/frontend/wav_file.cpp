#include "frontend/wav_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/input_file.h"

namespace vuzo {

namespace {

static_assert(sizeof(StereoFrame) == 2 * sizeof(short), "a frame is two interleaved 16-bit samples");

constexpr unsigned kDefaultRateHz = 15'625;
// Far more than the board's RAM can record, at any rate a sound file has.
constexpr std::uint64_t kMaxRecordingBytes = 1024 * kMebibyte;
constexpr std::size_t kMaxRecordingFrames = 10 * 60 * 48'000;
constexpr std::size_t kChunkFrames = 4096;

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
    const std::string shown = printable(path);
    // libsndfile reads through the checked descriptor, which outlives it.
    const InputFile input(path, kMaxRecordingBytes);
    if (!input.ok()) throw InputError(shown + ": cannot read the recording: " + input.why());
    SF_INFO info{};
    SoundFile file(sf_open_fd(input.fd(), SFM_READ, &info, SF_FALSE));
    if (!file)
        throw InputError(shown + ": " + (sf_error(nullptr) == SF_ERR_MALFORMED_FILE ? "damaged: " : "") +
                         sf_strerror(nullptr));
    if (info.channels != 1 && info.channels != 2)
        throw InputError(shown + ": " + std::to_string(info.channels) + " channels; a recording takes one or two");

    // In chunks, and never sized from the header: a damaged file can claim
    // any length. Read normalised to [-1, 1) whatever the format, so that
    // 16-bit PCM comes back exact and floating-point files keep their level.
    WavRead result;
    result.rateHz = static_cast<unsigned>(info.samplerate);
    std::vector<float> chunk(kChunkFrames * static_cast<std::size_t>(info.channels));
    for (;;) {
        const sf_count_t read = sf_readf_float(file.get(), chunk.data(), static_cast<sf_count_t>(kChunkFrames));
        if (read <= 0) break;
        if (result.frames.size() + static_cast<std::size_t>(read) > kMaxRecordingFrames)
            throw InputError(shown + ": too long (more than " + std::to_string(kMaxRecordingFrames) + " frames)");
        for (sf_count_t i = 0; i < read; ++i) {
            const float* frame = chunk.data() + i * info.channels;
            const float right = info.channels == 1 ? frame[0] : frame[1];
            result.frames.push_back({toSample(frame[0]), toSample(right)});
        }
    }
    if (sf_error(file.get()) != SF_ERR_NO_ERROR || static_cast<sf_count_t>(result.frames.size()) < info.frames) {
        const std::string claim =
            info.frames < SF_COUNT_MAX ? " of the " + std::to_string(info.frames) + " its header gives" : "";
        throw InputError(shown + ": damaged: it ends after " + std::to_string(result.frames.size()) + " frames" +
                         claim);
    }
    return result;
}

}  // namespace vuzo
