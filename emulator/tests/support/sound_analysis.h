// Sound as the tests judge it: the spectrum's images against the music, and
// where a stretch of a reference turns up in a recording.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "chip/iis.h"

namespace vuzo::testing {

// Left and right averaged, full scale 1.
std::vector<double> monoOf(std::span<const StereoFrame> frames);

// The loudest spectral line of the music (below `musicBelowHz`) and the
// loudest above `imagesAboveHz`, over every window of 4096 samples (hopping
// by half) with a Blackman-Harris window, whose side lobes lie 92 dB down.
struct ImageLevel {
    double musicDb = 0;  // dB of full scale
    double imageDb = 0;
    double imageHz = 0;  // where the loudest image lies
    double belowMusicDb() const { return musicDb - imageDb; }
};
ImageLevel imageLevel(std::span<const double> samples, double rateHz, double musicBelowHz, double imagesAboveHz);

// Where `piece` of `reference` (from `pieceStart`, `pieceLength` samples)
// matches `signal` best, as the lag (signal index - reference index) between
// `lagFrom` and `lagTo`, with the normalised correlation there (1: the same
// shape). Nothing if the piece is silent.
struct Match {
    long lag = 0;
    double correlation = 0;
};
std::optional<Match> bestMatch(std::span<const double> reference, std::size_t pieceStart, std::size_t pieceLength,
                               std::span<const double> signal, long lagFrom, long lagTo);

// The stretches of sound in a timeline of frames: [from, to), apart by
// `minGap` frames or more of digital silence.
struct Stretch {
    std::size_t from = 0, to = 0;
};
std::vector<Stretch> soundStretches(std::span<const StereoFrame> frames, std::size_t minGap);

// The first run of at least `minLength` samples no louder than `quiet`
// (full scale 1) between `from` and `to`: its first sample and the one after it.
std::optional<std::pair<long, long>> quietRun(std::span<const double> samples, long from, long to, long minLength,
                                              double quiet);

// The peak magnitude of `samples` between `from` and `to` (clipped to its size), full scale 1.
double peakBetween(std::span<const double> samples, long from, long to);

}  // namespace vuzo::testing
