// A small synthesiser for the player's songs: band-limited oscillators,
// envelopes, a resonant filter, drums from shaped noise and sines, an echo
// and a reverb, all at the player's 15625 frames a second.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace vuzo::media {

double midiToHz(double note);

enum class Wave { Sine, Triangle, Saw, Square, Pulse25 };

// Single-cycle tables summed from harmonics, keeping only those below
// kHarmonicCeilingHz: at 15625 frames a second nothing can fold back
// (the Nyquist limit is 7812.5 Hz).
inline constexpr double kHarmonicCeilingHz = 7000.0;

class WavetableBank {
public:
    // The table for `wave` at fundamentals up to `highestHz`.
    const std::vector<float>& table(Wave wave, double highestHz);
    static constexpr int kTableSize = 2048;

private:
    std::map<std::pair<int, int>, std::vector<float>> tables_;
};

struct Envelope {
    double attack = 0.005;  // seconds; never below a few ms, or the note clicks
    double decay = 0.1;
    double sustain = 0.7;   // level 0..1
    double release = 0.05;
    // Level `t` seconds after the note's start for a note held `held` seconds.
    double level(double t, double held) const;
};

struct Instrument {
    Wave wave = Wave::Saw;
    Envelope amp;
    double gain = 0.3;
    double pan = 0.0;                   // -1 left .. +1 right
    double detuneCents = 0.0;           // a second oscillator this far up, for width
    double vibratoDepth = 0.0;          // semitones
    double vibratoRate = 5.5;           // Hz
    double vibratoDelay = 0.15;         // seconds before the vibrato fades in
    double cutoffHz = 0.0;              // low-pass; 0 leaves the tone open
    double cutoffEnvelopeHz = 0.0;      // extra cutoff at the note's start...
    double cutoffDecay = 0.15;          // ...fading with this time constant
    double resonance = 0.2;             // 0..~0.9
    double echoSend = 0.0;
    double reverbSend = 0.0;
};

// A mix of left and right channels with two effect sends, rendered to the
// firmware's sample array at the end.
class Synth {
public:
    Synth(std::size_t frames, std::uint64_t seed);

    std::size_t frames() const { return left_.size(); }
    static double seconds(std::size_t frame);

    void note(const Instrument& instrument, double start, double length, double midiNote, double velocity = 1.0);

    // Drums: `start` in seconds, `velocity` 0..1, `pan` -1..+1.
    void kick(double start, double velocity, double pan = 0.0);
    void snare(double start, double velocity, double pan = 0.0);
    void clap(double start, double velocity, double pan = 0.0);
    void hat(double start, double velocity, bool open, double pan = 0.0);
    void shaker(double start, double velocity, double pan = 0.0);
    void crash(double start, double velocity, double pan = 0.0);
    void tom(double start, double velocity, double hz, double pan = 0.0);
    void conga(double start, double velocity, double hz, bool slap, double pan = 0.0);
    void clave(double start, double velocity, double pan = 0.0);
    void timpani(double start, double velocity, double hz, double pan = 0.0);

    // Echo: a ping-pong delay; reverb: a small room of combs and all-passes.
    void setEcho(double delaySeconds, double feedback, double level);
    void setReverb(double size, double level);

    // Sums the sends, fades the edges (raised cosine) so a looped or cut
    // song does not click, scales the peak to `peakDb` dBFS (negative) and
    // rounds to 16 bits: left, right, left...
    std::vector<std::int16_t> master(double fadeIn, double fadeOut, double peakDb);

private:
    void addSample(std::size_t frame, double value, double pan, double echo, double reverb);
    void noiseBurst(double start, double velocity, double pan, double attack, double decay, double lowHz,
                    double highHz, double reverb);

    std::vector<double> left_, right_, echoBus_, reverbBus_;
    WavetableBank tables_;
    std::uint64_t seed_;
    double echoDelay_ = 0.3, echoFeedback_ = 0.3, echoLevel_ = 0.0;
    double reverbSize_ = 0.5, reverbLevel_ = 0.0;
};

}  // namespace vuzo::media
