/*
 * The 8 x 16 font of the LCD text: 256 glyphs of 16 bytes, glyph n at bytes
 * 16 * n .. 16 * n + 15. Byte r is pixel row r from the top; bit 7 is the
 * leftmost column, a set bit ink.
 */
#ifndef FONT8X16_H
#define FONT8X16_H

#include "common_types.h"

constexpr uint32 FONT_WIDTH  = 8;
constexpr uint32 FONT_HEIGHT = 16;
constexpr uint32 FONT_GLYPHS = 256;
constexpr uint32 FONT_SIZE   = FONT_GLYPHS * FONT_HEIGHT;   /* bytes */

extern "C" {

extern const uint8 font[FONT_SIZE];

}

#endif
