/*
 * Checks the note parser, the envelope and the rendered sound. The sound tests share one path:
 * build a Synth with a length in frames, add notes or kicks, then call master and measure the
 * 16-bit samples it returns. Those are interleaved, left at even indices and right at odd, so the
 * vector holds twice the frame count.
 */
#include "synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "media_map.h"
#include "score.h"

namespace vuzo::media {
namespace {

TEST(MediaToolScore, NoteNamesGiveMidiNumbers) {
    struct Case {
        const char* name;
        int number;
    };
    const Case cases[] = {{"C4", 60}, {"A4", 69}, {"C#4", 61}, {"Db4", 61}, {"Bb3", 58},
                          {"E2", 40}, {"B1", 35}, {"G#5", 80}, {"C6", 84}, {"A0", 21}};
    for (const Case& c : cases) EXPECT_EQ(noteNumber(c.name), c.number) << c.name;
    // The bad names cover an empty string, a missing octave, a letter past G, a wrong accidental,
    // lower case and trailing text.
    for (const char* bad : {"", "C", "H4", "C#", "Cx4", "c4", "C4x"}) EXPECT_THROW(noteNumber(bad), std::invalid_argument) << bad;
}

TEST(MediaToolScore, LinesAreRejectedWhenMalformed) {
    Synth synth(1000, 1);
    Score score(synth, 120);
    Instrument instrument;
    EXPECT_THROW(score.line(instrument, 0, "C4"), std::invalid_argument);
    EXPECT_THROW(score.line(instrument, 0, "C4:0"), std::invalid_argument);
    EXPECT_THROW(score.line(instrument, 0, "C4:x"), std::invalid_argument);
    // line returns the position where its last note ends, rests included: 4 + 2 + 1.5 + 4 = 11.5.
    EXPECT_DOUBLE_EQ(score.line(instrument, 4, "C4:2 r:1.5 E4:4"), 11.5);
}

TEST(MediaToolSynth, EnvelopesStartAndEndAtZeroWithoutJumps) {
    const Envelope envelope{.attack = 0.01, .decay = 0.1, .sustain = 0.6, .release = 0.05};
    // Notes released during the attack, the decay and the sustain.
    for (double held : {0.004, 0.05, 0.5}) {
        EXPECT_EQ(envelope.level(0.0, held), 0.0) << "held " << held;
        EXPECT_EQ(envelope.level(held + envelope.release, held), 0.0) << "held " << held;
        double previous = 0;
        for (double t = 0; t < held + envelope.release + 0.01; t += 1.0 / kSampleRate) {
            const double level = envelope.level(t, held);
            // One step is 64 microseconds at 15625 frames/s. A straight attack of 0.01 s climbs
            // 0.0064 per step, so the limit passes a smooth slope and catches a jump where the
            // release takes over early.
            ASSERT_LE(std::abs(level - previous), 0.01) << "held " << held << " at " << t;
            previous = level;
        }
    }
}

// Power of one frequency over a Hann-windowed stretch (Goertzel).
double powerAt(const std::vector<double>& x, double hz) {
    const double w = 2 * std::numbers::pi * hz / kSampleRate;
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (x.size() - 1));
        // A resonator tuned to w that needs only its last two values, so one frequency is measured
        // without a full transform.
        const double s = x[i] * window + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // The power is not divided by the length, so only ratios between stretches of equal length
    // mean anything.
    return s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
}

TEST(MediaToolSynth, HighNotesHaveNoHarmonicsFoldedBelowNyquist) {
    // At 2093 Hz the naive waveforms' 4th to 7th harmonics fold back to
    // 7253, 5160, 3067 and 974 Hz; band-limited ones have nothing there.
    const double note = 96, hz = midiToHz(note);
    const double folded[] = {kSampleRate - 4 * hz, kSampleRate - 5 * hz, kSampleRate - 6 * hz, kSampleRate - 7 * hz};
    for (Wave wave : {Wave::Saw, Wave::Square, Wave::Pulse25, Wave::Triangle}) {
        Synth synth(kSampleRate, 7);
        synth.note(Instrument{.wave = wave, .amp = {0.005, 0.01, 1.0, 0.01}, .gain = 0.5}, 0.1, 0.8, note);
        const std::vector<std::int16_t> samples = synth.master(0.01, 0.01, -1.0);
        std::vector<double> left;
        // Frames 3000 to 11000 run from 0.19 s to 0.70 s, inside the held part of a note that
        // lasts from 0.1 s to 0.9 s. Attack and release would spread energy over other
        // frequencies.
        for (std::size_t i = 2 * 3000; i < 2 * 11000; i += 2) left.push_back(samples[i]);
        const double fundamental = powerAt(left, hz);
        // -60 dB asks for an alias below a millionth of the fundamental's power.
        for (double alias : folded)
            EXPECT_LT(10 * std::log10(powerAt(left, alias) / fundamental), -60)
                << "wave " << static_cast<int>(wave) << " at " << alias << " Hz";
    }
}

TEST(MediaToolSynth, MasterFadesToSilenceAtBothEndsAndSetsThePeak) {
    Synth synth(20000, 3);
    // The note is held for 1.3 s but 20000 frames last 1.28 s, so the silence at the end has to
    // come from master's fade and not from the note's release.
    synth.note(Instrument{.wave = Wave::Saw, .amp = {0.005, 0.1, 0.8, 0.05}, .cutoffHz = 2000}, 0.0, 1.3, 45);
    synth.kick(0.0, 1.0);
    const std::vector<std::int16_t> samples = synth.master(0.01, 0.1, -1.5);
    ASSERT_EQ(samples.size(), 40000u);
    EXPECT_EQ(samples[0], 0);
    EXPECT_EQ(samples[1], 0);
    EXPECT_EQ(samples[39998], 0);
    EXPECT_EQ(samples[39999], 0);
    int peak = 0;
    for (std::int16_t s : samples) peak = std::max(peak, std::abs(int{s}));
    // 1.5 dB below full scale is 32767 * 0.841, about 27570.
    EXPECT_NEAR(peak, 32767 * std::pow(10.0, -1.5 / 20), 1.0);
}

TEST(MediaToolSynth, PanningPlacesASoundBetweenTheChannels) {
    auto energies = [](double pan) {
        Synth synth(8000, 1);
        synth.note(Instrument{.wave = Wave::Sine, .amp = {}, .gain = 0.5, .pan = pan}, 0.05, 0.3, 69);
        synth.kick(0.0, 0.01);  // keeps the peak scaling off a lone channel
        const std::vector<std::int16_t> samples = synth.master(0.01, 0.01, -3.0);
        double left = 0, right = 0;
        for (std::size_t i = 0; i < samples.size(); i += 2) {
            left += double(samples[i]) * samples[i];
            right += double(samples[i + 1]) * samples[i + 1];
        }
        return std::pair{left, right};
    };
    const auto [centreL, centreR] = energies(0.0);
    EXPECT_NEAR(centreL / centreR, 1.0, 0.01);
    const auto [leftL, leftR] = energies(-0.8);
    // Ten times the energy is about 3.2 times the amplitude.
    EXPECT_GT(leftL, 10 * leftR);
    const auto [rightL, rightR] = energies(0.8);
    EXPECT_GT(rightR, 10 * rightL);
}

}  // namespace
}  // namespace vuzo::media
