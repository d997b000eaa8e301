/*
 * Produces repeatable pseudo-random numbers in two ways. The generator advances a 64-bit state, so
 * its results depend on the order of calls, while the noise functions hash lattice coordinates
 * with a seed and keep no state, so points can be evaluated in any order.
 */
#include "noise.h"

#include <cmath>

namespace vuzo::media {

std::uint64_t Random::next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The top 53 bits fill a double's mantissa exactly, so the result never rounds up to 1.
double Random::uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

double Random::uniform(double low, double high) { return low + (high - low) * uniform(); }

int Random::below(int limit) { return static_cast<int>(uniform() * limit); }

namespace {

double latticeValue(std::int64_t ix, std::int64_t iy, std::uint32_t seed) {
    std::uint64_t h = static_cast<std::uint64_t>(ix) * 0x8DA6B343ull ^ static_cast<std::uint64_t>(iy) * 0xD8163841ull ^
                      static_cast<std::uint64_t>(seed) * 0xCB1AB31Full;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    // Scaling 53 bits by 2^-52 gives [0, 2), shifted here to [-1, 1).
    return static_cast<double>(h >> 11) * 0x1.0p-52 - 1.0;
}

double smoothstep(double t) { return t * t * (3 - 2 * t); }

}  // namespace

double valueNoise(double x, double y, std::uint32_t seed) {
    const double fx = std::floor(x), fy = std::floor(y);
    // Floor, not truncation, picks the cell: x = -0.3 lies in cell -1 with offset 0.7.
    const auto ix = static_cast<std::int64_t>(fx), iy = static_cast<std::int64_t>(fy);
    const double tx = smoothstep(x - fx), ty = smoothstep(y - fy);
    const double a = latticeValue(ix, iy, seed), b = latticeValue(ix + 1, iy, seed);
    const double c = latticeValue(ix, iy + 1, seed), d = latticeValue(ix + 1, iy + 1, seed);
    return (a + (b - a) * tx) * (1 - ty) + (c + (d - c) * tx) * ty;
}

double fractalNoise(double x, double y, int octaves, std::uint32_t seed) {
    double sum = 0, amplitude = 0.5, norm = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += amplitude * valueNoise(x, y, seed + 101u * i);
        norm += amplitude;
        amplitude *= 0.5;
        x = x * 2.03 + 17.1;  // off-grid steps keep the layers' lattices from lining up
        y = y * 2.03 + 9.7;
    }
    // Dividing by the summed weights, 0.875 for three octaves, keeps the range. At least one
    // octave is needed, or this is 0 / 0.
    return sum / norm;
}

}  // namespace vuzo::media
