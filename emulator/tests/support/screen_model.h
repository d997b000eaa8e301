// What the panel should show, worked out on the host from the pictures and
// the firmware's own font table, the way a reader of the screen layouts
// would draw it by hand. Tests compare the emulated panel with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vuzo::testing {

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 240;

class ScreenModel {
public:
    ScreenModel() : grey_(kScreenWidth * kScreenHeight, 0) {}

    // A 4-bit BMP of the player's format: palette index v shows as level 15 - v.
    void wallpaper(const std::vector<std::uint8_t>& bmp);
    void box(int xleft, int yup, int xright, int ydown, std::uint8_t colour, int width);
    // Opaque text in 8x16 cells, or 16x32 when `doubled`.
    void text(int x, int y, std::uint8_t colour, const std::string& s, const std::vector<std::uint8_t>& font,
              bool doubled);
    void set(int x, int y, std::uint8_t level) {
        if (x >= 0 && y >= 0 && x < kScreenWidth && y < kScreenHeight) grey_[y * kScreenWidth + x] = level;
    }
    std::uint8_t at(int x, int y) const { return grey_[y * kScreenWidth + x]; }
    const std::vector<std::uint8_t>& grey() const { return grey_; }

private:
    std::vector<std::uint8_t> grey_;
};

// "pixel (x, y) is 3 but should be 15; 212 pixels differ" or "".
std::string differences(const std::vector<std::uint8_t>& shown, const std::vector<std::uint8_t>& expected);

std::vector<std::uint8_t> readFile(const std::string& path);

}  // namespace vuzo::testing
