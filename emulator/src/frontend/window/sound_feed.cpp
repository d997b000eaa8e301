#include "frontend/window/sound_feed.h"

#include <algorithm>
#include <cmath>

namespace vuzo {

namespace {

// After a cushion, the lag is watched this long before it is taken as the one to keep.
constexpr Picos kSettling = seconds(2);
// The time constant of the lag's average: the device takes its buffer whole,
// so what is queued swings by a buffer many times a second.
constexpr double kLagSmoothingSeconds = 0.5;
// How far, in device buffers, the lag may stray from the one learned: in
// silence, before more or less silence puts it right; in sound, before the
// rate is corrected. In sound, beyond the band, a lag off by one more device
// second's worth of frames is taken back in this many seconds, and never
// faster than kMostCorrection.
constexpr double kSilenceBand = 0.125;
constexpr double kSoundBand = 0.5;
constexpr double kCorrectionSeconds = 2;
constexpr double kMostCorrection = 0.005;

// Silence the converter takes before and after each sound, in input frames
// (at a rate it raises): its filter's reach, so that it starts and ends its
// ring in silence instead of cutting it off.
constexpr std::size_t kEdgeFrames = 64;

// The first frame of `block` at or after board time `time`.
std::size_t firstFrameFrom(const AudioBlock& block, Picos time) {
    if (time <= block.start) return 0;
    auto frame = static_cast<std::size_t>(static_cast<double>(time - block.start) * block.rateHz * 1e-12);
    while (frame > 0 && block.timeOf(frame - 1) >= time) --frame;
    while (frame < block.frames.size() && block.timeOf(frame) < time) ++frame;
    return frame;
}

}  // namespace

SoundFeed::SoundFeed(const SoundFeedSettings& settings, Picos start)
    : settings_(settings), position_(start), boardNow_(start), paceTime_(start) {}

std::span<const StereoFrame> SoundFeed::advance(const std::vector<AudioBlock>& output, Picos now,
                                                std::size_t queued, std::size_t dropped) {
    emitted_ += static_cast<std::int64_t>(out_.size());
    out_.clear();
    if (now <= position_) return {};
    if (dropped != dropped_) relocate(output, dropped);
    const bool cleared = block_ > output.size() ||
                         (block_ < output.size() && (frame_ > output[block_].frames.size() ||
                                                     (frame_ > 0 && output[block_].start != blockStart_)));
    if (cleared) {
        // What comes now starts from the beginning.
        finishConverter(position_);
        fedBlock_ = kNone;
        block_ = 0;
        frame_ = 0;
    }
    if (cushionDue_ || queued == 0) queueCushion(queued, now, !cushionDue_);

    while (block_ < output.size()) {
        takeBlock(output);
        if (block_ + 1 == output.size()) break;  // the last block may still grow
        ++block_;
        frame_ = 0;
    }
    if (fedBlock_ != kNone && converting_) {
        const AudioBlock& fed = output[fedBlock_];
        // The next frame was due at the block's end: a whole period later, the input has stopped.
        if (now >= fed.timeOf(fed.frames.size() + 1)) fedBlock_ = kNone;
    }
    // The sound has stopped: the converter rings out on the silence that follows it in board time.
    if (converting_ && fedBlock_ == kNone) ringOut(now);
    if (!converting_ && now > position_ + kSilenceHeldBack) silenceUntil(now - kSilenceHeldBack);
    boardNow_ = now;
    if (block_ < output.size()) {
        blockStart_ = output[block_].start;
        blockRate_ = output[block_].rateHz;
    } else {
        blockRate_ = 0;
    }
    blockFirst_ = dropped;
    for (std::size_t i = 0; i < block_ && i < output.size(); ++i) blockFirst_ += output[i].frames.size();
    updatePace(now, queued);
    return out_;
}

void SoundFeed::relocate(const std::vector<AudioBlock>& output, std::size_t dropped) {
    dropped_ = dropped;
    if (dropped <= blockFirst_) {
        // Only whole blocks before block_ went: it is where its first frame's number says.
        std::size_t first = dropped, index = 0;
        while (index < output.size() && first < blockFirst_) first += output[index++].frames.size();
        if (first == blockFirst_ && index <= block_) {
            const std::size_t gone = block_ - index;
            block_ = index;
            if (fedBlock_ != kNone) fedBlock_ = fedBlock_ >= gone ? fedBlock_ - gone : kNone;
            return;
        }
    } else if (!output.empty() && output.front().rateHz == blockRate_ &&
               output.front().start == AudioBlock{blockStart_, blockRate_, {}}.timeOf(dropped - blockFirst_)) {
        // block_'s front went: it is the oldest block kept now.
        const std::size_t cut = dropped - blockFirst_;
        fedBlock_ = fedBlock_ == block_ ? 0 : kNone;
        block_ = 0;
        frame_ = frame_ > cut ? frame_ - cut : 0;
        blockStart_ = output.front().start;
        blockFirst_ = dropped;
        return;
    }
    // block_ is gone altogether: what is kept comes after it.
    block_ = 0;
    frame_ = 0;
    fedBlock_ = kNone;
    blockStart_ = output.empty() ? 0 : output.front().start;
    blockFirst_ = dropped;
}

std::span<const StereoFrame> SoundFeed::stop() {
    emitted_ += static_cast<std::int64_t>(out_.size());
    out_.clear();
    // Board time stands still: what it has played goes out, and the
    // converter's ring after it takes no board time.
    finishConverter(boardNow_);
    silenceUntil(boardNow_);
    fedBlock_ = kNone;
    cushionDue_ = true;
    return out_;
}

void SoundFeed::queueCushion(std::size_t queued, Picos now, bool ranDry) {
    if (queued < settings_.cushionFrames) {
        const std::size_t pad = settings_.cushionFrames - queued;
        out_.resize(out_.size() + pad);  // silence (resize, not insert: GCC's insert of a value is 15 times slower)
        target_ += static_cast<double>(pad);
    }
    cushionDue_ = false;
    ++cushions_;
    // After a start or a stop the lag is learned afresh. A device that ran
    // dry keeps the lag it had: it ran dry because the host held the board
    // up, not because the device changed, and the board then catches up at
    // once, piling what it runs on top of the cushion; learned afresh, that
    // pile would stay as lag the user hears, behind the picture, until the
    // next stop. Kept, it is taken back as any other stray. Either way the
    // lag's average starts again, and the rate is exact until it strays.
    if (!ranDry) lagLearned_ = false;
    settledAt_ = now + kSettling;
    correction_ = 0;
    lagAverage_ = static_cast<double>(settings_.cushionFrames);
}

void SoundFeed::takeBlock(const std::vector<AudioBlock>& output) {
    const AudioBlock& block = output[block_];
    if (block_ != fedBlock_) {
        // A new stretch of input: silence lies between it and the last one.
        if (frame_ == 0) frame_ = firstFrameFrom(block, position_);
        if (frame_ >= block.frames.size()) return;
        const Picos begin = block.timeOf(frame_);
        const double ratio = settings_.deviceRate / block.rateHz;
        // A short silence at the same rate goes through the converter as it
        // is; otherwise the last sound rings out first.
        const bool bridged = converting_ && rate_ == block.rateHz && begin >= gridTime(gridIndex_) &&
                             framesOnGridUntil(begin) + quietFed_ <= 2 * edgeFrames(ratio);
        if (bridged) {
            feedQuiet(framesOnGridUntil(begin));
        } else {
            finishConverter(begin - 1);  // its silence before the new sound's first frame
            if (Resampler::handles(ratio))
                startConverter(block.rateHz, begin);
            else
                unplayableRate_ = block.rateHz;
        }
        fedBlock_ = block_;
    }
    const std::size_t end = block.frames.size();
    if (frame_ >= end) return;
    if (converting_) {
        gridStart_ = block.start;
        gridIndex_ = frame_;
        feed(std::span(block.frames).subspan(frame_, end - frame_));
        quietFed_ = 0;
    } else {
        silenceUntil(block.timeOf(end));  // a rate the converter cannot take
    }
    frame_ = end;
}

std::size_t SoundFeed::edgeFrames(double ratio) {
    // The converter's filter spans more input frames the more it reduces the rate.
    return static_cast<std::size_t>(std::ceil(static_cast<double>(kEdgeFrames) / std::min(1.0, ratio)));
}

Picos SoundFeed::gridTime(std::size_t index) const {
    return gridStart_ + static_cast<Picos>(std::llround(static_cast<double>(index) * 1e12 / rate_));
}

std::size_t SoundFeed::framesOnGridUntil(Picos time) const {
    if (time <= gridTime(gridIndex_)) return 0;
    auto n = static_cast<std::size_t>(static_cast<double>(time - gridTime(gridIndex_)) * rate_ * 1e-12);
    while (n > 0 && gridTime(gridIndex_ + n - 1) >= time) --n;
    while (gridTime(gridIndex_ + n) < time) ++n;
    return n;
}

void SoundFeed::startConverter(double rate, Picos begin) {
    rate_ = rate;
    const std::size_t lead = edgeFrames(settings_.deviceRate / rate);
    // The lead-in lies in the silence before the sound, as far as board time
    // has any; the rest is put in, taking none.
    gridStart_ = begin;
    gridIndex_ = 0;
    const Picos room = begin > position_ ? begin - position_ : 0;
    std::size_t inTime = 0;
    while (inTime < lead && gridTime(inTime + 1) - begin <= room) ++inTime;
    gridStart_ = begin - (gridTime(inTime) - begin);
    silenceUntil(gridStart_);
    converting_ = true;
    insertQuiet(lead - inTime);
    feedQuiet(inTime);
}

void SoundFeed::ringOut(Picos until) {
    const std::size_t edge = edgeFrames(settings_.deviceRate / rate_);
    std::size_t n = 0;
    while (quietFed_ + n < edge && gridTime(gridIndex_ + n) <= until) ++n;
    feedQuiet(n);
    if (quietFed_ >= edge) endConverter();
}

void SoundFeed::finishConverter(Picos until) {
    if (!converting_) return;
    ringOut(until);
    if (!converting_) return;
    insertQuiet(edgeFrames(settings_.deviceRate / rate_) - quietFed_);
    endConverter();
}

void SoundFeed::endConverter() {
    resampler_.flush(out_);
    converting_ = false;
    quietFed_ = 0;
}

void SoundFeed::feed(std::span<const StereoFrame> frames) {
    resampler_.convert(frames, ratio(), out_);
    gridIndex_ += frames.size();
    advanceTo(gridTime(gridIndex_));
}

void SoundFeed::feedQuiet(std::size_t frames) {
    if (frames == 0) return;
    quiet_.resize(frames);
    feed(quiet_);
    quietFed_ += frames;
}

void SoundFeed::insertQuiet(std::size_t frames) {
    if (frames == 0) return;
    quiet_.resize(frames);
    resampler_.convert(quiet_, ratio(), out_);
    target_ += static_cast<double>(frames) * ratio();
    quietFed_ += frames;
}

void SoundFeed::silenceUntil(Picos time) {
    advanceTo(time);
    const std::int64_t missing = std::llround(target_) - handedOut();
    if (missing > 0) out_.resize(out_.size() + static_cast<std::size_t>(missing));  // silence
}

void SoundFeed::advanceTo(Picos time) {
    if (time <= position_) return;
    target_ += static_cast<double>(time - position_) * framesPerPico();
    position_ = time;
}

void SoundFeed::updatePace(Picos now, std::size_t queued) {
    // The device's lag behind the board: what it has queued, what it is
    // given now, and what is owed for board time already past (held back
    // by the converter, or silence not handed on yet).
    const double lag = static_cast<double>(queued) + boardPosition() - static_cast<double>(emitted_);
    const double elapsed = static_cast<double>(now - paceTime_) * 1e-12;
    paceTime_ = now;
    lagAverage_ += (lag - lagAverage_) * std::min(1.0, elapsed / kLagSmoothingSeconds);
    if (now < settledAt_) {
        if (lagLearned_) return;
        // Never much more than the cushion: a device that started late (or
        // was held up meanwhile) has piled up more, which is taken back.
        const double most = static_cast<double>(settings_.cushionFrames + settings_.bufferFrames) +
                            static_cast<double>(kSilenceHeldBack) * framesPerPico();
        lagReference_ = std::min(lagAverage_, most);
        return;
    }
    lagLearned_ = true;
    const double off = lagAverage_ - lagReference_;
    const double buffer = static_cast<double>(settings_.bufferFrames);
    if (!converting_) {
        // In silence the lag is put right at once, by a little more or less
        // silence, and the rate is exact.
        correction_ = 0;
        if (std::abs(off) > buffer * kSilenceBand) {
            target_ -= off;
            lagAverage_ -= off;
        }
        return;
    }
    const double beyond = std::abs(off) - buffer * kSoundBand;
    if (beyond <= 0) {
        correction_ = 0;
        return;
    }
    const double size = std::min(kMostCorrection, beyond / (settings_.deviceRate * kCorrectionSeconds));
    correction_ = off > 0 ? -size : size;
}

}  // namespace vuzo
