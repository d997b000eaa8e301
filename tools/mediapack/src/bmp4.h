// The player's picture file: a Windows BMP of 320x240 pixels at 4 bits a
// pixel, with the 118-byte header the firmware skips and a grey-ramp palette.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dither.h"

namespace vuzo::media {

constexpr std::size_t kBmp4FileHeaderSize = 14;
constexpr std::size_t kBmp4InfoHeaderSize = 40;
constexpr std::size_t kBmp4PaletteSize = 16 * 4;
constexpr std::size_t kBmp4HeaderSize = kBmp4FileHeaderSize + kBmp4InfoHeaderSize + kBmp4PaletteSize;
constexpr std::size_t kBmp4RowBytes = kScreenWidth / 2;
constexpr std::size_t kBmp4FileSize = kBmp4HeaderSize + kBmp4RowBytes * kScreenHeight;
static_assert(kBmp4HeaderSize == 118 && kBmp4FileSize == 38518);

// Throws std::invalid_argument unless the image is 320x240 with indices 0..15.
std::vector<std::uint8_t> encodeBmp4(const IndexImage& image);

}  // namespace vuzo::media
