/*
 * Builds a song by adding sounds into four equally long buffers (dry left, dry right, an echo send
 * and a reverb send) and turns them into 16-bit samples at the end. Notes read band-limited
 * tables, drums combine decaying sines with filtered noise, and both reach the buffers through
 * addSample. Sounds are only summed, so notes and drums may be placed in any order. The effect
 * settings are merely stored until master runs, so set them before it. master runs echo and reverb
 * over the whole sends, then the DC filter, the fades and the peak scaling, on copies that leave
 * the buffers as they were.
 */
#include "synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "media_map.h"
#include "noise.h"

namespace vuzo::media {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kRate = kSampleRate;

// Negative times become frame 0, since a negative value cast to an unsigned type would not give a
// usable index. Rounds to the nearest frame: 0.4 s is frame 6250.
std::size_t toFrame(double seconds) { return static_cast<std::size_t>(std::llround(std::max(0.0, seconds) * kRate)); }

// RBJ biquads, for shaping noise.
class Biquad {
public:
    static Biquad lowPass(double hz, double q = 0.707) { return make(hz, q, false); }
    static Biquad highPass(double hz, double q = 0.707) { return make(hz, q, true); }

    // The history shifts oldest first; storing x1_ before x2_ has taken its old value would lose a
    // sample. The state starts at zero and carries over between calls, so each sound or channel
    // needs its own filter.
    double process(double x) {
        const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
        x2_ = x1_;
        x1_ = x;
        y2_ = y1_;
        y1_ = y;
        return y;
    }

private:
    static Biquad make(double hz, double q, bool high) {
        // Holds the cutoff under half the sample rate. At exactly half, sin(w) and alpha reach
        // zero, and above it alpha turns negative and the filter would grow without bound.
        const double w = 2 * kPi * std::min(hz, kRate * 0.49) / kRate;
        const double alpha = std::sin(w) / (2 * q), c = std::cos(w);
        const double a0 = 1 + alpha;
        Biquad f;
        // The two responses differ only in b0 and b1; b2 equals b0 in both and the feedback terms
        // are shared. Everything is divided by a0 here so that process has no division per sample.
        if (high) {
            f.b0_ = (1 + c) / 2 / a0;
            f.b1_ = -(1 + c) / a0;
        } else {
            f.b0_ = (1 - c) / 2 / a0;
            f.b1_ = (1 - c) / a0;
        }
        f.b2_ = f.b0_;
        f.a1_ = -2 * c / a0;
        f.a2_ = (1 - alpha) / a0;
        return f;
    }
    double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

// Zero-delay-feedback state-variable low-pass: stays stable while its
// cutoff sweeps every sample.
class SweptLowPass {
public:
    double process(double x, double cutoffHz, double resonance) {
        // tan maps the cutoff to the integrator gain. The upper clamp, 7031.25 Hz, keeps it away
        // from the pole of tan at half the sample rate.
        const double g = std::tan(kPi * std::clamp(cutoffHz, 20.0, kRate * 0.45) / kRate);
        // k is the damping: resonance 0 gives 2, 0.2 gives 1.6, and the clamp at 0.95 leaves 0.1,
        // so ringing still dies away.
        const double k = 2.0 - 2.0 * std::clamp(resonance, 0.0, 0.95);
        // Solves the feedback loop for the current sample from the two stored states, so no
        // one-sample delay enters it. The states are updated only after bp and lp have used their
        // old values.
        const double hp = (x - (g + k) * s1_ - s2_) / (1 + g * (g + k));
        const double bp = g * hp + s1_;
        const double lp = g * bp + s2_;
        s1_ = g * hp + bp;
        s2_ = g * bp + lp;
        return lp;
    }

private:
    double s1_ = 0, s2_ = 0;
};

// Constant-power pan: equal loudness as a sound moves across.
void panGains(double pan, double& left, double& right) {
    // Maps -1..+1 to 0..90 degrees: centre is 45 degrees, about 0.707 on each side. The clamp
    // matters because note() shifts the pan by 0.35 each way, which can pass the edge.
    const double angle = (std::clamp(pan, -1.0, 1.0) + 1) * kPi / 4;
    left = std::cos(angle);
    right = std::sin(angle);
}

// Linear interpolation for a phase in 0..1. The masks wrap the last entry to the first and need a
// power-of-two table size: phase 0.9998 is position 2047.59, between entries 2047 and 0.
double lookup(const std::vector<float>& table, double phase) {
    const double position = phase * WavetableBank::kTableSize;
    const auto i = static_cast<std::size_t>(position);
    const double frac = position - static_cast<double>(i);
    const double a = table[i & (WavetableBank::kTableSize - 1)], b = table[(i + 1) & (WavetableBank::kTableSize - 1)];
    return a + (b - a) * frac;
}

}  // namespace

// Note 69 is 440 Hz and 12 steps double it, so 81 is 880 Hz. Fractions of a note work too.
double midiToHz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

const std::vector<float>& WavetableBank::table(Wave wave, double highestHz) {
    // For 440 Hz this gives 7000 / 440 = 15 harmonics, the top one at 6600 Hz. At least the
    // fundamental is kept, even for a note above the ceiling, and the upper bound stays below what
    // 2048 points can represent.
    const int harmonics = std::clamp(static_cast<int>(kHarmonicCeilingHz / std::max(highestHz, 1.0)), 1, kTableSize / 2 - 1);
    // Pitches with the same harmonic count share a table, and a sine needs one table for all
    // pitches.
    const auto key = std::make_pair(static_cast<int>(wave), wave == Wave::Sine ? 1 : harmonics);
    // Callers may hold the returned reference while more tables are made, because inserting into a
    // std::map does not move its existing elements.
    if (auto found = tables_.find(key); found != tables_.end()) return found->second;

    std::vector<double> sum(kTableSize, 0.0);
    for (int k = 1; k <= key.second; ++k) {
        double amplitude = 0, phaseOffset = 0;
        switch (wave) {
        case Wave::Sine: amplitude = k == 1 ? 1 : 0; break;
        case Wave::Saw: amplitude = 1.0 / k; break;
        case Wave::Square: amplitude = (k % 2) ? 1.0 / k : 0; break;
        // Odd harmonics with alternating sign and a 1/k² fall: 1, -1/9, 1/25.
        case Wave::Triangle: amplitude = (k % 2) ? ((k / 2) % 2 ? -1.0 : 1.0) / (double(k) * k) : 0; break;
        case Wave::Pulse25:
            // Fourier series of a pulse that is high for a quarter of the cycle. The quarter-turn
            // offset makes the sines cosines, which these amplitudes assume.
            amplitude = std::sin(kPi * k * 0.25) / k;
            phaseOffset = kPi / 2;
            break;
        }
        if (amplitude == 0) continue;
        for (int i = 0; i < kTableSize; ++i) sum[i] += amplitude * std::sin(2 * kPi * k * i / kTableSize + phaseOffset);
    }
    // Scales every table to a peak of 1, whatever its harmonic count. The peak cannot be zero, as
    // the first harmonic is nonzero for each wave.
    double peak = 0;
    for (double v : sum) peak = std::max(peak, std::abs(v));
    std::vector<float> table(kTableSize);
    for (int i = 0; i < kTableSize; ++i) table[i] = static_cast<float>(sum[i] / peak);
    return tables_.emplace(key, std::move(table)).first->second;
}

// The release fades linearly from the level reached at `held`, not from the sustain level. With a
// 5 ms attack, a note let go after 2 ms fades from 0.4, so there is no jump. A zero attack or
// decay is never divided by, because its comparison fails first.
double Envelope::level(double t, double held) const {
    auto beforeRelease = [this](double u) {
        if (u < attack) return u / attack;
        if (u < attack + decay) return 1.0 - (1.0 - sustain) * (u - attack) / decay;
        return sustain;
    };
    if (t < 0) return 0;
    if (t < held) return beforeRelease(t);
    const double u = (t - held) / release;
    return u >= 1 ? 0.0 : beforeRelease(held) * (1 - u);
}

Synth::Synth(std::size_t frames, std::uint64_t seed)
    : left_(frames, 0.0), right_(frames, 0.0), echoBus_(frames, 0.0), reverbBus_(frames, 0.0), seed_(seed) {}

double Synth::seconds(std::size_t frame) { return static_cast<double>(frame) / kRate; }

// Frames past the end are dropped, so callers can let tails run over the end of the song. The
// sends take the value before panning, which makes both effect inputs mono.
void Synth::addSample(std::size_t frame, double value, double pan, double echo, double reverb) {
    if (frame >= left_.size()) return;
    double l, r;
    panGains(pan, l, r);
    left_[frame] += value * l;
    right_[frame] += value * r;
    echoBus_[frame] += value * echo;
    reverbBus_[frame] += value * reverb;
}

void Synth::note(const Instrument& in, double start, double length, double midiNote, double velocity) {
    const double hz = midiToHz(midiNote);
    const double detune = std::pow(2.0, in.detuneCents / 1200.0);
    // The table is chosen for the sharpest pitch an upward detune and full vibrato can reach, so
    // one table serves the whole note without passing the harmonic ceiling.
    const double highest = hz * detune * std::pow(2.0, in.vibratoDepth / 12.0);
    const std::vector<float>& table = tables_.table(in.wave, highest);
    const std::size_t first = toFrame(start);
    // Sounds on through the release after `length`; the extra frame lets the envelope arrive at
    // zero.
    const std::size_t count = toFrame(length + in.amp.release) + 1;
    SweptLowPass filterA, filterB;
    double phaseA = 0, phaseB = 0.25;  // the second oscillator starts off-phase for width
    const bool twin = in.detuneCents != 0.0;
    for (std::size_t i = 0; i < count && first + i < left_.size(); ++i) {
        const double t = i / kRate;
        const double env = in.amp.level(t, length);
        // Vibrato grows over 0.2 s after its delay, so with the default delay it is full at 0.35
        // s. The bend is an exponent, so it swings by equal musical intervals up and down.
        const double fadeIn = std::clamp((t - in.vibratoDelay) / 0.2, 0.0, 1.0);
        const double bend = std::pow(2.0, in.vibratoDepth * fadeIn * std::sin(2 * kPi * in.vibratoRate * t) / 12.0);
        // Cycles per frame: 440 Hz is 0.02816. Accumulating steps keeps the waveform continuous
        // while the pitch bends.
        const double step = hz * bend / kRate;
        double a = lookup(table, phaseA);
        double b = twin ? lookup(table, phaseB) : 0.0;
        phaseA = std::fmod(phaseA + step, 1.0);
        if (twin) phaseB = std::fmod(phaseB + step * detune, 1.0);
        // Each oscillator has its own filter because the filter's state belongs to one signal.
        if (in.cutoffHz > 0) {
            const double cutoff = in.cutoffHz + in.cutoffEnvelopeHz * std::exp(-t / in.cutoffDecay);
            a = filterA.process(a, cutoff, in.resonance);
            if (twin) b = filterB.process(b, cutoff, in.resonance);
        }
        const double gain = in.gain * velocity * env;
        // Two oscillators at 0.7 carry about the power of one at full level: 2 × 0.49 = 0.98.
        if (twin) {
            addSample(first + i, a * gain * 0.7, in.pan - 0.35, in.echoSend, in.reverbSend);
            addSample(first + i, b * gain * 0.7, in.pan + 0.35, in.echoSend, in.reverbSend);
        } else {
            addSample(first + i, a * gain, in.pan, in.echoSend, in.reverbSend);
        }
    }
}

void Synth::noiseBurst(double start, double velocity, double pan, double attack, double decay, double lowHz,
                       double highHz, double reverb) {
    const std::size_t first = toFrame(start);
    // The seed mixes the song's seed, the start frame and the band, so a burst does not depend on
    // the order of calls. Crash layers that start together get different seeds from their bands.
    Random random(seed_ ^ (first * 0x9E3779B97F4A7C15ull) ^ static_cast<std::uint64_t>(lowHz * 131 + highHz));
    Biquad high = Biquad::highPass(lowHz), low = Biquad::lowPass(highHz);
    // Seven decay times take the level to e^-7, about 0.001, before the burst is cut.
    const std::size_t count = toFrame(attack + decay * 7);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = i / kRate;
        // The decay term stays at 1 until the attack ends, so the ramp reaches full level first.
        const double env = (t < attack ? t / attack : 1.0) * std::exp(-std::max(0.0, t - attack) / decay);
        const double n = low.process(high.process(random.uniform(-1, 1)));
        addSample(first + i, n * env * velocity, pan, 0.0, reverb);
    }
}

