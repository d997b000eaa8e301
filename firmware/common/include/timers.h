/*
 * Timers and delays: software delays calibrated against PWM timer 3, and
 * timer-3 delays, stopwatch and time-out. Everything busy-waits.
 */
#ifndef TIMERS_H
#define TIMERS_H

#include "common_types.h"

extern "C" {

/* Delay-loop iterations per second and per millisecond; zero until calibrated */
extern uint32 loop_s;
extern uint32 loop_ms;

void timers_init(void);

void sw_delay_ms(uint16 n);
void sw_delay_s(uint16 n);

void timer3_delay_ms(uint16 n);
void timer3_delay_s(uint16 n);

/* Stopwatch in ticks of 100 us, saturating at 65535 */
void timer3_start(void);
uint16 timer3_stop(void);

/* Time-out of n ticks of 100 us; n = 0 gives one that has already run out */
void timer3_start_timeout(uint16 n);
uint16 timer3_timeout(void);

}

#endif
