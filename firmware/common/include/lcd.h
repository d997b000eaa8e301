/*
 * LCD: the 320 x 240 panel in 16 grey levels, its frame buffer, and drawing
 * into it: pixels, lines, frames, text in two sizes and full-screen images.
 *
 * Coordinates are pixels, x to the right and y down from the top-left
 * corner; end points are inclusive. Whatever a caller passes, nothing is
 * written outside lcd_buffer: a pixel off the screen is dropped.
 */
#ifndef LCD_H
#define LCD_H

#include "common_types.h"

constexpr uint32 LCD_WIDTH       = 320;
constexpr uint32 LCD_HEIGHT      = 240;
constexpr uint32 LCD_BUFFER_SIZE = LCD_WIDTH * LCD_HEIGHT / 2;   /* bytes, 4 bits a pixel */

/* Grey levels: the panel shows a higher value darker */
constexpr uint8 WHITE     = 0x0;
constexpr uint8 LIGHTGRAY = 0x5;
constexpr uint8 DARKGRAY  = 0xA;
constexpr uint8 BLACK     = 0xF;

extern "C" {

/*
 * Refreshed by the controller's DMA; in section .lcdbuffer, which the linker
 * keeps inside one 4 MB bank and loads as zeros (a white screen). Row y is
 * the 40 words from 40 * y; pixel x of a row is the nibble at bit
 * 4 * (7 - x % 8) of word x / 8, so the leftmost of eight is bits 31..28.
 */
extern uint32 lcd_buffer[LCD_BUFFER_SIZE / 4];

/* Leaves the video output off; the frame buffer is not touched. */
void lcd_init(void);
void lcd_on(void);
void lcd_off(void);
uint8 lcd_status(void);

void lcd_clear(void);
void lcd_putpixel(uint16 x, uint16 y, uint8 c);
/* 0 for a pixel off the screen */
uint8 lcd_getpixel(uint16 x, uint16 y);

/* width rows from y downwards */
void lcd_draw_hline(uint16 xleft, uint16 xright, uint16 y, uint8 color, uint16 width);
/* width columns from x rightwards */
void lcd_draw_vline(uint16 yup, uint16 ydown, uint16 x, uint8 color, uint16 width);
/* A frame whose outer edge is the rectangle given, width pixels thick inwards; its inside is left alone. */
void lcd_draw_box(uint16 xleft, uint16 yup, uint16 xright, uint16 ydown, uint8 color, uint16 width);

/*
 * Text in the 8 x 16 font, opaque: the glyph's pixels take color, the rest of
 * its cell white. (x, y) is the first cell's top-left corner; no control code
 * is interpreted. The _x2 operations draw every font pixel as 2 x 2: 16 x 32
 * cells. The number operations keep their digits in static buffers, one
 * each, and so are not re-entrant.
 */
void lcd_putchar(uint16 x, uint16 y, uint8 color, char ch);
void lcd_puts(uint16 x, uint16 y, uint8 color, const char *s);
void lcd_putint(uint16 x, uint16 y, uint8 color, int32 i);
void lcd_puthex(uint16 x, uint16 y, uint8 color, uint32 i);
void lcd_putchar_x2(uint16 x, uint16 y, uint8 color, char ch);
void lcd_puts_x2(uint16 x, uint16 y, uint8 color, const char *s);
void lcd_putint_x2(uint16 x, uint16 y, uint8 color, int32 i);
void lcd_puthex_x2(uint16 x, uint16 y, uint8 color, uint32 i);

/*
 * Copies a 320 x 240, 4-bit BMP picture over the whole screen. Its pixel rows
 * start headerSize bytes into bmp, bottom row first; nothing of the header
 * is read. A nibble v (a palette index) is shown as grey level 15 - v.
 */
void lcd_putWallpaper(const uint8 *bmp, uint8 headerSize);

}

/*
 * The pixel store of every drawing loop, in line: a read-modify-write of the
 * pixel's word, or nothing for a pixel off the screen. The coordinates are
 * taken 32 bits wide, so x + 8 past 65535 is off the screen, not x = 7.
 * The colour is not masked to 4 bits.
 */
static inline __attribute__((always_inline)) void LCD_PUTPIXEL(uint32 x, uint32 y, uint8 c)
{
    if (x < LCD_WIDTH && y < LCD_HEIGHT) {
        uint32 &word = lcd_buffer[x / 8 + (LCD_WIDTH / 8) * y];
        const uint32 shift = 4 * (7 - x % 8);
        word = (word & ~(0xFU << shift)) | (static_cast<uint32>(c) << shift);
    }
}

#endif
