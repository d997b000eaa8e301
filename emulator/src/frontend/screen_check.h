// The panel compared with a picture file, as a script's `expect screen`
// does: pixel for pixel, by the 8-bit grey a screenshot gives each level
// (LcdPanel::pictureGrey), so a screenshot of a screen is what the same
// screen is checked against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "board/lcd_panel.h"

namespace vuzo {

struct ScreenDifference {
    std::size_t pixels = 0;                             // how many differ
    unsigned left = 0, top = 0, right = 0, bottom = 0;  // the box they lie in, edges included
    unsigned firstX = 0, firstY = 0;                    // the first, row by row
    std::uint8_t panelGrey = 0, pictureGrey = 0;        // the two greys there
};

// nullopt if the panel shows the picture. Throws InputError naming the file
// if it is not a readable PNG of the panel's size.
std::optional<ScreenDifference> compareWithPicture(const LcdPanel& panel, const std::filesystem::path& picture);

// "N of 76800 pixels differ, within x 10..200, y 20..100 (the first at
// 10,20: the panel 255, the picture 0)".
std::string describe(const ScreenDifference& difference);

// Where a failed comparison leaves the panel, beside the picture:
// menu.png -> menu.actual.png.
std::filesystem::path actualPictureBeside(const std::filesystem::path& picture);

}  // namespace vuzo
