/*
 * LCD module: the S3C44B0X's LCD controller driving the board's 320 x 240
 * panel, 4-bit single scan in 16 grey levels, refreshed by the controller's
 * own DMA from lcd_buffer; and all drawing into that buffer. Drawing is
 * immediate: no second buffer, no wait for the end of a frame.
 *
 * Every store of the line and text operations goes through LCD_PUTPIXEL,
 * which drops a pixel off the screen, and their loops end at the screen's
 * edge, so no coordinates, string or number a caller passes can write
 * outside lcd_buffer or keep a loop going over pixels that are all dropped.
 */
#include "font8x16.h"
#include "lcd.h"
#include "number_text.h"
#include "s3c44b0x.h"

namespace {

constexpr uint32 WORDS_PER_ROW = LCD_WIDTH / 8;

constexpr uint32 LCDCON1_ENVID = 1U << 0;   /* video output on */

/* LCDSADDR1: MODESEL (bits 28..27) 10b, 16 grey levels; LCDBANK (26..21) address bits 27..22; LCDBASEU (20..0) address bits 21..1 */
constexpr uint32 LCDSADDR1_16_GREYS = 0x10000000;
constexpr uint32 LCDSADDR_BANK_BITS = 0x3F;
constexpr uint32 LCDSADDR_BASE_BITS = 0x1FFFFF;

inline uint32 lcdsaddr_base(uint32 address)
{
    return (address >> 1) & LCDSADDR_BASE_BITS;
}


constexpr int32 LAST_X = LCD_WIDTH - 1;
constexpr int32 LAST_Y = LCD_HEIGHT - 1;

constexpr uint8 doubled_nibble(uint32 n)
{
    return static_cast<uint8>(((n & 8) != 0 ? 0xC0 : 0) | ((n & 4) != 0 ? 0x30 : 0) |
                              ((n & 2) != 0 ? 0x0C : 0) | ((n & 1) != 0 ? 0x03 : 0));
}

/* Each nibble of a glyph row with its four columns doubled */
constexpr uint8 doubled_nibbles[16] = {
    doubled_nibble(0),  doubled_nibble(1),  doubled_nibble(2),  doubled_nibble(3),
    doubled_nibble(4),  doubled_nibble(5),  doubled_nibble(6),  doubled_nibble(7),
    doubled_nibble(8),  doubled_nibble(9),  doubled_nibble(10), doubled_nibble(11),
    doubled_nibble(12), doubled_nibble(13), doubled_nibble(14), doubled_nibble(15),
};

}

