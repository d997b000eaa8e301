// Seeded randomness for procedural art and sound: the same seed gives the
// same numbers on every run and every platform.
#pragma once

#include <cstdint>

namespace vuzo::media {

// splitmix64: tiny, well mixed and fully specified, unlike the standard
// library's distributions.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    double uniform();                       // [0, 1)
    double uniform(double low, double high);
    int below(int limit);                   // [0, limit)

private:
    std::uint64_t state_;
};

// Smooth 2-D value noise in [-1, 1], one lattice cell per unit.
double valueNoise(double x, double y, std::uint32_t seed);
// Fractal sum of `octaves` layers of value noise, each twice as fine and half
// as strong; roughly in [-1, 1].
double fractalNoise(double x, double y, int octaves, std::uint32_t seed);

}  // namespace vuzo::media
