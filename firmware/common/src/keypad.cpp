/*
 * Keypad. Only PG1 tells whether a key is down (low while any key is);
 * only the scan reads the matrix, and it reads each row once. No state is
 * kept: the port and the device are read afresh every time.
 */
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"
#include "timers.h"
#include "keypad.h"

namespace {

/* PG1 in PDATG, and the two levels the waits look for */
constexpr uint32 PDATG_KEYPAD = 1U << 1;
constexpr uint32 KEYS_DOWN    = 0;
constexpr uint32 KEYS_UP      = PDATG_KEYPAD;

constexpr uint32 KEYPAD_ROWS   = 4;
constexpr uint32 ROW_KEYS      = 4;
constexpr uint32 ROW_FIRST_KEY = 1U << 3;   /* the row's lowest code sits on data bit 3 */

/* Row r (0..3) answers at the offset whose address bit A(r + 1) alone is 0: 0xFD, 0xFB, 0xF7, 0xEF */
constexpr uint32 row_offset(uint32 row)
{
    return 0xFFU & ~(0x2U << row);
}

static_assert(row_offset(0) == 0xFD && row_offset(3) == 0xEF, "row offsets");

}

extern "C" {

static void wait_keys(uint32 level)
{
    while ((PDATG & PDATG_KEYPAD) != level) {
    }
}

/*
 * The pin is tested before the budget on every pass, and only a pass that
 * does not find it at level spends a unit. Returns what is left of the
 * budget; 0 is a time-out, even when the last pass found the pin at level.
 */
static uint32 wait_keys_budget(uint32 level, uint32 budget)
{
    while ((PDATG & PDATG_KEYPAD) != level && budget != 0) {
        budget--;
    }
    return budget;
}

static void wait_press(void)
{
    wait_keys(KEYS_DOWN);
    sw_delay_ms(KEYPAD_KEYDOWN_DELAY);
}

static void wait_release(void)
{
    wait_keys(KEYS_UP);
    sw_delay_ms(KEYPAD_KEYUP_DELAY);
}

void keypad_init(void)
{
    CLKCON |= 0x480;                          /* ports (bit 10), bridge DMA (bit 7) */
    PCONB  |= 0x100;                          /* PB8 as nGCS3, the keypad's bank */
    PCONG  |= 0xC;                            /* PG1 as EINT1 (11b in bits 3..2) */
    PUPG   &= ~0x2U;                          /* PG1 pull-up on */
    EXTINT  = (EXTINT & ~0xF0U) | 0x20;       /* EINT1 falling edge (010b in bits 6..4), bit 7 clear; one write, no other mode in between */
    timers_init();
}

uint8 keypad_scan(void)
{
    for (uint32 row = 0; row < KEYPAD_ROWS; row++) {
        uint32 keys = KEYPAD_ADDR[row_offset(row)];
        for (uint32 key = 0; key < ROW_KEYS; key++) {
            if ((keys & (ROW_FIRST_KEY >> key)) == 0) {
                return static_cast<uint8>(row * ROW_KEYS + key);
            }
        }
    }
    return KEYPAD_FAILURE;
}

void keypad_wait_keydown(uint8 scancode)
{
    for (;;) {
        wait_press();
        if (keypad_scan() == scancode) {
            return;
        }
        wait_release();
    }
}

/* Each round is one keypad_getchar: a wrong key is read and released like the right one. */
void keypad_wait_keyup(uint8 scancode)
{
    while (keypad_getchar() != scancode) {
    }
}

void keypad_wait_any_keydown(void)
{
    wait_press();
}

void keypad_wait_any_keyup(void)
{
    wait_press();
    wait_release();
}

uint8 keypad_getchar(void)
{
    wait_press();
    uint8 scancode = keypad_scan();
    wait_release();
    return scancode;
}

/* The stopwatch runs from the press seen to the release seen: the key-down delay counts, the key-up delay does not. */
uint8 keypad_getchartime(uint16 *ms)
{
    wait_keys(KEYS_DOWN);
    return keypad_getchartime_held(ms);
}

uint8 keypad_getchartime_held(uint16 *ms)
{
    timer3_start();
    sw_delay_ms(KEYPAD_KEYDOWN_DELAY);
    uint8 scancode = keypad_scan();
    wait_keys(KEYS_UP);
    *ms = static_cast<uint16>(timer3_stop() / 10);
    sw_delay_ms(KEYPAD_KEYUP_DELAY);
    return scancode;
}

/* A budget counts polls of the port, not time: n seconds is only roughly what it lasts. */
uint8 keypad_timeout_getchar(uint16 n)
{
    if (wait_keys_budget(KEYS_DOWN, n * loop_s) == 0) {
        return KEYPAD_TIMEOUT;
    }
    sw_delay_ms(KEYPAD_KEYDOWN_DELAY);
    uint8 scancode = keypad_scan();
    if (wait_keys_budget(KEYS_UP, n * loop_s) == 0) {
        return KEYPAD_TIMEOUT;
    }
    sw_delay_ms(KEYPAD_KEYUP_DELAY);
    return scancode;
}

/* The table word changes only while the source is masked; a request from before the open is dropped. */
void keypad_open(void (*isr)(void))
{
    pISR_KEYPAD = reinterpret_cast<uint32>(isr);
    I_ISPC = BIT_KEYPAD;
    INTMSK &= ~(BIT_GLOBAL | BIT_KEYPAD);
}

void keypad_close(void)
{
    INTMSK |= BIT_KEYPAD;
    pISR_KEYPAD = reinterpret_cast<uint32>(isr_KEYPAD_dummy);
}

}
