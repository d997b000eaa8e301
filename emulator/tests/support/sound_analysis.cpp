/*
 * Measures recorded sound: spectral levels, the best alignment of a reference with a recording,
 * and where sound and silence lie. The spectrum path cuts the samples into overlapping windows,
 * weights and transforms them and keeps the loudest lines; the other measurements work directly on
 * the samples or frames. Nothing is kept between calls.
 */
#include "support/sound_analysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace vuzo::testing {

namespace {

constexpr std::size_t kWindow = 4096;

// In-place radix-2 transform; the length must be a power of two, as kWindow is. The first loop
// puts the input in bit-reversed order, the second combines blocks of 2, 4, 8 and so on up to n.
void fft(std::vector<std::complex<double>>& x) {
    const std::size_t n = x.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        // Adds one to j from the top bit down: for n = 8, j runs 4, 2, 6, 1, 5, 3, 7.
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2 * std::numbers::pi / static_cast<double>(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1;
            for (std::size_t k = 0; k < len / 2; ++k, w *= step) {
                const std::complex<double> a = x[i + k], b = x[i + k + len / 2] * w;
                x[i + k] = a + b;
                x[i + k + len / 2] = a - b;
            }
        }
    }
}

std::vector<double> blackmanHarris(std::size_t n) {
    std::vector<double> w(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n - 1);
        w[i] = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
    }
    return w;
}

// The floor makes silence -300 dB instead of minus infinity.
double decibels(double power) { return 10 * std::log10(std::max(power, 1e-30)); }

}  // namespace

std::vector<double> monoOf(std::span<const StereoFrame> frames) {
    std::vector<double> mono(frames.size());
    // Halves the sum and divides by 32768 in one step: 16384 on both sides gives 0.5.
    for (std::size_t i = 0; i < frames.size(); ++i) mono[i] = (frames[i].left + frames[i].right) / 65536.0;
    return mono;
}

ImageLevel imageLevel(std::span<const double> samples, double rateHz, double musicBelowHz, double imagesAboveHz) {
    const std::vector<double> window = blackmanHarris(kWindow);
    // Dividing by the sum of the weights undoes the window's loss; the 2 beside it below makes up
    // for a sine's line being split between a bin and its mirror.
    double gain = 0;
    for (double w : window) gain += w;
    double music = 0, image = 0;
    std::size_t imageBin = 0;
    std::vector<std::complex<double>> x(kWindow);
    const double binHz = rateHz / kWindow;
    // With fewer than 4096 samples no window fits and both levels come out at -300 dB; a tail too
    // short for a window is not measured.
    for (std::size_t at = 0; at + kWindow <= samples.size(); at += kWindow / 2) {
        for (std::size_t i = 0; i < kWindow; ++i) x[i] = samples[at + i] * window[i];
        fft(x);
        // Bin 0 is the constant offset, and the upper half mirrors the lower for real input. At
        // 48000 Hz a bin is 11.71875 Hz wide.
        for (std::size_t bin = 1; bin < kWindow / 2; ++bin) {
            // A full-scale sine's line reads 0 dB.
            const double power = std::norm(x[bin] * (2 / gain));
            const double hz = static_cast<double>(bin) * binHz;
            if (hz < musicBelowHz) music = std::max(music, power);
            if (hz > imagesAboveHz && power > image) {
                image = power;
                imageBin = bin;
            }
        }
    }
    return {decibels(music), decibels(image), static_cast<double>(imageBin) * binHz};
}

std::optional<Match> bestMatch(std::span<const double> reference, std::size_t pieceStart, std::size_t pieceLength,
                               std::span<const double> signal, long lagFrom, long lagTo) {
    if (pieceStart + pieceLength > reference.size()) return std::nullopt;
    const std::span<const double> piece = reference.subspan(pieceStart, pieceLength);
    double pieceEnergy = 0;
    for (double v : piece) pieceEnergy += v * v;
    if (pieceEnergy == 0) return std::nullopt;
    // Starts below the lowest possible correlation, -1, so the first lag that fits replaces it. If
    // none fits, the result is lagFrom with -2.
    Match best{lagFrom, -2};
    for (long lag = lagFrom; lag <= lagTo; ++lag) {
        const long start = static_cast<long>(pieceStart) + lag;
        if (start < 0 || start + static_cast<long>(pieceLength) > static_cast<long>(signal.size())) continue;
        double dot = 0, energy = 0;
        for (std::size_t i = 0; i < pieceLength; ++i) {
            const double s = signal[static_cast<std::size_t>(start) + i];
            dot += piece[i] * s;
            energy += s * s;
        }
        // Dividing by both energies takes loudness out: {1, 2} against {2, 4} gives 10 / sqrt(5 *
        // 20) = 1.
        const double correlation = energy == 0 ? 0 : dot / std::sqrt(pieceEnergy * energy);
        if (correlation > best.correlation) best = {lag, correlation};
    }
    return best;
}

std::vector<Stretch> soundStretches(std::span<const StereoFrame> frames, std::size_t minGap) {
    std::vector<Stretch> stretches;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (frames[i] == StereoFrame{}) continue;
        // A stretch ends one past its last sound, so sound at 10 and 14 has a gap of 3: it splits
        // at minGap 3 and joins at 4.
        if (stretches.empty() || i - stretches.back().to >= minGap)
            stretches.push_back({i, i + 1});
        else
            stretches.back().to = i + 1;
    }
    return stretches;
}

std::optional<std::pair<long, long>> quietRun(std::span<const double> samples, long from, long to, long minLength,
                                              double quiet) {
    from = std::clamp(from, 0L, static_cast<long>(samples.size()));
    // Never below from, so a reversed range counts as empty.
    to = std::clamp(to, from, static_cast<long>(samples.size()));
    for (long i = from; i < to;) {
        if (std::abs(samples[static_cast<std::size_t>(i)]) > quiet) {
            ++i;
            continue;
        }
        long end = i;
        while (end < to && std::abs(samples[static_cast<std::size_t>(end)]) <= quiet) ++end;
        // A run that reaches the end of the range is measured just up to there.
        if (end - i >= minLength) return std::pair(i, end);
        i = end;
    }
    return std::nullopt;
}

double peakBetween(std::span<const double> samples, long from, long to) {
    from = std::clamp(from, 0L, static_cast<long>(samples.size()));
    to = std::clamp(to, from, static_cast<long>(samples.size()));
    double peak = 0;
    for (long i = from; i < to; ++i) peak = std::max(peak, std::abs(samples[static_cast<std::size_t>(i)]));
    return peak;
}

}  // namespace vuzo::testing
