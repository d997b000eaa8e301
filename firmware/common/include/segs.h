/*
 * Seven-segment display: the board's one digit with a decimal point, behind
 * a write-only 8-bit latch (SEGS, on nGCS1). Shows a hexadecimal digit or
 * nothing, and remembers which, since the latch cannot be read back.
 */
#ifndef SEGS_H
#define SEGS_H

#include "common_types.h"

/* The latch value of a dark digit, and segs_status while it is dark */
constexpr uint8 SEGS_OFF = 0xFF;

extern "C" {

void segs_init(void);
void segs_off(void);
/* Digits 0..15 show as 0..9, A, b, C, d, E, F; any other value darkens the digit. */
void segs_putchar(uint8 n);
uint8 segs_status(void);

}

#endif
