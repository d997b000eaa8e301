// The codec's output as a WAV file, and a WAV file as the codec's ADC input,
// through libsndfile: 16-bit stereo PCM at the IIS frame rate.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "board/uda1341ts.h"

namespace vuzo {

struct WavWritten {
    unsigned rateHz = 0;
    std::size_t frames = 0;         // in the file, silence included
    std::size_t silenceFrames = 0;  // filling the gaps between the output's blocks
    std::size_t otherRateBlocks = 0;  // blocks at another rate, written as they are
};

// The blocks one after another from the first one's start, at its rate
// rounded to whole Hz (15,625 if there is no output); a gap between two
// blocks becomes silence of its length. Throws InputError if the file
// cannot be written.
//
// With a `timeline`, the file covers the board's time from timeline->start
// to timeline->end instead: silence before the first block and after the
// last, so second N of the file is second N of that stretch.
struct WavTimeline {
    Picos start = 0;
    Picos end = 0;
};
WavWritten writeWav(const std::string& path, const std::vector<AudioBlock>& blocks,
                    const WavTimeline* timeline = nullptr);

struct WavRead {
    unsigned rateHz = 0;
    std::vector<StereoFrame> frames;  // a mono file's samples in both channels
};

// Any format libsndfile reads, in one or two channels, converted to 16 bits.
// Throws InputError naming the file.
WavRead readWav(const std::string& path);

}  // namespace vuzo