// The pitch falls from 166 Hz towards 46 Hz. Phase is summed frame by frame because multiplying a
// changing frequency by t would give the wrong pitch. A very short noise burst adds the click of
// the beater.
void Synth::kick(double start, double velocity, double pan) {
    const std::size_t first = toFrame(start);
    double phase = 0;
    for (std::size_t i = 0; i < toFrame(0.4); ++i) {
        const double t = i / kRate;
        const double hz = 46 + 120 * std::exp(-t / 0.03);
        phase += hz / kRate;
        const double env = std::min(1.0, t / 0.0015) * std::exp(-t / 0.17);
        addSample(first + i, 0.8 * velocity * env * std::sin(2 * kPi * phase), pan, 0.0, 0.02);
    }
    noiseBurst(start, 0.25 * velocity, pan, 0.0005, 0.003, 800, 5000, 0.0);
}

// The two body tones have fixed pitch, so their phase comes straight from t. The noise decays more
// slowly than the body and is left ringing after it.
void Synth::snare(double start, double velocity, double pan) {
    const std::size_t first = toFrame(start);
    for (std::size_t i = 0; i < toFrame(0.25); ++i) {
        const double t = i / kRate;
        const double env = std::min(1.0, t / 0.001) * std::exp(-t / 0.055);
        const double body = std::sin(2 * kPi * 185 * t) + 0.5 * std::sin(2 * kPi * 330 * t);
        addSample(first + i, 0.35 * velocity * env * body, pan, 0.0, 0.15);
    }
    noiseBurst(start, 0.55 * velocity, pan, 0.001, 0.075, 1300, 7200, 0.2);
}

