/*
 * Push buttons. The pins keep their EINT function and are read through PDATG
 * whether the interrupt is open or not. No state is kept: the port is read
 * afresh every time.
 */
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"
#include "timers.h"
#include "pbs.h"

namespace {

constexpr uint32 PB_BOTH = PB_LEFT | PB_RIGHT;

}

extern "C" {

static boolean buttons_up(void)
{
    return (PDATG & PB_BOTH) == PB_BOTH;
}

/* up FALSE: until a button is down; up TRUE: until both are up */
static void wait_buttons(boolean up)
{
    while (buttons_up() != up) {
    }
}

/*
 * The pins are tested before the budget on every pass, and only a pass that
 * does not find them as awaited spends a unit. Returns what is left of the
 * budget; 0 is a time-out, even when the last pass found them as awaited.
 */
static uint32 wait_buttons_budget(boolean up, uint32 budget)
{
    while (buttons_up() != up && budget != 0) {
        budget--;
    }
    return budget;
}

void pbs_init(void)
{
    CLKCON |= 0x480;                                  /* ports (bit 10), bridge DMA (bit 7) */
    PCONG  |= 0xF000;                                 /* PG6, PG7 as EINT6, EINT7 (11b in bits 13..12 and 15..14) */
    PUPG   &= ~0xC0U;                                 /* PG6, PG7 pull-ups on */
    EXTINT  = (EXTINT & 0x00FFFFFFU) | 0x22000000;    /* EINT6, EINT7 falling edge (010b in bits 26..24 and 30..28) */
    timers_init();
}

/* Two reads: each button is looked at once, the left first. */
uint8 pb_scan(void)
{
    if ((PDATG & PB_LEFT) == 0) {
        return PB_LEFT;
    }
    if ((PDATG & PB_RIGHT) == 0) {
        return PB_RIGHT;
    }
    return PB_FAILURE;
}

uint8 pb_status(uint8 pb)
{
    return (PDATG & pb) == 0 ? PB_DOWN : PB_UP;
}

void pb_wait_keydown(uint8 pb)
{
    while ((PDATG & pb) != 0) {
    }
    sw_delay_ms(PB_KEYDOWN_DELAY);
}

/* Released means any bit of pb reading 1 again. */
void pb_wait_keyup(uint8 pb)
{
    pb_wait_keydown(pb);
    while ((PDATG & pb) == 0) {
    }
    sw_delay_ms(PB_KEYUP_DELAY);
}

uint8 pb_getchar(void)
{
    wait_buttons(FALSE);
    sw_delay_ms(PB_KEYDOWN_DELAY);
    uint8 scancode = pb_scan();
    wait_buttons(TRUE);
    sw_delay_ms(PB_KEYUP_DELAY);
    return scancode;
}

/* The stopwatch runs from the press seen to the release seen: the key-down delay counts, the key-up delay does not. */
uint8 pb_getchartime(uint16 *ms)
{
    wait_buttons(FALSE);
    return pb_getchartime_held(ms);
}

uint8 pb_getchartime_held(uint16 *ms)
{
    timer3_start();
    sw_delay_ms(PB_KEYDOWN_DELAY);
    uint8 scancode = pb_scan();
    wait_buttons(TRUE);
    *ms = static_cast<uint16>(timer3_stop() / 10);
    sw_delay_ms(PB_KEYUP_DELAY);
    return scancode;
}

/* A budget counts polls of the port, not time: n seconds is only roughly what it lasts. */
uint8 pb_timeout_getchar(uint16 n)
{
    if (wait_buttons_budget(FALSE, n * loop_s) == 0) {
        return PB_TIMEOUT;
    }
    sw_delay_ms(PB_KEYDOWN_DELAY);
    uint8 scancode = pb_scan();
    if (wait_buttons_budget(TRUE, n * loop_s) == 0) {
        return PB_TIMEOUT;
    }
    sw_delay_ms(PB_KEYUP_DELAY);
    return scancode;
}

/*
 * The table word changes only while the source is masked. Both buttons'
 * edges and the shared request from before the open are dropped, the
 * sub-sources first, so none of them reaches the new handler.
 */
void pbs_open(void (*isr)(void))
{
    pISR_PB = reinterpret_cast<uint32>(isr);
    EXTINTPND = BIT_LEFTPB | BIT_RIGHTPB;
    I_ISPC = BIT_PB;
    INTMSK &= ~(BIT_GLOBAL | BIT_PB);
}

void pbs_close(void)
{
    INTMSK |= BIT_PB;
    pISR_PB = reinterpret_cast<uint32>(isr_PB_dummy);
}

}
