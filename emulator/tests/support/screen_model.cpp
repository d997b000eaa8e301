/*
 * Draws the expected screen into an array of grey levels and compares such arrays pixel by pixel.
 * Drawing goes through set(), which drops points off the screen, and later calls overwrite earlier
 * ones, so the wallpaper, which covers the whole screen, has to come before boxes and text.
 */
#include "support/screen_model.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace vuzo::testing {

void ScreenModel::wallpaper(const std::vector<std::uint8_t>& bmp) {
    if (bmp.size() < 118 + 38400) throw std::invalid_argument("not a 320x240 4-bit picture");
    for (int k = 0; k < kScreenHeight; ++k) {
        const int y = kScreenHeight - 1 - k;  // bottom-up rows
        for (int j = 0; j < 160; ++j) {
            // Two pixels a byte, the left one in the high half: 0x2F gives level 13, then 0.
            const std::uint8_t b = bmp[118 + 160 * k + j];
            set(2 * j, y, static_cast<std::uint8_t>(15 - (b >> 4)));
            set(2 * j + 1, y, static_cast<std::uint8_t>(15 - (b & 0xF)));
        }
    }
}

void ScreenModel::box(int xleft, int yup, int xright, int ydown, std::uint8_t colour, int width) {
    // Each pass draws a frame one pixel further in; the corners given belong to the box.
    for (int i = 0; i < width; ++i) {
        for (int x = xleft + i; x <= xright - i; ++x) {
            set(x, yup + i, colour);
            set(x, ydown - i, colour);
        }
        for (int y = yup + i; y <= ydown - i; ++y) {
            set(xleft + i, y, colour);
            set(xright - i, y, colour);
        }
    }
}

void ScreenModel::text(int x, int y, std::uint8_t colour, const std::string& s, const std::vector<std::uint8_t>& font,
                       bool doubled) {
    const int scale = doubled ? 2 : 1;
    for (unsigned char ch : s) {
        for (int r = 0; r < 16 * scale; ++r)
            for (int c = 0; c < 8 * scale; ++c) {
                // A character has 16 bytes, one per row, with the leftmost pixel in bit 7: A (65)
                // starts at byte 1040. Doubled, screen rows 4 and 5 both read font row 2.
                const bool ink = font[16 * ch + r / scale] & (0x80 >> (c / scale));
                set(x + c, y + r, ink ? colour : 0);
            }
        x += 8 * scale;
    }
}

std::string differences(const std::vector<std::uint8_t>& shown, const std::vector<std::uint8_t>& expected) {
    if (shown.size() != expected.size()) return "the panel has " + std::to_string(shown.size()) + " pixels";
    std::size_t count = 0, first = 0;
    // count++ runs just on a mismatch, so first keeps the earliest one; index 643 is reported as
    // (3, 2).
    for (std::size_t i = 0; i < shown.size(); ++i)
        if (shown[i] != expected[i] && count++ == 0) first = i;
    if (count == 0) return {};
    std::ostringstream out;
    out << "pixel (" << first % kScreenWidth << ", " << first / kScreenWidth << ") is " << int(shown[first])
        << " but should be " << int(expected[first]) << "; " << count << " pixels differ";
    return out.str();
}

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Throws, unlike the overload for filesystem paths, which returns an empty string.
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace vuzo::testing
