// The codec's output as a WAV file, and a WAV file as the codec's ADC input,
// through libsndfile: 16-bit stereo PCM at the IIS frame rate.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/uda1341ts.h"
#include "core/output_file.h"

namespace vuzo {

struct WavWritten {
    std::size_t blocks = 0;         // of the codec's output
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

// The same file, written as the codec puts its frames out (see
// Uda1341ts::setOutputListener), so a run of any length holds none of them:
// `timelineStart` as writeWav's timeline->start, none for no timeline. The
// file gets its name at finish(), which throws InputError naming it if it
// could not be written (the frames throw nothing: they come from inside the
// board's run).
class WavStream {
public:
    WavStream(const std::string& path, std::optional<Picos> timelineStart);
    ~WavStream();
    WavStream(const WavStream&) = delete;
    WavStream& operator=(const WavStream&) = delete;

    // A frame as the codec's output listener is told of it.
    void add(const AudioBlock& block, bool starts);
    // A whole block, after the ones before it.
    void addBlock(const AudioBlock& block);
    // `timelineEnd` as writeWav's timeline->end (only with a timeline).
    WavWritten finish(Picos timelineEnd);

private:
    void startBlock(Picos start, double rateHz);
    void put(const StereoFrame* frames, std::size_t count);
    void flush();
    void silence(std::size_t frames);
    void open();
    std::size_t framesIn(Picos from, Picos to) const;

    OutputFile file_;
    std::optional<Picos> timelineStart_;
    struct SoundFile;
    std::unique_ptr<SoundFile> sound_;
    WavWritten result_;
    Picos blockStart_ = 0;  // of the block being written
    double blockRate_ = 0;
    std::size_t blockFrames_ = 0;
    std::vector<StereoFrame> pending_;
    std::optional<std::string> error_;  // the first failed write
};

struct WavRead {
    unsigned rateHz = 0;
    std::vector<StereoFrame> frames;  // a mono file's samples in both channels
};

// Any format libsndfile reads, in one or two channels, converted to 16 bits.
// Throws InputError naming the file.
WavRead readWav(const std::string& path);

}  // namespace vuzo