extern "C" {

uint32 lcd_buffer[LCD_BUFFER_SIZE / 4] __attribute__((section(".lcdbuffer"), aligned(4)));

/* ON while the video output is enabled, OFF otherwise */
static uint8 state;

void lcd_init(void)
{
    CLKCON  |= 0x4C0;           /* ports (bit 10), bridge DMA (bit 7), LCD controller (bit 6) */
    PCOND    = 0xAAAA;          /* PD0..PD7 as VD0..VD3, VCLK, VLINE, VM, VFRAME (10b each) */
    PUPD     = 0xFF;            /* their pull-ups off */
    /* The dithering mode and duty patterns the chip's manual gives for 16 grey levels */
    DITHMODE = 0x12210;
    DP1_2    = 0xA5A5;
    DP4_7    = 0xBA5DA65;
    DP3_5    = 0xA5A5F;
    DP2_3    = 0xD6B;
    DP5_7    = 0xEB7B5ED;
    DP3_4    = 0x7DBE;
    DP4_5    = 0x7EBDF;
    DP6_7    = 0x7FDFBFE;
    REDLUT   = 0;               /* the look-up tables serve the colour mode only */
    GREENLUT = 0;
    BLUELUT  = 0;
    LCDCON2  = 0x13CEF;         /* LINEVAL (bits 9..0) 239: 240 rows; HOZVAL (20..10) 79: 320 pixels, 4 a clock; LINEBLANK 0 */
    LCDCON3  = 0;               /* self-refresh off */

    const uint32 start = reinterpret_cast<uint32>(lcd_buffer);
    LCDSADDR1 = LCDSADDR1_16_GREYS | (((start >> 22) & LCDSADDR_BANK_BITS) << 21) | lcdsaddr_base(start);
    LCDSADDR2 = lcdsaddr_base(start + LCD_BUFFER_SIZE);   /* LCDBASEL: the address just past the buffer; MVAL 0, no byte swap */
    LCDSADDR3 = 0x50;           /* PAGEWIDTH (bits 8..0) 80 half-words, one 160-byte row; OFFSIZE 0, no virtual screen */

    LCDCON1  = 0xD020;          /* CLKVAL (bits 21..12) 13: VCLK = mclk / 26; WLH, WDLY 4 clocks; VM every frame; 4-bit single scan (bits 6..5 = 01); nothing inverted; ENVID 0 */
    lcd_off();
}

void lcd_on(void)
{
    LCDCON1 |= LCDCON1_ENVID;
    state = ON;
}

void lcd_off(void)
{
    LCDCON1 &= ~LCDCON1_ENVID;
    state = OFF;
}

uint8 lcd_status(void)
{
    return state;
}

void lcd_clear(void)
{
    for (uint32 i = 0; i < LCD_BUFFER_SIZE / 4; i++) {
        lcd_buffer[i] = 0;
    }
}

void lcd_putpixel(uint16 x, uint16 y, uint8 c)
{
    LCD_PUTPIXEL(x, y, c);
}

uint8 lcd_getpixel(uint16 x, uint16 y)
{
    if (x >= LCD_WIDTH || y >= LCD_HEIGHT) {
        return 0;
    }
    return static_cast<uint8>((lcd_buffer[x / 8 + WORDS_PER_ROW * y] >> (4 * (7 - x % 8))) & 0xF);
}

/*
 * One pass of a line, with signed ends so that a frame's edges may move past
 * either side of the screen; the part off the screen is never visited.
 */
static void hline_pass(int32 xleft, int32 xright, int32 y, uint8 color)
{
    if (y < 0 || y > LAST_Y) {
        return;
    }
    if (xleft < 0) {
        xleft = 0;
    }
    if (xright > LAST_X) {
        xright = LAST_X;
    }
    for (int32 x = xleft; x <= xright; x++) {
        LCD_PUTPIXEL(x, y, color);
    }
}

static void vline_pass(int32 yup, int32 ydown, int32 x, uint8 color)
{
    if (x < 0 || x > LAST_X) {
        return;
    }
    if (yup < 0) {
        yup = 0;
    }
    if (ydown > LAST_Y) {
        ydown = LAST_Y;
    }
    for (int32 y = yup; y <= ydown; y++) {
        LCD_PUTPIXEL(x, y, color);
    }
}

void lcd_draw_hline(uint16 xleft, uint16 xright, uint16 y, uint8 color, uint16 width)
{
    for (int32 row = y; row < y + width && row <= LAST_Y; row++) {
        hline_pass(xleft, xright, row, color);
    }
}

void lcd_draw_vline(uint16 yup, uint16 ydown, uint16 x, uint8 color, uint16 width)
{
    for (int32 column = x; column < x + width && column <= LAST_X; column++) {
        vline_pass(yup, ydown, column, color);
    }
}

/*
 * Pass i draws the rectangle (xleft + i, yup + i) to (xright - i, ydown - i).
 * A width beyond half the frame's size goes on drawing as the edges cross.
 */
void lcd_draw_box(uint16 xleft, uint16 yup, uint16 xright, uint16 ydown, uint8 color, uint16 width)
{
    int32 left = xleft;
    int32 up = yup;
    int32 right = xright;
    int32 down = ydown;

    for (uint32 pass = 0; pass < width; pass++) {
        hline_pass(left, right, up, color);
        hline_pass(left, right, down, color);
        vline_pass(up, down, left, color);
        vline_pass(up, down, right, color);
        left++;
        up++;
        right--;
        down--;
    }
}

/* Where a run of n pixels from start ends, cut at the screen's edge limit */
static inline uint32 clipped_end(uint32 start, uint32 n, uint32 limit)
{
    return start + n < limit ? start + n : limit;
}

/*
 * One pixel row of a cell, from x up to xend: bit `first` of bits is its
 * first column, the next lower bit the next column. The caller cuts xend at
 * the screen's edge; with the row tested here once, the compiler can drop
 * LCD_PUTPIXEL's own test from the loop.
 */
static void cell_row(uint32 x, uint32 xend, uint32 y, uint32 bits, uint32 first, uint8 color)
{
    if (y >= LCD_HEIGHT) {
        return;
    }
    for (uint32 px = x; px < xend; px++, bits <<= 1) {
        LCD_PUTPIXEL(px, y, (bits & first) != 0 ? color : WHITE);
    }
}

void lcd_putchar(uint16 x, uint16 y, uint8 color, char ch)
{
    const uint8 *glyph = &font[FONT_HEIGHT * static_cast<uint8>(ch)];
    const uint32 xend = clipped_end(x, FONT_WIDTH, LCD_WIDTH);

    for (uint32 r = 0; r < FONT_HEIGHT; r++) {
        cell_row(x, xend, y + r, glyph[r], 0x80, color);
    }
}

/* Each glyph row, its columns doubled, makes two pixel rows. */
void lcd_putchar_x2(uint16 x, uint16 y, uint8 color, char ch)
{
    const uint8 *glyph = &font[FONT_HEIGHT * static_cast<uint8>(ch)];
    const uint32 xend = clipped_end(x, 2 * FONT_WIDTH, LCD_WIDTH);

    for (uint32 r = 0; r < FONT_HEIGHT; r++) {
        const uint32 wide = (doubled_nibbles[glyph[r] >> 4] << 8) | doubled_nibbles[glyph[r] & 0xF];
        cell_row(x, xend, y + 2 * r, wide, 0x8000, color);
        cell_row(x, xend, y + 2 * r + 1, wide, 0x8000, color);
    }
}

/* A character that starts past the right edge shows nothing, nor do the ones after it. */
void lcd_puts(uint16 x, uint16 y, uint8 color, const char *s)
{
    for (uint32 cx = x; *s != '\0' && cx < LCD_WIDTH; s++, cx += FONT_WIDTH) {
        lcd_putchar(static_cast<uint16>(cx), y, color, *s);
    }
}

void lcd_puts_x2(uint16 x, uint16 y, uint8 color, const char *s)
{
    for (uint32 cx = x; *s != '\0' && cx < LCD_WIDTH; s++, cx += 2 * FONT_WIDTH) {
        lcd_putchar_x2(static_cast<uint16>(cx), y, color, *s);
    }
}

void lcd_putint(uint16 x, uint16 y, uint8 color, int32 i)
{
    static char buf[DECIMAL_TEXT_SIZE];
    lcd_puts(x, y, color, decimal_text(buf, i));
}

void lcd_puthex(uint16 x, uint16 y, uint8 color, uint32 i)
{
    static char buf[HEX_TEXT_SIZE];
    lcd_puts(x, y, color, hex_text(buf, i));
}

void lcd_putint_x2(uint16 x, uint16 y, uint8 color, int32 i)
{
    static char buf[DECIMAL_TEXT_SIZE];
    lcd_puts_x2(x, y, color, decimal_text(buf, i));
}

void lcd_puthex_x2(uint16 x, uint16 y, uint8 color, uint32 i)
{
    static char buf[HEX_TEXT_SIZE];
    lcd_puts_x2(x, y, color, hex_text(buf, i));
}

/*
 * Each word takes four source bytes read as a big-endian number and
 * inverted: the leftmost pixel lands in the top nibble, as the frame buffer
 * wants it, and palette index v becomes grey level 15 - v in both nibbles of
 * every byte at once. The pixels may start at any byte, so they are read
 * byte by byte.
 */
void lcd_putWallpaper(const uint8 *bmp, uint8 headerSize)
{
    const uint8 *src = bmp + headerSize;

    for (uint32 k = 0; k < LCD_HEIGHT; k++) {
        uint32 *dst = &lcd_buffer[WORDS_PER_ROW * (LCD_HEIGHT - 1 - k)];
        for (uint32 g = 0; g < WORDS_PER_ROW; g++, src += 4) {
            const uint32 pixels = (static_cast<uint32>(src[0]) << 24) | (static_cast<uint32>(src[1]) << 16) |
                                  (static_cast<uint32>(src[2]) << 8) | src[3];
            dst[g] = ~pixels;
        }
    }
}

}

static_assert(sizeof(lcd_buffer) == LCD_BUFFER_SIZE, "one nibble a pixel, no padding");
