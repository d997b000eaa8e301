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
    : settings_(settings), position_(start), paceTime_(start) {}

std::span<const StereoFrame> SoundFeed::advance(const std::vector<AudioBlock>& output, Picos now,
                                                std::size_t queued) {
    emitted_ += static_cast<std::int64_t>(out_.size());
    out_.clear();
    if (now <= position_) return {};
    const bool cleared = block_ > output.size() ||
                         (block_ < output.size() && (frame_ > output[block_].frames.size() ||
                                                     (frame_ > 0 && output[block_].start != blockStart_)));
    if (cleared) {
        // What comes now starts from the beginning.
        endInput();
        block_ = 0;
        frame_ = 0;
    }
    if (cushionDue_ || queued == 0) queueCushion(queued, now);

    while (block_ < output.size()) {
        takeBlock(output);
        if (block_ + 1 == output.size()) break;  // the last block may still grow
        ++block_;
        frame_ = 0;
    }
    if (fedBlock_ != kNone) {
        const AudioBlock& fed = output[fedBlock_];
        // The next frame was due at the block's end: a whole period later, the input has stopped.
        if (now >= fed.timeOf(fed.frames.size() + 1)) endInput();
    }
    if (fedBlock_ == kNone) silenceUntil(now);
    if (block_ < output.size()) blockStart_ = output[block_].start;
    updatePace(now, queued);
    return out_;
}

std::span<const StereoFrame> SoundFeed::stop() {
    emitted_ += static_cast<std::int64_t>(out_.size());
    out_.clear();
    endInput();
    cushionDue_ = true;
    return out_;
}

void SoundFeed::queueCushion(std::size_t queued, Picos now) {
    if (queued < settings_.cushionFrames) {
        const std::size_t pad = settings_.cushionFrames - queued;
        out_.insert(out_.end(), pad, StereoFrame{});
        target_ += static_cast<double>(pad);
    }
    cushionDue_ = false;
    ++cushions_;
    // The lag is learned afresh, and the rate is exact until it strays.
    settledAt_ = now + kSettling;
    correction_ = 0;
    lagAverage_ = static_cast<double>(settings_.cushionFrames);
}

void SoundFeed::takeBlock(const std::vector<AudioBlock>& output) {
    const AudioBlock& block = output[block_];
    if (block_ != fedBlock_) {
        // A new stretch of input: the last one has ended, and silence lies between.
        endInput();
        if (frame_ == 0) frame_ = firstFrameFrom(block, position_);
        if (frame_ >= block.frames.size()) return;
        silenceUntil(block.timeOf(frame_));
        fedBlock_ = block_;
    }
    const std::size_t end = block.frames.size();
    if (frame_ >= end) return;
    const double ratio = settings_.deviceRate * (1 + correction_) / block.rateHz;
    if (Resampler::handles(ratio)) {
        resampler_.convert(std::span(block.frames).subspan(frame_, end - frame_), ratio, out_);
        advanceTo(block.timeOf(end));
    } else {
        unplayableRate_ = block.rateHz;
        silenceUntil(block.timeOf(end));
    }
    frame_ = end;
}

void SoundFeed::endInput() {
    resampler_.flush(out_);
    fedBlock_ = kNone;
}

void SoundFeed::silenceUntil(Picos time) {
    if (time > position_) advanceTo(time);
    const std::int64_t missing = std::llround(target_) - handedOut();
    if (missing > 0) out_.insert(out_.end(), static_cast<std::size_t>(missing), StereoFrame{});
}

void SoundFeed::advanceTo(Picos time) {
    target_ += static_cast<double>(time - position_) * framesPerPico();
    position_ = time;
}

void SoundFeed::updatePace(Picos now, std::size_t queued) {
    // The device's lag behind the board: what it has queued, what it is
    // given now, and what the converter owes for board time already past.
    const double lag = static_cast<double>(queued) + (target_ - static_cast<double>(emitted_));
    const double elapsed = static_cast<double>(now - paceTime_) * 1e-12;
    paceTime_ = now;
    lagAverage_ += (lag - lagAverage_) * std::min(1.0, elapsed / kLagSmoothingSeconds);
    if (now < settledAt_) {
        lagReference_ = lagAverage_;
        return;
    }
    const double off = lagAverage_ - lagReference_;
    const double buffer = static_cast<double>(settings_.bufferFrames);
    if (fedBlock_ == kNone) {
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
