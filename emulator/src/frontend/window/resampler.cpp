#include "frontend/window/resampler.h"

#include <samplerate.h>

#include <cmath>
#include <new>
#include <stdexcept>
#include <string>

namespace vuzo {

namespace {

constexpr int kChannels = 2;
constexpr int kQuality = SRC_SINC_MEDIUM_QUALITY;
// Room for one call's output beyond what the ratio gives: the frames held
// back before.
constexpr std::size_t kSpareFrames = 1024;

static_assert(sizeof(StereoFrame) == 2 * sizeof(short), "frames are two 16-bit samples, left first");

}  // namespace

Resampler::Resampler() {
    int error = 0;
    state_ = src_new(kQuality, kChannels, &error);
    if (state_ == nullptr) throw std::bad_alloc();
}

Resampler::~Resampler() { src_delete(state_); }

bool Resampler::handles(double ratio) { return src_is_valid_ratio(ratio) != 0; }

void Resampler::convert(std::span<const StereoFrame> in, double ratio, std::vector<StereoFrame>& out) {
    if (in.empty()) return;
    if (!holding_) {
        // A fresh input takes its ratio at once, not gradually from the last one's.
        src_set_ratio(state_, ratio);
    }
    ratio_ = ratio;
    in_.resize(in.size() * kChannels);
    src_short_to_float_array(reinterpret_cast<const short*>(in.data()), in_.data(), static_cast<int>(in_.size()));
    holding_ = true;
    run(in_, false, out);
}

void Resampler::flush(std::vector<StereoFrame>& out) {
    if (!holding_) return;
    // libsamplerate ignores the end of input given with no input array at all.
    const float none[kChannels] = {};
    run(std::span<const float>(none, 0), true, out);
    src_reset(state_);
    holding_ = false;
}

void Resampler::run(std::span<const float> in, bool last, std::vector<StereoFrame>& out) {
    const float silence[kChannels] = {};
    std::size_t used = 0;
    for (;;) {
        const std::size_t frames = (in.size() - used) / kChannels;
        const std::size_t room = static_cast<std::size_t>(std::ceil(static_cast<double>(frames) * ratio_)) + kSpareFrames;
        out_.resize(room * kChannels);
        SRC_DATA data{};
        data.data_in = frames > 0 ? in.data() + used : silence;
        data.input_frames = static_cast<long>(frames);
        data.data_out = out_.data();
        data.output_frames = static_cast<long>(room);
        data.end_of_input = last ? 1 : 0;
        data.src_ratio = ratio_;
        if (const int failed = src_process(state_, &data); failed != 0)
            throw std::runtime_error(std::string("libsamplerate: ") + src_strerror(failed));
        used += static_cast<std::size_t>(data.input_frames_used) * kChannels;
        const std::size_t made = static_cast<std::size_t>(data.output_frames_gen);
        if (made > 0) {
            const std::size_t at = out.size();
            out.resize(at + made);
            src_float_to_short_array(out_.data(), reinterpret_cast<short*>(out.data() + at),
                                     static_cast<int>(made * kChannels));
        }
        // Done when nothing moves any more; without the end of input, as soon as all of it is in.
        if (made == 0 && data.input_frames_used == 0) return;
        if (used == in.size() && !last) return;
    }
}

}  // namespace vuzo
