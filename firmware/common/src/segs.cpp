/*
 * Seven-segment display. A latch bit at 0 lights its segment; the decimal
 * point is never lit.
 */
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "segs.h"

namespace {

/* Latch bit of each segment: A top, B upper right, C lower right, D bottom, E lower left, F upper left, G middle, P point */
constexpr uint8 SEG_A = 0x80;
constexpr uint8 SEG_B = 0x40;
constexpr uint8 SEG_C = 0x20;
constexpr uint8 SEG_D = 0x08;
constexpr uint8 SEG_E = 0x04;
constexpr uint8 SEG_F = 0x01;
constexpr uint8 SEG_G = 0x02;
constexpr uint8 SEG_P = 0x10;

constexpr uint8 lit(uint8 segments)
{
    return static_cast<uint8>(~segments);
}

/* The 6 keeps its top bar, the 7 has no upper-left bar, the 9 no bottom bar; 11 and 13 are the small b and d. */
constexpr uint8 digits[16] = {
    lit(SEG_A | SEG_B | SEG_C | SEG_D | SEG_E | SEG_F),            /* 0 */
    lit(SEG_B | SEG_C),                                            /* 1 */
    lit(SEG_A | SEG_B | SEG_D | SEG_E | SEG_G),                    /* 2 */
    lit(SEG_A | SEG_B | SEG_C | SEG_D | SEG_G),                    /* 3 */
    lit(SEG_B | SEG_C | SEG_F | SEG_G),                            /* 4 */
    lit(SEG_A | SEG_C | SEG_D | SEG_F | SEG_G),                    /* 5 */
    lit(SEG_A | SEG_C | SEG_D | SEG_E | SEG_F | SEG_G),            /* 6 */
    lit(SEG_A | SEG_B | SEG_C),                                    /* 7 */
    lit(SEG_A | SEG_B | SEG_C | SEG_D | SEG_E | SEG_F | SEG_G),    /* 8 */
    lit(SEG_A | SEG_B | SEG_C | SEG_F | SEG_G),                    /* 9 */
    lit(SEG_A | SEG_B | SEG_C | SEG_E | SEG_F | SEG_G),            /* A */
    lit(SEG_C | SEG_D | SEG_E | SEG_F | SEG_G),                    /* b */
    lit(SEG_A | SEG_D | SEG_E | SEG_F),                            /* C */
    lit(SEG_B | SEG_C | SEG_D | SEG_E | SEG_G),                    /* d */
    lit(SEG_A | SEG_D | SEG_E | SEG_F | SEG_G),                    /* E */
    lit(SEG_A | SEG_E | SEG_F | SEG_G),                            /* F */
};

constexpr uint32 DIGIT_COUNT = sizeof(digits) / sizeof(digits[0]);

constexpr bool point_never_lit()
{
    for (uint8 latch : digits) {
        if ((latch & SEG_P) == 0) {
            return false;
        }
    }
    return true;
}

static_assert(point_never_lit(), "no digit lights the decimal point");
static_assert(digits[0] == 0x12 && digits[8] == 0x10 && digits[15] == 0x78, "the latch values of 0, 8 and F");

}

extern "C" {

/* The digit shown, 0..15, or SEGS_OFF */
static uint8 state;

void segs_init(void)
{
    CLKCON |= 0x480;   /* ports (bit 10), bridge DMA (bit 7) */
    PCONB  |= 0x40;    /* PB6 as nGCS1, the chip select of the latch's bank */
    segs_off();
}

void segs_off(void)
{
    state = SEGS_OFF;
    SEGS = SEGS_OFF;
}

/* The state is stored before the latch is written. */
void segs_putchar(uint8 n)
{
    if (n < DIGIT_COUNT) {
        state = n;
        SEGS = digits[n];
    } else {
        segs_off();
    }
}

uint8 segs_status(void)
{
    return state;
}

}
