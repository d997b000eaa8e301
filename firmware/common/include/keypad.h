/*
 * Keypad: the 4 x 4 key matrix at KEYPAD_ADDR and its any-key line PG1
 * (EINT1). Polled reads with debounce delays, hold time and time-out, and the
 * keypad interrupt's handler hook. Every read busy-waits.
 */
#ifndef KEYPAD_H
#define KEYPAD_H

#include "common_types.h"

/* Scan codes: the key of row r (1..4) on data bit b (3..0) is 4 x (r - 1) + (3 - b) */
constexpr uint8 KEYPAD_KEY0 = 0x0;
constexpr uint8 KEYPAD_KEY1 = 0x1;
constexpr uint8 KEYPAD_KEY2 = 0x2;
constexpr uint8 KEYPAD_KEY3 = 0x3;
constexpr uint8 KEYPAD_KEY4 = 0x4;
constexpr uint8 KEYPAD_KEY5 = 0x5;
constexpr uint8 KEYPAD_KEY6 = 0x6;
constexpr uint8 KEYPAD_KEY7 = 0x7;
constexpr uint8 KEYPAD_KEY8 = 0x8;
constexpr uint8 KEYPAD_KEY9 = 0x9;
constexpr uint8 KEYPAD_KEYA = 0xa;
constexpr uint8 KEYPAD_KEYB = 0xb;
constexpr uint8 KEYPAD_KEYC = 0xc;
constexpr uint8 KEYPAD_KEYD = 0xd;
constexpr uint8 KEYPAD_KEYE = 0xe;
constexpr uint8 KEYPAD_KEYF = 0xf;

/* Result codes: no key in the matrix at the scan; the time-out ran out */
constexpr uint8 KEYPAD_FAILURE = 0xff;
constexpr uint8 KEYPAD_TIMEOUT = 0xfe;

extern "C" {

/* Takes PB8 (nGCS3) and PG1 (EINT1, pull-up on, falling edge), then recalibrates the delays. */
void keypad_init(void);

/* One pass over the matrix: the lowest code of the keys down, or KEYPAD_FAILURE */
uint8 keypad_scan(void);

/* Returns with the key still down; other keys pressed meanwhile are waited out. */
void keypad_wait_keydown(uint8 scancode);
void keypad_wait_keyup(uint8 scancode);
void keypad_wait_any_keydown(void);
void keypad_wait_any_keyup(void);

uint8 keypad_getchar(void);

/* Stores at ms the time from the press to the release, in whole milliseconds (at most 6553). */
uint8 keypad_getchartime(uint16 *ms);

/*
 * The same for a key already found down: timed from the call, with no wait
 * for a press, so a contact that opens again while it settles cannot leave
 * the caller waiting for a press that may never come.
 */
uint8 keypad_getchartime_held(uint16 *ms);

/* Gives the press, then the release, n x loop_s polls each before KEYPAD_TIMEOUT. */
uint8 keypad_timeout_getchar(uint16 n);

/*
 * isr must be built as an IRQ handler and clear BIT_KEYPAD in I_ISPC before
 * it returns. Closing masks the source and puts isr_KEYPAD_dummy back.
 */
void keypad_open(void (*isr)(void));
void keypad_close(void);

}

#endif
