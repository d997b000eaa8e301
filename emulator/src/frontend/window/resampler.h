// Stereo 16-bit frames from one rate to another through libsamplerate's
// band-limited sinc converter, taken in pieces as they come. Its medium
// quality keeps the images of the music more than 80 dB below it and passes
// 90 % of the input's band, at about 2 % of a core for the codec's 15,625 Hz
// to 48 kHz; the best quality costs five times as much for a band edge
// nobody hears at these rates.
//
// The converter's output is in step with its input: output frame k stands
// for input time k / ratio. To compute a frame it needs input a few
// milliseconds beyond it, so it holds the last of them back until more input
// comes, or until flush() ends the input as if silence followed.
#pragma once

#include <span>
#include <vector>

#include "chip/iis.h"

struct SRC_STATE_tag;

namespace vuzo {

class Resampler {
public:
    Resampler();
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Whether the converter can work at `ratio` (output frames per input frame).
    static bool handles(double ratio);

    // Converts `in` at `ratio`, appending what it can to `out`. A ratio
    // unlike the last one's is reached gradually over this piece's output.
    void convert(std::span<const StereoFrame> in, double ratio, std::vector<StereoFrame>& out);
    // The input ends: what is held back goes to `out`, and the next convert
    // starts afresh, with silence before it.
    void flush(std::vector<StereoFrame>& out);
    // Input has come since the last flush.
    bool holding() const { return holding_; }

private:
    // One call of the converter: all of `in` (with `last`, the end of the input) into `out`.
    void run(std::span<const float> in, bool last, std::vector<StereoFrame>& out);

    SRC_STATE_tag* state_ = nullptr;
    double ratio_ = 1;
    bool holding_ = false;
    std::vector<float> in_, out_;
};

}  // namespace vuzo
