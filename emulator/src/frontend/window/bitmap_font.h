// A 5 x 7 bitmap font of our own for the window's labels: digits, capital
// letters (small ones are drawn as capitals) and a little punctuation; any
// other character is drawn as a hollow box.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vuzo::font {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;
inline constexpr int kAdvance = kGlyphWidth + 1;

// Row r of the glyph in bits 4..0, bit 4 the leftmost column.
using Glyph = std::array<std::uint8_t, kGlyphHeight>;
const Glyph& glyph(char c);

inline int textWidth(std::string_view text) {
    return text.empty() ? 0 : static_cast<int>(text.size()) * kAdvance - 1;
}

}  // namespace vuzo::font
