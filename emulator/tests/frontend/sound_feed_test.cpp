// The window's sound without SDL: the Resampler's band-limited conversion,
// and the SoundFeed that works out from board time what the audio device
// plays, fed codec output and board times and played by a model device whose
// clock may run fast or slow and which takes its buffer whole, as SDL does.
// Judged by what the device gets: where each sound lies in its stream, to the
// frame, and what it is, to the bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "frontend/window/resampler.h"
#include "frontend/window/sound_feed.h"
#include "support/firmware_fixture.h"
#include "support/sound_analysis.h"

namespace vuzo::testing {
namespace {

constexpr double kBoardRate = 15'625;
constexpr double kDeviceRate = 48'000;
constexpr double kRatio = kDeviceRate / kBoardRate;
constexpr SoundFeedSettings kSettings{.deviceRate = kDeviceRate, .cushionFrames = 4'800, .bufferFrames = 2'048};
constexpr Picos kFrame = 64'000'000;  // 1 / 15,625 s
constexpr Picos kSlice = milliseconds(5);

const std::vector<StereoFrame>& song() {
    static const std::vector<StereoFrame> frames = framesOf(defaultMedia().find("BlackAndYellow")->bytes);
    return frames;
}

// `frames` converted on their own, from silence to silence.
std::vector<StereoFrame> converted(std::span<const StereoFrame> frames, double ratio = kRatio) {
    Resampler resampler;
    std::vector<StereoFrame> out;
    resampler.convert(frames, ratio, out);
    resampler.flush(out);
    return out;
}

// A sound as the feed converts it: with the silence its converter takes
// before and after it, `between` frames of silence after each of `sounds` but the last.
std::vector<StereoFrame> asFed(std::initializer_list<std::span<const StereoFrame>> sounds, double ratio = kRatio,
                               std::size_t between = 0) {
    const std::vector<StereoFrame> edge(SoundFeed::edgeFrames(ratio));
    std::vector<StereoFrame> input = edge;
    for (const std::span<const StereoFrame> sound : sounds) {
        if (input.size() > edge.size()) input.insert(input.end(), between, StereoFrame{});
        input.insert(input.end(), sound.begin(), sound.end());
    }
    input.insert(input.end(), edge.begin(), edge.end());
    return converted(input, ratio);
}

// The board time the converter's silence before or after a sound takes.
Picos edgeTime() { return static_cast<Picos>(SoundFeed::edgeFrames(kRatio)) * kFrame; }
// The board time at which the feed's converter starts for a sound at `start`.
Picos leadIn(Picos start) { return start - edgeTime(); }

std::size_t deviceFrames(Picos boardTime) {
    return static_cast<std::size_t>(std::llround(static_cast<double>(boardTime) * kDeviceRate * 1e-12));
}

TEST(Resampler, TheSongsImagesLieMoreThan60dBBelowItsMusicWhereHoldingEachFrameLeavesThemAt30) {
    const std::vector<double> good = monoOf(converted(song()));
    // The crudest conversion: each output frame the input frame it falls in.
    std::vector<StereoFrame> held;
    for (std::size_t k = 0; k < static_cast<std::size_t>(static_cast<double>(song().size()) * kRatio); ++k)
        held.push_back(song()[static_cast<std::size_t>(static_cast<double>(k) / kRatio)]);
    const ImageLevel level = imageLevel(good, kDeviceRate, kBoardRate / 2, 8'500);
    const ImageLevel crude = imageLevel(monoOf(held), kDeviceRate, kBoardRate / 2, 8'500);
    EXPECT_LT(crude.belowMusicDb(), 40) << "the measure sees the images of a crude conversion";
    EXPECT_GE(level.belowMusicDb(), 60) << "a line at " << level.imageHz << " Hz";
    std::printf("images above 8.5 kHz: %.1f dB below the music (each frame held: %.1f dB)\n", level.belowMusicDb(),
                crude.belowMusicDb());
}

TEST(Resampler, OutputKeepsStepWithInputInPiecesOfAnySizeAndFlushEndsIt) {
    // A click in silence comes out where its time puts it.
    std::vector<StereoFrame> click(2'000);
    click[1'000] = {20'000, -20'000};
    const std::vector<StereoFrame> whole = converted(click);
    EXPECT_NEAR(static_cast<double>(whole.size()), 2'000 * kRatio, 1.0) << "flush gives the last frames";
    const auto peak = std::max_element(whole.begin(), whole.end(),
                                       [](StereoFrame a, StereoFrame b) { return std::abs(a.left) < std::abs(b.left); });
    EXPECT_NEAR(static_cast<double>(peak - whole.begin()), 1'000 * kRatio, 1.0);
    EXPECT_EQ(peak->left, -peak->right);

    // The song in uneven pieces is the song in one.
    Resampler resampler;
    std::vector<StereoFrame> pieces;
    std::size_t at = 0;
    for (std::size_t size = 1; at < song().size(); size = size * 7 % 601 + 1) {
        const std::size_t n = std::min(size, song().size() - at);
        resampler.convert(std::span(song()).subspan(at, n), kRatio, pieces);
        at += n;
    }
    EXPECT_TRUE(resampler.holding());
    resampler.flush(pieces);
    EXPECT_FALSE(resampler.holding());
    EXPECT_EQ(pieces, converted(song()));

    // After a flush the next input starts from silence, as a fresh converter's does.
    std::vector<StereoFrame> again;
    resampler.convert(click, kRatio, again);
    resampler.flush(again);
    EXPECT_EQ(again, whole);
}

// An audio device as SDL runs one: it plays at its own clock, `drift` off
// the board's, and takes its buffer from the queue whole (or what is left,
// when it runs dry). Keeps what it was given when asked to.
class ModelDevice {
public:
    // `start`: when its clock starts.
    ModelDevice(double drift, Picos start, bool keep) : drift_(drift), start_(start), keep_(keep) {}

    void runTo(Picos now) {
        played_ = now > start_ ? static_cast<double>(now - start_) * 1e-12 * kDeviceRate * (1 + drift_) : 0;
        while (static_cast<double>(taken_ + kSettings.bufferFrames) <= played_) {
            if (queued_ < kSettings.bufferFrames) ++dry_;
            queued_ -= std::min(queued_, kSettings.bufferFrames);
            taken_ += kSettings.bufferFrames;
        }
    }
    void queue(std::span<const StereoFrame> frames) {
        queued_ += frames.size();
        given_ += frames.size();
        if (keep_) stream_.insert(stream_.end(), frames.begin(), frames.end());
    }
    std::size_t queued() const { return queued_; }
    std::size_t given() const { return given_; }
    double played() const { return played_; }
    unsigned timesDry() const { return dry_; }
    const std::vector<StereoFrame>& stream() const { return stream_; }

private:
    double drift_;
    Picos start_;
    bool keep_;
    double played_ = 0;
    std::size_t taken_ = 0, queued_ = 0, given_ = 0;
    unsigned dry_ = 0;
    std::vector<StereoFrame> stream_;
};

// The codec's output as it grows, the feed and the device, stepped by board time.
class Bench {
public:
    // `deviceStart`: when the device begins to play.
    explicit Bench(double drift = 0, bool keep = true, Picos deviceStart = 0)
        : feed_(kSettings, 0), device_(drift, deviceStart, keep) {}

    // A sound of `frames` from board time `start`, at `rate`, arriving as board time passes.
    void schedule(Picos start, std::span<const StereoFrame> frames, double rate = kBoardRate) {
        pending_.push_back({start, rate, {frames.begin(), frames.end()}});
    }
    // Board time runs to `until` in slices of `slice`, a step of the feed each.
    void runTo(Picos until, Picos slice = kSlice) {
        while (now_ < until) {
            now_ = std::min(until, now_ + slice);
            arrive();
            device_.runTo(now_ + shift_);
            device_.queue(feed_.advance(output_, now_, device_.queued()));
        }
    }
    // Board time stops here (the window paused) for `wall` of the device's time.
    void stopFor(Picos wall) {
        device_.queue(feed_.stop());
        // The device's clock goes on; the board's does not.
        shift_ += wall;
        device_.runTo(now_ + shift_);
    }
    // The codec's output is cleared, as the tests' harness may do, and what was to come with it.
    void clearOutput() {
        output_.clear();
        pending_.clear();
    }

    SoundFeed& feed() { return feed_; }
    ModelDevice& device() { return device_; }
    Picos now() const { return now_; }
    // Where board time `t` lies in the device's stream with nothing between.
    std::size_t streamIndexOf(Picos t) const { return kSettings.cushionFrames + deviceFrames(t); }

private:
    struct Pending {
        Picos start;
        double rate;
        std::vector<StereoFrame> frames;
        std::size_t arrived = 0;
        std::size_t block = 0;  // in output_, once the first frame has come
    };
    // The frames whose slot has come, as the codec captures them: a block a sound.
    void arrive() {
        for (Pending& p : pending_) {
            const AudioBlock timing{p.start, p.rate, {}};
            std::size_t due = p.arrived;
            while (due < p.frames.size() && timing.timeOf(due) <= now_) ++due;
            if (due == p.arrived) continue;
            if (p.arrived == 0) {
                output_.push_back({p.start, p.rate, {}});
                p.block = output_.size() - 1;
            }
            std::vector<StereoFrame>& frames = output_[p.block].frames;
            frames.insert(frames.end(), p.frames.begin() + static_cast<long>(p.arrived),
                          p.frames.begin() + static_cast<long>(due));
            p.arrived = due;
        }
    }

    SoundFeed feed_;
    ModelDevice device_;
    std::vector<AudioBlock> output_;
    std::vector<Pending> pending_;
    Picos now_ = 0;
    Picos shift_ = 0;
};

bool silent(std::span<const StereoFrame> frames) {
    return std::all_of(frames.begin(), frames.end(), [](StereoFrame f) { return f == StereoFrame{}; });
}

// What the device got from `from` on is `expected`, then silence to `to`.
void expectStretch(const std::vector<StereoFrame>& stream, std::size_t from, const std::vector<StereoFrame>& expected,
                   std::size_t to, const std::string& what) {
    ASSERT_GE(stream.size(), from + expected.size()) << what << ": not all of it has reached the device";
    const std::span<const StereoFrame> got(stream.data() + from, expected.size());
    const auto [differs, _] = std::mismatch(got.begin(), got.end(), expected.begin());
    EXPECT_EQ(differs, got.end()) << what << ": device frame " << (from + static_cast<std::size_t>(differs - got.begin()))
                                  << " is not the converted sound's";
    const std::size_t end = std::min(to, stream.size());
    EXPECT_TRUE(silent(std::span(stream).subspan(from + expected.size(), end - from - expected.size())))
        << what << ": sound after its end";
}

TEST(SoundFeed, EachSoundReachesTheDeviceWholeWithinASliceOfItsEndAndWhereItsTimePutsIt) {
    const std::span<const StereoFrame> part(song().data(), 20'000);  // 1.28 s
    struct Case {
        const char* what;
        double rate;  // of the second sound
        Picos gap;    // between the two
    };
    const Case cases[] = {
        {"a long gap", kBoardRate, seconds(1)},
        {"a gap of two frames", kBoardRate, 2 * kFrame},
        {"the next sound at another rate, at once", 2 * kBoardRate, kFrame},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench bench;
        const Picos start = milliseconds(301) + 17;  // on no slice's edge
        const Picos end = start + static_cast<Picos>(part.size()) * kFrame;
        const Picos next = end + c.gap;
        bench.schedule(start, part);
        bench.schedule(next, part, c.rate);
        // Within a slice of the end and the converter's ring after it, the first sound is all out.
        bench.runTo(end + kFrame + kSlice + edgeTime());
        const std::vector<StereoFrame>& stream = bench.device().stream();
        const std::vector<StereoFrame> first = asFed({part});
        if (c.gap > kSlice) {
            expectStretch(stream, bench.streamIndexOf(leadIn(start)), first, stream.size(), "the first sound, at once");
        }
        bench.runTo(next + seconds(2));
        EXPECT_TRUE(silent(std::span(stream).first(bench.streamIndexOf(leadIn(start)))));
        if (c.gap <= 2 * kFrame) {
            if (c.rate == kBoardRate) {
                // At the same rate a short silence goes through the converter as it is: one sound.
                expectStretch(stream, bench.streamIndexOf(leadIn(start)), asFed({part, part}, kRatio, 2), stream.size(),
                              "both sounds");
            } else {
                // Another rate: the first rings out and the second leads in, both taking what they need.
                const std::vector<StereoFrame> second = asFed({part}, kDeviceRate / c.rate);
                const std::size_t after = bench.streamIndexOf(leadIn(start)) + first.size();
                expectStretch(stream, bench.streamIndexOf(leadIn(start)), first, after, "the first sound");
                bool found = false;
                for (std::size_t at = after; at <= after + 2 && !found; ++at)
                    found = std::equal(second.begin(), second.end(), stream.begin() + static_cast<long>(at));
                EXPECT_TRUE(found) << "the second sound does not follow the first whole";
            }
        } else {
            expectStretch(stream, bench.streamIndexOf(leadIn(start)), first, bench.streamIndexOf(leadIn(next)),
                          "the first sound");
            expectStretch(stream, bench.streamIndexOf(leadIn(next)), asFed({part}), stream.size(), "the second sound");
        }
        EXPECT_EQ(bench.feed().cushions(), 1u);
        EXPECT_EQ(bench.device().timesDry(), 0u);
    }
}

TEST(SoundFeed, BoardTimeStoppingFlushesTheSoundAndItGoesOnWithNothingLostOrRepeated) {
    for (const Picos pause : {milliseconds(1), milliseconds(30), seconds(3)}) {
        SCOPED_TRACE(std::to_string(pause / milliseconds(1)) + " ms paused");
        Bench bench;
        const Picos start = milliseconds(200);
        bench.schedule(start, song());
        const Picos stop = start + milliseconds(2'003);
        bench.runTo(stop);
        const std::size_t before = bench.device().stream().size();
        bench.stopFor(pause);
        // What the board had played when it stopped: every frame up to its time, converted and ended.
        std::size_t played = 0;
        while (played < song().size() && start + static_cast<Picos>(played) * kFrame <= stop) ++played;
        const std::vector<StereoFrame> head = asFed({std::span(song()).first(played)});
        expectStretch(bench.device().stream(), bench.streamIndexOf(leadIn(start)), head, bench.device().stream().size(),
                      "the sound up to the pause, at once");
        EXPECT_GT(bench.device().stream().size(), before) << "the converter's tail was flushed";

        bench.runTo(start + seconds(8));
        // After the pause: a cushion again (what the device still had, topped
        // up), then the rest of the song from the very next frame.
        const std::vector<StereoFrame> tail = asFed({std::span(song()).subspan(played)});
        const std::vector<StereoFrame>& stream = bench.device().stream();
        const std::size_t headEnd = bench.streamIndexOf(leadIn(start)) + head.size();
        const auto restart = std::find_if(stream.begin() + static_cast<long>(headEnd), stream.end(),
                                          [](StereoFrame f) { return f != StereoFrame{}; });
        ASSERT_NE(restart, stream.end()) << "the rest of the song never came";
        // The rest's first frame may be silent itself: find where the converted rest begins.
        const std::size_t firstSound = static_cast<std::size_t>(
            std::find_if(tail.begin(), tail.end(), [](StereoFrame f) { return f != StereoFrame{}; }) - tail.begin());
        const std::size_t restFrom = static_cast<std::size_t>(restart - stream.begin()) - firstSound;
        expectStretch(stream, restFrom, tail, stream.size(), "the rest of the song");
        EXPECT_EQ(bench.feed().cushions(), 2u);
    }
}

// With the device's clock the board's, nothing ever corrects: the device's
// position is exactly the board's time, sound after sound, silence after silence.
TEST(SoundFeed, WithTheDevicesClockExactTheStreamIsBoardTimeToTheFrameAfterTenMinutes) {
    Bench bench(0, false);
    const std::span<const StereoFrame> part(song().data(), 5'000);
    unsigned i = 0;
    for (Picos at = milliseconds(700); at < seconds(598); at += seconds(7) + ++i * milliseconds(13))
        bench.schedule(at + kFrame / 3, part);
    // Slices as the window's loop makes them: uneven, now and then a whole frame's drawing.
    for (i = 0; bench.now() < seconds(600); ++i) {
        bench.runTo(bench.now() + milliseconds(1 + i * 7 % 17));
        ASSERT_EQ(bench.feed().correction(), 0) << "at " << toSeconds(bench.now()) << " s";
    }
    // In silence after the last sound, all is out but the silence held back for a next sound's lead-in.
    EXPECT_NEAR(bench.feed().boardPosition(), static_cast<double>(bench.streamIndexOf(bench.now())), 1.0);
    EXPECT_NEAR(static_cast<double>(bench.device().given()),
                static_cast<double>(bench.streamIndexOf(bench.now() - SoundFeed::kSilenceHeldBack)), 1.0)
        << "frames handed out";
    EXPECT_EQ(bench.feed().cushions(), 1u);
    EXPECT_EQ(bench.device().timesDry(), 0u);
}

// A device a little fast or slow: over an hour (songs now and then, and a
// minute of sound without a break, where only the rate can keep the pace),
// the sound stays where the board is within the device's buffer, and the
// device never runs dry.
TEST(SoundFeed, AfterAnHourWithADeviceClockOffTheSoundIsWhereTheBoardIsWithinOneBuffer) {
    std::vector<StereoFrame> minute;
    while (minute.size() < 60 * 15'625) minute.insert(minute.end(), song().begin(), song().end());
    for (const double drift : {-0.003, -0.001, 0.001, 0.003}) {
        SCOPED_TRACE("the device " + std::to_string(drift * 100) + " % off");
        Bench bench(drift, false);
        bench.schedule(seconds(60), minute);
        for (Picos at = seconds(200); at < seconds(3'600); at += seconds(300)) bench.schedule(at, song());
        bench.runTo(seconds(3));
        const double lag = bench.feed().boardPosition() - bench.device().played();
        double worst = 0;
        while (bench.now() < seconds(3'600)) {
            bench.runTo(bench.now() + milliseconds(250), milliseconds(10));
            worst = std::max(worst, std::abs(bench.feed().boardPosition() - bench.device().played() - lag));
        }
        EXPECT_LE(worst, static_cast<double>(kSettings.bufferFrames));
        EXPECT_EQ(bench.device().timesDry(), 0u);
        EXPECT_EQ(bench.feed().cushions(), 1u);
        std::printf("device %+.1f %%: the sound at most %.1f ms off its first place in an hour\n", drift * 100,
                    worst * 1000 / kDeviceRate);
    }
}

TEST(SoundFeed, ADeviceThatRanDryGetsTheCushionBackBeforeTheSoundGoesOn) {
    Bench bench;
    bench.runTo(seconds(3));
    // The board falls behind: no step of the feed for 300 ms of the device's time.
    bench.device().runTo(bench.now() + milliseconds(300));
    EXPECT_EQ(bench.device().queued(), 0u);
    bench.runTo(bench.now() + kSlice);
    EXPECT_EQ(bench.feed().cushions(), 2u);
    EXPECT_GE(bench.device().queued(), kSettings.cushionFrames) << "the cushion and the slice's frames";
}

// The host holds the window's loop up (a slow stretch of emulation, a
// frame slow to draw): the device plays its queue out and runs dry while
// the board falls behind the wall clock, and then the board catches up at
// once. The cushion queued again, and the board time run in the catch-up,
// pile up on top of the lag learned before; what the user hears must come
// back to that lag (behind the board's picture), in silence at once and in
// sound by the rate, instead of keeping the pile as a lag learned afresh.
TEST(SoundFeed, AfterTheHostHeldTheBoardUpTheSoundComesBackToTheLagLearnedBefore) {
    std::vector<StereoFrame> minute;
    while (minute.size() < 60 * 15'625) minute.insert(minute.end(), song().begin(), song().end());
    struct Case {
        const char* what;
        bool inSound;      // a minute of sound from 4 s on, or silence
        Picos heldUp;      // the device's time without a step of the feed
        Picos judgedFrom;  // the lag is averaged over the second after this
        double within;     // device buffers: in silence, more or less silence puts it right to the frame
    };
    const Case cases[] = {
        {"in silence, held up 150 ms", false, milliseconds(150), seconds(8), 0.25},
        {"in silence, held up 400 ms", false, milliseconds(400), seconds(8), 0.25},
        {"in sound, held up 150 ms", true, milliseconds(150), seconds(60), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench bench(0, false);
        if (c.inSound) bench.schedule(seconds(4), minute);
        // What the device has queued and what is owed to it: how long after
        // the board's now the user hears it, averaged over a second.
        const auto averageLag = [&](Picos from) {
            bench.runTo(from, milliseconds(10));
            double sum = 0;
            int n = 0;
            for (; bench.now() < from + seconds(1); ++n) {
                bench.runTo(bench.now() + milliseconds(10), milliseconds(10));
                sum += static_cast<double>(bench.device().queued()) + bench.feed().boardPosition() -
                       static_cast<double>(bench.device().given());
            }
            return sum / n;
        };
        const double learned = averageLag(seconds(2) + milliseconds(500));
        bench.runTo(seconds(5) + milliseconds(3));
        bench.device().runTo(bench.now() + c.heldUp);
        ASSERT_EQ(bench.device().queued(), 0u) << "the device did not run dry";
        bench.runTo(bench.now() + c.heldUp, c.heldUp);  // the board catches up in one step
        EXPECT_EQ(bench.feed().cushions(), 2u);
        const unsigned dry = bench.device().timesDry();
        const double after = averageLag(c.judgedFrom);
        EXPECT_LE(std::abs(after - learned), c.within * static_cast<double>(kSettings.bufferFrames))
            << "the lag was " << learned * 1000 / kDeviceRate << " ms, and is " << after * 1000 / kDeviceRate
            << " ms after the host held the board up";
        EXPECT_EQ(bench.device().timesDry(), dry) << "the device ran dry again";
        std::printf("%s: the lag %.1f ms before, %.1f ms after\n", c.what, learned * 1000 / kDeviceRate,
                    after * 1000 / kDeviceRate);
    }
}

TEST(SoundFeed, ADeviceThatStartsLateHasWhatPiledUpTakenBackInTheSilence) {
    Bench bench(0, true, milliseconds(1'500));
    bench.runTo(seconds(1));
    EXPECT_GT(bench.device().queued(), kSettings.cushionFrames + kDeviceRate / 2) << "the device has not taken any";
    bench.runTo(seconds(5));
    EXPECT_LE(bench.device().queued(), kSettings.cushionFrames + kSettings.bufferFrames);
    // A sound now is heard a cushion after its time, not a second and a half.
    bench.schedule(seconds(5) + milliseconds(3), std::span(song()).first(3'000));
    bench.runTo(seconds(6));
    const std::vector<StereoFrame>& stream = bench.device().stream();
    const auto first = static_cast<double>(
        std::find_if(stream.begin(), stream.end(), [](StereoFrame f) { return f != StereoFrame{}; }) - stream.begin());
    // The device plays its stream frame after frame from its start.
    const double heardAfter = 1.5 + first / kDeviceRate - 5.003;
    EXPECT_GT(heardAfter, 0);
    EXPECT_LT(heardAfter, static_cast<double>(kSettings.cushionFrames + kSettings.bufferFrames) / kDeviceRate);
    EXPECT_EQ(bench.feed().cushions(), 1u);
}

TEST(SoundFeed, ARateTheConverterCannotTakeIsSilenceAndNamed) {
    Bench bench;
    const std::vector<StereoFrame> loud(1'000, StereoFrame{10'000, 10'000});
    bench.schedule(milliseconds(100), loud, 100);  // 480 device frames a frame: beyond libsamplerate's 256
    bench.runTo(seconds(12));
    EXPECT_EQ(bench.feed().unplayableRate(), 100);
    EXPECT_TRUE(silent(bench.device().stream()));
    EXPECT_NEAR(static_cast<double>(bench.device().stream().size()),
                static_cast<double>(bench.streamIndexOf(bench.now() - SoundFeed::kSilenceHeldBack)), 1.0)
        << "its time still passes";
}

TEST(SoundFeed, ClearedOutputStartsOverWithoutReplayingAnything) {
    Bench bench;
    const std::span<const StereoFrame> part(song().data(), 3'000);
    bench.schedule(milliseconds(100), part);
    bench.runTo(seconds(1));
    bench.clearOutput();
    bench.schedule(seconds(1) + milliseconds(50), part);
    bench.runTo(seconds(2));
    const std::vector<StereoFrame> once = asFed({part});
    const std::vector<StereoFrame>& stream = bench.device().stream();
    expectStretch(stream, bench.streamIndexOf(leadIn(milliseconds(100))), once,
                  bench.streamIndexOf(leadIn(seconds(1) + milliseconds(50))), "before the clearing");
    expectStretch(stream, bench.streamIndexOf(leadIn(seconds(1) + milliseconds(50))), once, stream.size(), "after it");
}

// The real player: song 1 from the main menu, the feed stepped as the
// window steps it. The codec's frames as the IIS hands them over lazily
// never look like an input that stopped until the song has ended.
TEST_F(PlayerTest, ASongOnTheBoardReachesTheDeviceInOnePieceAndAllOfItWhenItEnds) {
    bootToMainLoop();
    board().inputs.hold(Input::LeftButton, milliseconds(1500), milliseconds(300));
    board().inputs.hold(Input::Key5, seconds(5), milliseconds(100));
    SoundFeed feed(kSettings, board().now());
    ModelDevice device(0, board().now(), true);
    const Picos start = board().now();
    std::optional<Picos> endSeen;  // when all of the song had reached the device
    std::size_t songLength = 0;
    while (board().now() < seconds(13)) {
        ASSERT_EQ(board().runFor(kSlice), StopReason::TimeReached) << board().reportText();
        device.runTo(board().now());
        device.queue(feed.advance(board().codec.output(), board().now(), device.queued()));
        const std::vector<AudioBlock>& output = board().codec.output();
        if (!endSeen && output.size() == 1 && output[0].frames.size() == song().size()) {
            const std::vector<StereoFrame> whole = asFed({output[0].frames});
            const std::size_t at = kSettings.cushionFrames + deviceFrames(leadIn(output[0].start) - start);
            if (device.stream().size() >= at + whole.size()) {
                endSeen = board().now();
                songLength = whole.size();
                expectStretch(device.stream(), at, whole, device.stream().size(), "the song");
                EXPECT_LE(*endSeen - output[0].end(), kSlice + kFrame + edgeTime());
            }
        }
    }
    ASSERT_TRUE(endSeen) << "the whole song never reached the device";
    EXPECT_EQ(songLength, asFed({song()}).size());
    EXPECT_EQ(board().codec.output().size(), 1u);
}

}  // namespace
}  // namespace vuzo::testing
