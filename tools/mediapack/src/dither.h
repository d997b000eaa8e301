// Bringing an 8-bit grey canvas down to the panel's 16 levels.
#pragma once

#include <cstdint>
#include <vector>

#include "raster.h"

namespace vuzo::media {

// A picture in panel levels: one palette index a pixel, 0 black .. 15 white,
// rows top to bottom.
struct IndexImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> index;

    std::uint8_t at(int x, int y) const { return index[static_cast<std::size_t>(y) * width + x]; }
};

// The nearest of the 16 levels for an 8-bit grey.
std::uint8_t nearestLevel(double grey);

// Flat art and text are rounded to the nearest level, so their edges stay
// clean; continuous tone is error-diffused (serpentine Floyd-Steinberg), the
// error staying within the tone pixels so it never speckles flat art.
IndexImage quantise(const GreyCanvas& canvas);

}  // namespace vuzo::media
