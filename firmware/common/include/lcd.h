/*
 * LCD: the 320 x 240 panel in 16 grey levels and its frame buffer.
 */
#ifndef LCD_H
#define LCD_H

#include "common_types.h"

constexpr uint32 LCD_WIDTH       = 320;
constexpr uint32 LCD_HEIGHT      = 240;
constexpr uint32 LCD_BUFFER_SIZE = LCD_WIDTH * LCD_HEIGHT / 2;   /* bytes, 4 bits a pixel */

extern "C" {

/*
 * Refreshed by the controller's DMA; in section .lcdbuffer, which the linker
 * keeps inside one 4 MB bank and loads as zeros (a white screen).
 */
extern uint32 lcd_buffer[LCD_BUFFER_SIZE / 4];

}

#endif
