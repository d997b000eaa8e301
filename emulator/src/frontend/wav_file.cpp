/*
 * Writes the board's audio to a 16-bit stereo WAV as it arrives, and reads recordings back into
 * 16-bit stereo frames, both through libsndfile. When writing, the first block fixes the rate and
 * opens the file; frames and silence alike go through put(), which gathers chunks for flush().
 * Gaps between blocks become silence, so that the sound keeps to board time. A write error is held
 * in error_ until finish(), which must come last: it pads, flushes, closes and commits.
 */
#include "frontend/wav_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/input_file.h"
#include "core/riff_length.h"

namespace vuzo {

namespace {

// flush() hands frames to libsndfile as a plain array of shorts, which this layout makes possible.
static_assert(sizeof(StereoFrame) == 2 * sizeof(short), "a frame is two interleaved 16-bit samples");

constexpr unsigned kDefaultRateHz = 15'625;
// Far more than the board's RAM can record, at any rate a sound file has.
constexpr std::uint64_t kMaxRecordingBytes = 1024 * kMebibyte;
constexpr std::size_t kMaxRecordingFrames = 10 * 60 * 48'000;
constexpr std::size_t kChunkFrames = 4096;

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SoundReader = std::unique_ptr<SNDFILE, SndfileCloser>;

std::int16_t toSample(float normalised) {
    // The clamp matters at the top: 1.0 scales to 32768, one more than 16 bits hold, and becomes
    // 32767, while -1.0 fits exactly as -32768.
    return static_cast<std::int16_t>(std::clamp(std::lround(normalised * 32768.0f), -32768L, 32767L));
}

}  // namespace

struct WavStream::SoundFile {
    SNDFILE* file = nullptr;
    ~SoundFile() {
        // Closes the file when finish() was not reached; finish() clears the pointer, so it is not
        // closed twice.
        if (file != nullptr) sf_close(file);
    }
};

WavStream::WavStream(const std::string& path, std::optional<Picos> timelineStart)
    : file_(path, "the sound"), timelineStart_(timelineStart) {
    pending_.reserve(kChunkFrames);
}

WavStream::~WavStream() = default;

void WavStream::open() {
    // The file's rate is the first block's, known when it comes.
    SF_INFO info{};
    info.samplerate = static_cast<int>(result_.rateHz);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    sound_ = std::make_unique<SoundFile>();
    // SF_FALSE leaves the descriptor open when libsndfile closes, as file_ still has to commit it.
    sound_->file = sf_open_fd(::fileno(file_.stream()), SFM_WRITE, &info, SF_FALSE);
    if (sound_->file == nullptr) error_ = sf_strerror(nullptr);
}

std::size_t WavStream::framesIn(Picos from, Picos to) const {
    // Times are in picoseconds, hence 1e12: a gap of 2 ms at 15625 Hz is 31.25 frames, rounded to
    // 31. Blocks that touch or overlap give no gap.
    return to > from ? static_cast<std::size_t>(std::llround(static_cast<double>(to - from) * result_.rateHz / 1e12))
                     : std::size_t{0};
}

void WavStream::flush() {
    const auto count = static_cast<sf_count_t>(pending_.size());
    // Cleared so that an old errno is not blamed for this write.
    errno = 0;
    if (count > 0 && !error_ &&
        sf_writef_short(sound_->file, reinterpret_cast<const short*>(pending_.data()), count) != count)
        error_ = errno != 0 ? std::strerror(errno) : sf_strerror(sound_->file);  // the system's words if it has any
    // Emptied even after an error: put() counts on room here, and with a full buffer its loop
    // would never advance.
    pending_.clear();
}

// `frames` null: silence.
void WavStream::put(const StereoFrame* frames, std::size_t count) {
    result_.frames += count;
    while (count > 0) {
        // With 4000 frames pending, 5000 more go in as 96, 4096 and 808, with a flush after each
        // of the first two.
        const std::size_t n = std::min(count, kChunkFrames - pending_.size());
        if (frames != nullptr) {
            pending_.insert(pending_.end(), frames, frames + n);
            frames += n;
        } else {
            pending_.resize(pending_.size() + n);
        }
        count -= n;
        if (pending_.size() == kChunkFrames) flush();
    }
}

void WavStream::silence(std::size_t frames) {
    put(nullptr, frames);
    result_.silenceFrames += frames;
}

void WavStream::startBlock(Picos start, double rateHz) {
    if (result_.blocks == 0) {
        result_.rateHz = static_cast<unsigned>(std::lround(rateHz));
        open();
        if (timelineStart_) silence(framesIn(*timelineStart_, start));
    } else {
        // The previous block's end comes from its own exact rate, not the file's rounded one, so
        // the gap is right even where the rates differ.
        const Picos previousEnd =
            blockStart_ + static_cast<Picos>(std::llround(static_cast<double>(blockFrames_) * 1e12 / blockRate_));
        silence(framesIn(previousEnd, start));
    }
    // Such blocks are only counted; their frames are written unchanged, without resampling.
    if (std::lround(rateHz) != static_cast<long>(result_.rateHz)) ++result_.otherRateBlocks;
    ++result_.blocks;
    blockStart_ = start;
    blockRate_ = rateHz;
    blockFrames_ = 0;
}

void WavStream::add(const AudioBlock& block, bool starts) {
    // Called once for each frame as the block grows, taking the newest, so the block must not be
    // empty. The first call opens the file even if `starts` is false.
    if (starts || result_.blocks == 0) startBlock(block.start, block.rateHz);
    put(&block.frames.back(), 1);
    ++blockFrames_;
}

void WavStream::addBlock(const AudioBlock& block) {
    startBlock(block.start, block.rateHz);
    put(block.frames.data(), block.frames.size());
    blockFrames_ = block.frames.size();
}

WavWritten WavStream::finish(Picos timelineEnd) {
    // Without any block the file is still opened, so that the result is a valid WAV, at the
    // default rate.
    if (result_.blocks == 0) {
        result_.rateHz = kDefaultRateHz;
        open();
    }
    if (timelineStart_) {
        // Measured over the whole timeline rather than from the last block, so rounding in the
        // separate gaps does not add up. Sound that is already longer is not cut.
        const std::size_t whole = framesIn(*timelineStart_, timelineEnd);
        if (whole > result_.frames) silence(whole - result_.frames);
    }
    flush();
    if (error_) file_.fail(*error_);
    const int closed = sf_close(sound_->file);
    // Cleared before a failed close is reported, so that the destructor does not close it again.
    sound_->file = nullptr;
    if (closed != 0) file_.fail(sf_error_number(closed));
    file_.commit();
    return result_;
}

WavWritten writeWav(const std::string& path, const std::vector<AudioBlock>& blocks, const WavTimeline* timeline) {
    WavStream stream(path, timeline ? std::optional<Picos>(timeline->start) : std::nullopt);
    for (const AudioBlock& block : blocks) stream.addBlock(block);
    // Without a timeline the end passed here is unused, since finish() pads only when a start was
    // given.
    return stream.finish(timeline ? timeline->end : 0);
}

WavRead readWav(const std::string& path) {
    const std::string shown = printable(path);
    // libsndfile reads through the checked descriptor, which outlives it.
    const InputFile input(path, kMaxRecordingBytes);
    if (!input.ok()) throw InputError(shown + ": cannot read the recording: " + input.why());
    SF_INFO info{};
    SoundReader file(sf_open_fd(input.fd(), SFM_READ, &info, SF_FALSE));
    if (!file)
        throw InputError(shown + ": " + (sf_error(nullptr) == SF_ERR_MALFORMED_FILE ? "damaged: " : "") +
                         sf_strerror(nullptr));
    if (const auto cut = riffDataCut(input.fd(), input.size())) throw InputError(shown + ": damaged: " + *cut);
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
        // Tested before the chunk is added, so the result never grows past the limit.
        if (result.frames.size() + static_cast<std::size_t>(read) > kMaxRecordingFrames)
            throw InputError(shown + ": too long (more than " + std::to_string(kMaxRecordingFrames) + " frames)");
        for (sf_count_t i = 0; i < read; ++i) {
            const float* frame = chunk.data() + i * info.channels;
            // A mono recording goes to both sides.
            const float right = info.channels == 1 ? frame[0] : frame[1];
            result.frames.push_back({toSample(frame[0]), toSample(right)});
        }
    }
    // The loop ends the same way at the end of the file and on an error, so the two are told apart
    // here; a count short of the header's also means damage.
    if (sf_error(file.get()) != SF_ERR_NO_ERROR || static_cast<sf_count_t>(result.frames.size()) < info.frames) {
        const std::string claim =
            info.frames < SF_COUNT_MAX ? " of the " + std::to_string(info.frames) + " its header gives" : "";
        throw InputError(shown + ": damaged: it ends after " + std::to_string(result.frames.size()) + " frames" +
                         claim);
    }
    return result;
}

}  // namespace vuzo