// Three bursts 11 ms apart, then a fourth at the same spacing with a longer decay and more reverb
// as the tail.
void Synth::clap(double start, double velocity, double pan) {
    for (int burst = 0; burst < 3; ++burst)
        noiseBurst(start + burst * 0.011, 0.45 * velocity, pan, 0.001, 0.006, 900, 4200, 0.1);
    noiseBurst(start + 0.033, 0.45 * velocity, pan, 0.001, 0.07, 900, 4200, 0.25);
}

void Synth::hat(double start, double velocity, bool open, double pan) {
    // Open and closed differ only in decay, about 1.1 s against 0.2 s in total. A later closed hat
    // does not cut an open one short.
    noiseBurst(start, 0.32 * velocity, pan, 0.0008, open ? 0.16 : 0.028, 6000, 7600, 0.05);
}

// The 12 ms attack is much slower than the other drums' and gives a swish in place of a hit.
void Synth::shaker(double start, double velocity, double pan) {
    noiseBurst(start, 0.22 * velocity, pan, 0.012, 0.04, 4000, 7400, 0.05);
}

void Synth::crash(double start, double velocity, double pan) {
    noiseBurst(start, 0.35 * velocity, pan, 0.002, 0.7, 3200, 7600, 0.3);
    // The darker, shorter layer sits on the opposite side, which widens the crash unless pan is 0.
    noiseBurst(start, 0.15 * velocity, -pan, 0.002, 0.35, 1500, 5000, 0.3);
}

