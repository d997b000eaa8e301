#include "bmp4.h"

#include <algorithm>
#include <stdexcept>

namespace vuzo::media {

namespace {

void putLittle(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::vector<std::uint8_t> encodeBmp4(const IndexImage& image) {
    if (image.width != kScreenWidth || image.height != kScreenHeight ||
        image.index.size() != static_cast<std::size_t>(kScreenWidth) * kScreenHeight)
        throw std::invalid_argument("a player picture must be 320x240");
    if (std::any_of(image.index.begin(), image.index.end(), [](std::uint8_t v) { return v > 15; }))
        throw std::invalid_argument("a player picture holds palette indices 0..15 only");

    std::vector<std::uint8_t> out(kBmp4FileSize, 0);
    // File header.
    out[0] = 'B';
    out[1] = 'M';
    putLittle(out, 2, kBmp4FileSize, 4);
    putLittle(out, 10, kBmp4HeaderSize, 4);
    // Information header (BITMAPINFOHEADER).
    const std::size_t info = kBmp4FileHeaderSize;
    putLittle(out, info + 0, kBmp4InfoHeaderSize, 4);
    putLittle(out, info + 4, kScreenWidth, 4);
    putLittle(out, info + 8, kScreenHeight, 4);  // positive: rows stored bottom-up
    putLittle(out, info + 12, 1, 2);             // planes
    putLittle(out, info + 14, 4, 2);             // bits per pixel
    putLittle(out, info + 16, 0, 4);             // BI_RGB, uncompressed
    putLittle(out, info + 20, kBmp4RowBytes * kScreenHeight, 4);
    putLittle(out, info + 24, 2835, 4);          // 72 dpi, as most tools write it
    putLittle(out, info + 28, 2835, 4);
    putLittle(out, info + 32, 16, 4);            // colours used
    putLittle(out, info + 36, 0, 4);             // all of them important
    // Palette: the firmware shows index v as panel level 15 - v, i.e. a
    // ramp from black at 0 to white at 15; the palette says the same to PCs.
    const std::size_t palette = kBmp4FileHeaderSize + kBmp4InfoHeaderSize;
    for (int v = 0; v < 16; ++v) {
        const auto grey = static_cast<std::uint8_t>(v * 17);
        out[palette + 4 * v + 0] = grey;  // blue
        out[palette + 4 * v + 1] = grey;  // green
        out[palette + 4 * v + 2] = grey;  // red
        out[palette + 4 * v + 3] = 0;
    }
    for (int row = 0; row < kScreenHeight; ++row) {
        const int y = kScreenHeight - 1 - row;
        const std::size_t base = kBmp4HeaderSize + row * kBmp4RowBytes;
        for (int j = 0; j < kScreenWidth / 2; ++j)
            out[base + j] = static_cast<std::uint8_t>((image.at(2 * j, y) << 4) | image.at(2 * j + 1, y));
    }
    return out;
}

}  // namespace vuzo::media
