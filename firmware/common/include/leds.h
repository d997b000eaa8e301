/*
 * The board's two LEDs, left on PB9 and right on PB10, each lit while its
 * pin is low. Their state is this module's record, never read from the pins.
 */
#ifndef LEDS_H
#define LEDS_H

#include "common_types.h"

/* Masks of the led arguments; shifted left by 9 they are the LEDs' bits of PDATB. */
constexpr uint8 LEFT_LED  = 1;
constexpr uint8 RIGHT_LED = 2;

extern "C" {

void leds_init(void);
void led_on(uint8 led);
void led_off(uint8 led);
void led_toggle(uint8 led);
/* For LEFT_LED or RIGHT_LED, 1 while lit; for both at once, the two bits unshifted. Valid without leds_init. */
uint8 led_status(uint8 led);

}

#endif