void Synth::tom(double start, double velocity, double hz, double pan) {
    const std::size_t first = toFrame(start);
    double phase = 0;
    for (std::size_t i = 0; i < toFrame(0.45); ++i) {
        const double t = i / kRate;
        // Starts at 1.6 times `hz` and settles quickly: a 100 Hz tom begins at 160 Hz.
        phase += hz * (1 + 0.6 * std::exp(-t / 0.02)) / kRate;
        const double env = std::min(1.0, t / 0.0015) * std::exp(-t / 0.16);
        addSample(first + i, 0.6 * velocity * env * std::sin(2 * kPi * phase), pan, 0.0, 0.2);
    }
    noiseBurst(start, 0.15 * velocity, pan, 0.0005, 0.01, 500, 4000, 0.1);
}

void Synth::conga(double start, double velocity, double hz, bool slap, double pan) {
    const std::size_t first = toFrame(start);
    double phase = 0;
    // A slap shortens the decay, and the loop length follows it: 0.28 s against 0.98 s.
    const double decay = slap ? 0.04 : 0.14;
    for (std::size_t i = 0; i < toFrame(decay * 7); ++i) {
        const double t = i / kRate;
        phase += hz * (1 + 0.15 * std::exp(-t / 0.012)) / kRate;
        const double env = std::min(1.0, t / 0.001) * std::exp(-t / decay);
        const double body = std::sin(2 * kPi * phase) + 0.25 * std::sin(2 * kPi * 2.3 * phase);
        addSample(first + i, 0.4 * velocity * env * body, pan, 0.0, 0.1);
    }
    if (slap) noiseBurst(start, 0.35 * velocity, pan, 0.0005, 0.018, 1500, 6000, 0.1);
}

