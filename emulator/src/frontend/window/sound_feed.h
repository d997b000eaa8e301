// What the window's audio device plays, worked out from the codec's output
// and board time: the DAC's frames converted to the device's rate (by the
// band-limited Resampler), and silence for the board time in which the codec
// got none, so the device plays the board's timeline a fixed cushion behind
// the board. Knows nothing of SDL: it is told how much the device has queued
// and hands back the frames to queue next.
//
// - What the board has played reaches the device at once. When the codec's
//   input stops (no frame for a frame period after the last: a transfer
//   ended or paused), the converter goes on over the silence that follows
//   in board time until its ring has died away (4 ms), and then hands over
//   all it holds. When board time stops (stop(): the window paused, a
//   debugger holding the board) the same silence is put in at once, taking
//   no board time. A sound starts the same way, on the silence before it
//   (which is why silence goes out 10 ms late): the converter's filter never
//   cuts its ring off, so a sound's start and end, and a pause, make no
//   click and no images.
// - Every stretch, sound or silence, is placed by the board time it starts
//   at, so rounding never adds up: the device's position is where board time
//   puts it, after an hour as after a second.
// - The device's clock is not the board's (it may run a little fast or
//   slow), and a busy host may hold the device up. Once the lag behind the
//   board has settled after a start, it is learned, and kept: in silence by
//   a little more or less silence, at once; in sound, if it strays beyond
//   half a buffer, by converting slightly more or fewer frames a board second
//   (at most 0.5 %, under 9 cents of pitch). Inside that band the rate is exact.
// - When the device runs dry (the board fell behind the wall clock) and when
//   board time goes on after a stop, the cushion is queued again first.
//   After a stop the lag is learned again; after running dry the one learned
//   before is kept, so that the cushion, and the board time the board runs
//   at once to catch up, are taken back instead of heard as lag from then on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "board/uda1341ts.h"
#include "frontend/window/resampler.h"

namespace vuzo {

struct SoundFeedSettings {
    double deviceRate = 48'000;
    // Silence queued ahead of the sound when it (re)starts: the device's lag
    // behind the board, which covers the window's uneven slices.
    std::size_t cushionFrames = 4'800;
    // The device's buffer: the lag is held within half of it.
    std::size_t bufferFrames = 1'024;
};

class SoundFeed {
public:
    // The board's sound from board time `start` on.
    SoundFeed(const SoundFeedSettings& settings, Picos start);

    // The board has run to `now`; the device has `queued` frames not yet
    // played. `output` is the codec's output kept, whose first `dropped`
    // frames (counted since power-on) are no longer kept. The frames to
    // queue, valid until the next call.
    std::span<const StereoFrame> advance(const std::vector<AudioBlock>& output, Picos now, std::size_t queued,
                                         std::size_t dropped = 0);
    // Board time stops: what the converter holds goes out now.
    std::span<const StereoFrame> stop();

    // Device frames handed out or owed for the board time so far, the
    // cushions included: where the device's position stands for the board's now.
    double boardPosition() const {
        return target_ + (static_cast<double>(boardNow_) - static_cast<double>(position_)) * framesPerPico();
    }
    // The rate in force over the device's nominal rate, less one.
    double correction() const { return correction_; }
    // How often the cushion was queued: at the start, after stops, after running dry.
    unsigned cushions() const { return cushions_; }
    // The last frame rate of the codec's that the converter cannot take
    // (its frames went out as silence); 0 if none.
    double unplayableRate() const { return unplayableRate_; }

    // Frames of silence the converter takes before and after a sound at `ratio`.
    static std::size_t edgeFrames(double ratio);
    // Silence goes out this long after its board time, so that a sound
    // starting meanwhile still finds its lead-in in it.
    static constexpr Picos kSilenceHeldBack = milliseconds(10);

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // `ranDry`: the device played out all it had while board time went on.
    void queueCushion(std::size_t queued, Picos now, bool ranDry);
    // The codec has dropped frames from the front of its output since the
    // last call: finds block_ (and fedBlock_) again in what it keeps.
    void relocate(const std::vector<AudioBlock>& output, std::size_t dropped);
    // Converts the new frames of output[block_], entering the block first if it is new.
    void takeBlock(const std::vector<AudioBlock>& output);

    // The converter: its input is the board's frames and the silence around
    // them, on a grid of frame times at its rate.
    Picos gridTime(std::size_t index) const;
    std::size_t framesOnGridUntil(Picos time) const;  // from gridIndex_, before `time`
    // Starts it for a sound at `begin`, after a lead-in of silence.
    void startConverter(double rate, Picos begin);
    // Silence after the sound, for the board time up to `until`; ends it once it has rung out.
    void ringOut(Picos until);
    // Rings out up to `until`, then puts in whatever silence is still missing, and ends it.
    void finishConverter(Picos until);
    void endConverter();
    void feed(std::span<const StereoFrame> frames);  // on the grid, taking board time
    void feedQuiet(std::size_t frames);
    void insertQuiet(std::size_t frames);  // taking no board time
    double ratio() const { return settings_.deviceRate * (1 + correction_) / rate_; }

    void silenceUntil(Picos time);
    void advanceTo(Picos time);
    void updatePace(Picos now, std::size_t queued);
    std::int64_t handedOut() const { return emitted_ + static_cast<std::int64_t>(out_.size()); }
    double framesPerPico() const { return settings_.deviceRate * (1 + correction_) * 1e-12; }

    SoundFeedSettings settings_;
    Resampler resampler_;
    std::vector<StereoFrame> out_;

    std::size_t block_ = 0, frame_ = 0;  // the next frame of the codec's output
    Picos blockStart_ = 0;               // of block_, to tell a cleared output
    double blockRate_ = 0;               // of block_ (0: there was none)
    std::size_t blockFirst_ = 0;         // the number of block_'s first frame, counted since power-on
    std::size_t dropped_ = 0;            // frames the codec no longer kept at the last call
    std::size_t fedBlock_ = kNone;       // the block the converter is taking
    bool converting_ = false;            // the converter has input not rung out
    double rate_ = 1;                    // its input's
    Picos gridStart_ = 0;
    std::size_t gridIndex_ = 0;          // its next input frame
    std::size_t quietFed_ = 0;           // frames of silence since the sound
    std::vector<StereoFrame> quiet_;
    Picos position_;                     // board time handed on
    Picos boardNow_;                     // as the last advance() had it
    double target_ = 0;                  // device frames position_ stands for
    std::int64_t emitted_ = 0;           // frames handed out before this call
    bool cushionDue_ = true;
    unsigned cushions_ = 0;
    double unplayableRate_ = 0;

    // The pace: the lag's average, its learned value, the correction.
    double lagAverage_ = 0;
    double lagReference_ = 0;
    bool lagLearned_ = false;  // lagReference_ has settled since the last start or stop
    Picos paceTime_ = 0;
    Picos settledAt_ = 0;
    double correction_ = 0;
};

}  // namespace vuzo
