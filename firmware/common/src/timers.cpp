/*
 * Timers and delays. PWM timer 3 is the only timer used: one-shot, polled,
 * never with its interrupt. Its input clock is mclk / (prescaler 1 + 1) / divider.
 */
#include "s3c44b0x.h"
#include "system.h"
#include "timers.h"

namespace {

/* Timer 3's fields: prescaler 1 (shared with timer 2), divider MUX3, and its TCON bits */
constexpr uint32 TCFG0_PRESCALER1 = 0xFFU << 8;
constexpr uint32 TCFG1_MUX3       = 0xFU << 12;
constexpr uint32 MUX_1_2          = 0x0;
constexpr uint32 MUX_1_32         = 0x4;
constexpr uint32 TCON_TIMER3      = 0xFU << 16;
constexpr uint32 TCON_T3_UPDATE   = 0x2U << 16;   /* manual update: TCNTB3 into the counter, stopped */
constexpr uint32 TCON_T3_START    = 0x1U << 16;   /* running, one-shot (auto-reload bit 19 off), no inverter */

/* The stopwatch and the time-out tick at 10 kHz: 100 us */
constexpr uint32 TICK_PRESCALE_CLOCK = 320000;    /* mclk / (prescaler + 1), before the 1/32 divider */
constexpr uint32 TICKS_PER_SECOND    = 10000;
constexpr uint16 STOPWATCH_COUNT     = 0xFFFF;

constexpr uint32 CALIBRATION_ITERATIONS = 1000000;

constexpr uint8 SECOND_DELAY_PRESCALER = 0x3F;    /* with 1/32: mclk / 2048 */

}

extern "C" {

uint32 loop_s;
uint32 loop_ms;

static void sw_delay_init(void) __attribute__((noinline));

/*
 * The delay loop of the calibration and of both software delays: one
 * function, so an iteration costs the same in all three. The counter is a
 * volatile on the stack, so every iteration loads it, tests it against zero,
 * and loads, decrements and stores it again.
 */
static __attribute__((noinline)) void delay_loop(uint32 iterations)
{
    volatile uint32 counter = iterations;
    while (counter != 0) {
        counter = counter - 1;
    }
}

/* Programs timer 3 from scratch and starts it one-shot from count. */
static void timer3_run(uint8 prescaler, uint32 mux, uint16 count)
{
    TCFG0  = (TCFG0 & ~TCFG0_PRESCALER1) | (static_cast<uint32>(prescaler) << 8);
    TCFG1  = (TCFG1 & ~TCFG1_MUX3) | (mux << 12);
    TCNTB3 = count;
    TCON   = (TCON & ~TCON_TIMER3) | TCON_T3_UPDATE;
    TCON   = (TCON & ~TCON_TIMER3) | TCON_T3_START;
}

static uint8 tick_prescaler(void)
{
    return static_cast<uint8>(static_cast<uint8>(mclk / TICK_PRESCALE_CLOCK) - 1);
}

/* Waits for the loaded count to show up in TCNTO3 */
static void timer3_wait_running(void)
{
    while (TCNTO3 == 0) {
    }
}

static void timer3_wait_expired(void)
{
    while (TCNTO3 != 0) {
    }
}

void timers_init(void)
{
    CLKCON |= 0x488;                       /* ports (bit 10), bridge DMA (bit 7), PWM timers (bit 3) */
    PCONE = (PCONE & ~0xC0U) | 0x80;       /* PE3 as TOUT0 (10b in bits 7..6) */
    PUPE |= 0x8;                           /* PE3 pull-up off */
    TCFG0 = 0;                             /* prescalers 0, dead zone 0 */
    TCFG1 = 0;                             /* every divider 1/2, no DMA request */
    TCNTB0 = 0;
    TCMPB0 = 0;
    TCNTB1 = 0;
    TCMPB1 = 0;
    TCNTB2 = 0;
    TCMPB2 = 0;
    TCNTB3 = 0;
    TCMPB3 = 0;
    TCNTB4 = 0;
    TCMPB4 = 0;
    TCNTB5 = 0;
    TCON = 0x02222202;                     /* manual update of timers 0..5 (bits 1, 9, 13, 17, 21, 25), all stopped */
    TCON = 0;
    sw_delay_init();
}

/* loop_s = iterations x ticks a second / ticks measured; the dividend needs 64 bits. */
static void sw_delay_init(void)
{
    timer3_start();
    delay_loop(CALIBRATION_ITERATIONS);
    uint16 ticks = timer3_stop();

    loop_s  = static_cast<uint32>(static_cast<uint64>(CALIBRATION_ITERATIONS) * TICKS_PER_SECOND / ticks);
    loop_ms = loop_s / 1000;
}

void sw_delay_ms(uint16 n)
{
    delay_loop(n * loop_ms);
}

void sw_delay_s(uint16 n)
{
    delay_loop(n * loop_s);
}

void timer3_delay_ms(uint16 n)
{
    for (; n != 0; n--) {
        timer3_run(0, MUX_1_2, static_cast<uint16>(mclk / 2000));
        timer3_wait_running();
        timer3_wait_expired();
    }
}

void timer3_delay_s(uint16 n)
{
    for (; n != 0; n--) {
        timer3_run(SECOND_DELAY_PRESCALER, MUX_1_32, static_cast<uint16>(mclk / 2048));
        timer3_wait_running();
        timer3_wait_expired();
    }
}

void timer3_start(void)
{
    timer3_run(tick_prescaler(), MUX_1_32, STOPWATCH_COUNT);
    timer3_wait_running();
}

/* Stopping leaves the count where it was; one that ran out reads 0, hence 65535. */
uint16 timer3_stop(void)
{
    TCON &= ~TCON_T3_START;
    return static_cast<uint16>(STOPWATCH_COUNT - static_cast<uint16>(TCNTO3));
}

/* A zero count never shows as running: the time-out has run out at once. */
void timer3_start_timeout(uint16 n)
{
    timer3_run(tick_prescaler(), MUX_1_32, n);
    if (n != 0) {
        timer3_wait_running();
    }
}

uint16 timer3_timeout(void)
{
    return TCNTO3 == 0 ? TRUE : FALSE;
}

}