void Synth::clave(double start, double velocity, double pan) {
    const std::size_t first = toFrame(start);
    for (std::size_t i = 0; i < toFrame(0.2); ++i) {
        const double t = i / kRate;
        const double env = std::min(1.0, t / 0.0005) * std::exp(-t / 0.028);
        addSample(first + i, 0.3 * velocity * env * std::sin(2 * kPi * 2450 * t), pan, 0.0, 0.15);
    }
}

void Synth::timpani(double start, double velocity, double hz, double pan) {
    const std::size_t first = toFrame(start);
    // A drumhead's partials are not harmonic; these ratios give its boom.
    const double ratios[] = {1.0, 1.504, 1.742, 2.0};
    const double levels[] = {1.0, 0.5, 0.3, 0.2};
    for (std::size_t i = 0; i < toFrame(2.0); ++i) {
        const double t = i / kRate;
        const double env = std::min(1.0, t / 0.003);
        double v = 0;
        // Higher partials die sooner, with time constants of 0.9, 0.45, 0.3 and 0.225 s, so the
        // tone mellows as it rings.
        for (int p = 0; p < 4; ++p) v += levels[p] * std::exp(-t / (0.9 / (1 + p))) * std::sin(2 * kPi * hz * ratios[p] * t);
        addSample(first + i, 0.35 * velocity * env * v, pan, 0.0, 0.3);
    }
    noiseBurst(start, 0.12 * velocity, pan, 0.001, 0.02, 200, 2500, 0.2);
}

// A level of 0, the initial value, makes master skip the echo; setReverb works likewise.
void Synth::setEcho(double delaySeconds, double feedback, double level) {
    echoDelay_ = delaySeconds;
    echoFeedback_ = feedback;
    echoLevel_ = level;
}

void Synth::setReverb(double size, double level) {
    reverbSize_ = size;
    reverbLevel_ = level;
}

