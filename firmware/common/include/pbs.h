/*
 * Push buttons: left on PG6 (EINT6), right on PG7 (EINT7), low while
 * pressed. Polled reads with debounce delays, hold time and time-out, and the
 * handler hook of their shared EINT4567 interrupt. Every read busy-waits.
 */
#ifndef PBS_H
#define PBS_H

#include "common_types.h"

/* Scan codes of the buttons, which are also their bits in PDATG */
constexpr uint8 PB_LEFT  = 1U << 6;
constexpr uint8 PB_RIGHT = 1U << 7;

/* Result codes: no button down at the scan; the time-out ran out */
constexpr uint8 PB_FAILURE = 0xff;
constexpr uint8 PB_TIMEOUT = 0xfe;

/* pb_status results */
constexpr uint8 PB_DOWN = 1;
constexpr uint8 PB_UP   = 0;

extern "C" {

/* Takes PG6 and PG7 (EINT6, EINT7, pull-ups on, falling edge), then recalibrates the delays. */
void pbs_init(void);

/* PB_LEFT (which wins when both are down), PB_RIGHT or PB_FAILURE */
uint8 pb_scan(void);

/* pb is a mask of PDATG bits: PB_DOWN only if every one of them reads 0. */
uint8 pb_status(uint8 pb);
void pb_wait_keydown(uint8 pb);
void pb_wait_keyup(uint8 pb);

uint8 pb_getchar(void);

/* Stores at ms the time from the press to the release, in whole milliseconds (at most 6553). */
uint8 pb_getchartime(uint16 *ms);

/* The same for a button already found down: timed from the call, with no wait for a press. */
uint8 pb_getchartime_held(uint16 *ms);

/* Gives the press, then the release, n x loop_s polls each before PB_TIMEOUT. */
uint8 pb_timeout_getchar(uint16 n);

/*
 * isr must be built as an IRQ handler and, before it returns, clear its
 * button's bit in EXTINTPND and BIT_PB in I_ISPC. Closing masks the source
 * and puts isr_PB_dummy back.
 */
void pbs_open(void (*isr)(void));
void pbs_close(void);

}

#endif
