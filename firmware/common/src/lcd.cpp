/*
 * LCD module. For now only the frame buffer, which the image carries as
 * zeros; the controller driver comes on top of it.
 */
#include "lcd.h"

extern "C" {

uint32 lcd_buffer[LCD_BUFFER_SIZE / 4] __attribute__((section(".lcdbuffer"), aligned(4)));

}

static_assert(sizeof(lcd_buffer) == LCD_BUFFER_SIZE, "one nibble a pixel, no padding");
