/*
 * LEDs. Port B is shared with the codec's L3 bus, which writes PDATB whole
 * and takes the LED levels from led_status, so the state byte, not the
 * pins, decides what the LEDs show. Each switch updates the state first.
 */
#include "leds.h"
#include "s3c44b0x.h"

namespace {

constexpr uint32 PDATB_LED_SHIFT = 9;

inline uint32 pdatb_bits(uint8 led)
{
    return static_cast<uint32>(led) << PDATB_LED_SHIFT;
}

}

extern "C" {

/* Bit 0 the left LED lit, bit 1 the right; zero in the image: both off */
static uint8 state;

void leds_init(void)
{
    CLKCON |= 0x480;    /* ports (bit 10), bridge DMA (bit 7) */
    PCONB  &= ~0x600U;  /* PB9, PB10 outputs (a 0 bit is an output) */
    led_off(RIGHT_LED);
    led_off(LEFT_LED);
}

void led_on(uint8 led)
{
    state = state | led;
    PDATB &= ~pdatb_bits(led);
}

void led_off(uint8 led)
{
    state = state & ~led;
    PDATB |= pdatb_bits(led);
}

void led_toggle(uint8 led)
{
    state = state ^ led;
    PDATB ^= pdatb_bits(led);
}

uint8 led_status(uint8 led)
{
    const uint8 lit = state & led;
    return led == RIGHT_LED ? lit >> 1 : lit;
}

}