std::vector<std::int16_t> Synth::master(double fadeIn, double fadeOut, double peakDb) {
    const std::size_t n = frames();
    std::vector<double> left = left_, right = right_;

    if (echoLevel_ > 0) {
        // Ping-pong: the first repeat on the left, the next on the right...
        const std::size_t d = std::max<std::size_t>(1, toFrame(echoDelay_));
        std::vector<double> echoL(n, 0.0), echoR(n, 0.0);
        Biquad darkL = Biquad::lowPass(3000), darkR = Biquad::lowPass(3000);
        // Starting at d keeps i - d from going below zero. The delay is at least one frame, so
        // each step reads only finished values.
        for (std::size_t i = d; i < n; ++i) {
            // The send enters on the left alone and each side feeds the other. With delay 0.3 s
            // and feedback 0.3, repeats come left at 0.3 s, right at 0.6 s at 0.3 and left at 0.9
            // s at 0.09, before the low-pass, which darkens each pass further.
            echoL[i] = darkL.process(echoBus_[i - d] + echoFeedback_ * echoR[i - d]);
            echoR[i] = darkR.process(echoFeedback_ * echoL[i - d]);
        }
        for (std::size_t i = 0; i < n; ++i) {
            left[i] += echoLevel_ * echoL[i];
            right[i] += echoLevel_ * echoR[i];
        }
    }
    if (reverbLevel_ > 0) {
        // Schroeder: parallel damped combs, then all-passes; the right channel's
        // delays are a little longer so the room is wide.
        auto room = [&](double spread) {
            const double combMs[] = {29.7, 37.1, 41.1, 43.7};
            // Size stretches both delay and decay. At 0.5 the comb times are used as listed with
            // feedback 0.82; at 1 they are 1.4 times longer with 0.92. Feedback must stay below 1
            // or the combs would build up.
            const double feedback = 0.72 + 0.2 * reverbSize_;
            std::vector<double> wet(n, 0.0);
            for (double ms : combMs) {
                const std::size_t d = toFrame((ms + spread) / 1000.0 * (0.6 + 0.8 * reverbSize_));
                std::vector<double> line(n, 0.0);
                double damp = 0;
                for (std::size_t i = 0; i < n; ++i) {
                    const double delayed = i >= d ? line[i - d] : 0.0;
                    // Smooths the signal inside the loop, so high tones fade faster than low ones
                    // on each round trip.
                    damp = 0.6 * delayed + 0.4 * damp;
                    line[i] = reverbBus_[i] + feedback * damp;
                    wet[i] += delayed * 0.25;
                }
            }
            // The all-passes run in series, each on the previous one's output. They smear the
            // combs' echoes in time while leaving the level of each frequency alone.
            for (double ms : {5.0, 1.7}) {
                const std::size_t d = toFrame((ms + spread * 0.1) / 1000.0);
                std::vector<double> out(n, 0.0), in = wet;
                for (std::size_t i = 0; i < n; ++i) {
                    const double x = in[i], xd = i >= d ? in[i - d] : 0.0, yd = i >= d ? out[i - d] : 0.0;
                    out[i] = -0.7 * x + xd + 0.7 * yd;
                }
                wet = out;
            }
            return wet;
        };
        const std::vector<double> wetL = room(0.0), wetR = room(2.3);
        for (std::size_t i = 0; i < n; ++i) {
            left[i] += reverbLevel_ * wetL[i];
            right[i] += reverbLevel_ * wetR[i];
        }
    }

    // A gentle high-pass keeps the mix centred on zero.
    auto dcBlock = [](std::vector<double>& channel) {
        // Removes any constant offset, with a corner near 15 Hz (r is about 0.994). It runs before
        // the fades, so the faded ends really reach zero.
        double x1 = 0, y1 = 0;
        const double r = 1.0 - 2 * kPi * 15.0 / kRate;
        for (double& v : channel) {
            const double y = v - x1 + r * y1;
            x1 = v;
            y1 = y;
            v = y;
        }
    };
    dcBlock(left);
    dcBlock(right);

    // At least one frame each, so the fades never divide by zero. Even with a fade of 0 s the
    // first and last frames are silent.
    const std::size_t in = std::max<std::size_t>(1, toFrame(fadeIn)), out = std::max<std::size_t>(1, toFrame(fadeOut));
    for (std::size_t i = 0; i < n; ++i) {
        double g = 1.0;
        if (i < in) g *= std::pow(std::sin(kPi / 2 * i / in), 2);
        const std::size_t fromEnd = n - 1 - i;
        if (fromEnd < out) g *= std::pow(std::sin(kPi / 2 * fromEnd / out), 2);
        left[i] *= g;
        right[i] *= g;
    }
    // Measured after the fades and over both channels, so one scale keeps the stereo balance. At
    // -1 dB the loudest sample lands near 29204.
    double peak = 0;
    for (std::size_t i = 0; i < n; ++i) peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
    // Also reached when there are no frames at all; without it the scale would divide by zero.
    if (peak == 0) throw std::logic_error("a song rendered to silence");
    const double scale = std::pow(10.0, peakDb / 20.0) * 32767.0 / peak;
    std::vector<std::int16_t> samples(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        samples[2 * i] = static_cast<std::int16_t>(std::lround(left[i] * scale));
        samples[2 * i + 1] = static_cast<std::int16_t>(std::lround(right[i] * scale));
    }
    return samples;
}

}  // namespace vuzo::media
