/*
 * L3 bus. Port B is shared with the LEDs and every write of PDATB here is
 * whole: the LED pins take the levels that led_status records (computed once
 * a byte), the L3 lines what the bus needs, every other pin 0. PDATA is
 * written whole too: port A's other pins serve the address bus, not data.
 */
#include "l3.h"
#include "leds.h"
#include "s3c44b0x.h"

namespace {

/* L3 lines in PDATB */
constexpr uint32 PDATB_L3MODE  = 1U << 4;
constexpr uint32 PDATB_L3CLOCK = 1U << 5;

/* LED pins in PDATB, high while the LED is off */
constexpr uint32 PDATB_LEFT_LED  = 1U << 9;
constexpr uint32 PDATB_RIGHT_LED = 1U << 10;

/* L3DATA in PDATA */
constexpr uint32 PDATA_L3DATA_SHIFT = 9;

constexpr uint32 BYTE_BITS = 8;

}

extern "C" {

/*
 * The bus's only timing: four passes of an empty loop, not calibrated, far
 * above the codec's set-up and hold times at 64 MHz. The counter is volatile
 * so that the loop stays.
 */
static void SHORT_DELAY(void)
{
    for (volatile int8 j = 0; j < 4; j = j + 1) {
    }
}

/* The right LED is asked for first. */
static uint32 led_levels(void)
{
    uint32 levels = 0;
    if (led_status(RIGHT_LED) == 0) {
        levels |= PDATB_RIGHT_LED;
    }
    if (led_status(LEFT_LED) == 0) {
        levels |= PDATB_LEFT_LED;
    }
    return levels;
}

void L3_init(void)
{
    const uint32 leds = led_levels();
    CLKCON |= 0x480;     /* ports (bit 10), bridge DMA (bit 7) */
    PCONA  &= ~0x200U;   /* PA9 output (a 0 bit is an output) */
    PCONB  &= ~0x30U;    /* PB4, PB5 outputs */
    PDATB = leds | PDATB_L3MODE | PDATB_L3CLOCK;
}

void L3_putByte(uint8 byte, uint8 mode)
{
    const uint32 leds = led_levels();
    const uint32 l3mode = static_cast<uint32>(mode) << 4;

    PDATB = leds | PDATB_L3CLOCK | l3mode;
    SHORT_DELAY();
    for (uint32 i = 0; i < BYTE_BITS; i++) {
        PDATB = leds | l3mode;
        PDATA = (static_cast<uint32>(byte) >> i) << PDATA_L3DATA_SHIFT;
        SHORT_DELAY();
        PDATB = leds | PDATB_L3CLOCK | l3mode;
        SHORT_DELAY();
    }
    PDATB = leds | PDATB_L3MODE | PDATB_L3CLOCK;
}

}
