/*
 * System core: takes the chip from the state the monitor leaves it in to the
 * one every driver expects, owns the default handlers of the monitor's table
 * and the fatal-error halt, and prints the start-up banner.
 */
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"
#include "uart.h"

namespace {

/* PLL: MDIV in PLLCON bits 19..12, PDIV in 9..4, SDIV in 1..0; Fpllo = (MDIV + 8) x Fin / ((PDIV + 2) x 2^SDIV) */
constexpr uint32 PLL_MDIV = 0x38;
constexpr uint32 PLL_PDIV = 2;
constexpr uint32 PLL_SDIV = 1;
constexpr uint32 PLLCON_64MHZ = (PLL_MDIV << 12) | (PLL_PDIV << 4) | PLL_SDIV;
constexpr uint32 PLL_CLOCK = (PLL_MDIV + 8) * CLKIN / ((PLL_PDIV + 2) << PLL_SDIV);
static_assert(PLLCON_64MHZ == 0x00038021 && PLL_CLOCK == 64000000U, "the PLL runs at 64 MHz");

/* Slow clock CLKIN / (2 x SLOW_VAL); CLKSLOW bit 4 (slow mode) and bit 5 (PLL off) stay 0 */
constexpr uint32 SLOW_VAL = 8;
constexpr uint32 CLKSLOW_500KHZ = SLOW_VAL;
constexpr uint32 SLOW_CLOCK = CLKIN / (2 * SLOW_VAL);
static_assert(SLOW_CLOCK == 500000U, "the slow clock would run at 500 kHz");

/*
 * PB0..PB3 SCKE, SCLK, nSCS0, nSCS1 (SDRAM); PB6 nGCS1 (seven-segment latch);
 * PB8 nGCS3 (keypad); PB4, PB5, PB7, PB9, PB10 outputs (one bit a pin,
 * 1 = function). The fatal path rewrites it so that the LED pins are outputs.
 */
constexpr uint32 PCONB_BASE = 0x0000014F;

/* Whole-port values of port_init: outputs start high, pull-ups off (a 1 disables one) */
constexpr uint32 PDAT_ALL_HIGH = 0xFFFFFFFF;
constexpr uint32 PUP_ALL_OFF   = 0xFFFFFFFF;

/* Seven-segment codes (a segment lights on 0): segments A, D, E, F, G make an E */
constexpr uint8 SEGS_LETTER_E = 0x70;
constexpr uint8 SEGS_BLANK    = 0xFF;

/* PDATB while flashing: the LEDs on PB9 and PB10 light when low; every other pin stays low */
constexpr uint32 PDATB_LEDS_ON  = 0x00000000;
constexpr uint32 PDATB_LEDS_OFF = 0x00000600;

/* Half-period of the fatal flashing, in iterations of a plain count */
constexpr uint32 FLASH_COUNT = 100000;

constexpr uint32 MEGABYTE = 1024 * 1024;

inline uint32 link_value(const uint8 *symbol)
{
    return reinterpret_cast<uint32>(symbol);
}

}

extern "C" {

uint32 mclk = CLKIN;

/* The module's own record of the normal and slow-mode clocks; not in the header. */
uint32 clk_normal = CLKIN;
uint32 clk_slow   = CLKIN;

static void port_init(void) __attribute__((noinline));
static void install_dummy_isr(void) __attribute__((noinline));
static void show_sys_info(void) __attribute__((noinline));
static void error_flashing(void) __attribute__((noinline, noreturn));

void sys_init(void)
{
    WTCON    = 0x00000000;   /* watchdog stopped, its interrupt and its reset off */
    INTMSK   = 0xFFFFFFFF;   /* every source and BIT_GLOBAL masked */
    LOCKTIME = 0x00000FFF;   /* PLL lock time 4095 CLKIN cycles, about 512 us */
    PLLCON   = PLLCON_64MHZ;
    clk_normal = PLL_CLOCK;
    CLKSLOW  = CLKSLOW_500KHZ;
    clk_slow = SLOW_CLOCK;
    CLKCON   = 0x00000480;   /* only the ports (bit 10) and bridge DMA (bit 7) clocked; IDLE, SL_IDLE, STOP clear */
    mclk = clk_normal;
    SBUSCON  = 0x8000001B;   /* fixed priorities (bit 31): LCD DMA, ZDMA, BDMA, then nBREQ */
    SYSCFG   = 0x00000000;   /* cache off (its 8 KB become internal SRAM), write buffer off */
    I_PMST   = 0x00001F1B;   /* the chip's reset value */
    I_PSLV   = 0x1B1B1B1B;   /* the chip's reset value */
    INTMOD   = 0x00000000;   /* every source raises IRQ, none FIQ */
    install_dummy_isr();
    EXTINTPND = 0xFFFFFFFF;  /* drop stale EINT4..7 requests */
    I_ISPC   = 0xFFFFFFFF;   /* drop stale IRQ requests */
    INTCON   = 0x00000001;   /* vectored IRQ (bit 2 = 0), IRQ line on (bit 1 = 0), FIQ line off (bit 0) */
    SET_OPMODE(SVCMODE);
    SET_IRQFLAG(0);          /* safe: every source is still masked in INTMSK */
    SET_FIQFLAG(1);
    port_init();
    uart0_init();
    show_sys_info();
}

/* Data register first, so pins that become outputs start high; then the configuration; then the pull-ups. */
static void port_init(void)
{
    PDATA = PDAT_ALL_HIGH;
    PCONA = 0x000000FE;      /* PA1..PA7 ADDR16..ADDR22; PA0, PA8, PA9 outputs (1 bit a pin, 1 = function) */

    PDATB = PDAT_ALL_HIGH;   /* both LEDs off */
    PCONB = PCONB_BASE;

    PDATC = PDAT_ALL_HIGH;
    PCONC = 0x55555555;      /* PC0..PC15 outputs (2 bits a pin: 00 input, 01 output) */
    PUPC  = PUP_ALL_OFF;

    PDATD = PDAT_ALL_HIGH;
    PCOND = 0x00005555;      /* PD0..PD7 outputs */
    PUPD  = PUP_ALL_OFF;

    PDATE = PDAT_ALL_HIGH;
    PCONE = 0x00015555;      /* PE0..PE8 outputs */
    PUPE  = PUP_ALL_OFF;

    PDATF = PDAT_ALL_HIGH;
    PCONF = 0x00002555;      /* PF0..PF4 outputs (01), PF5, PF6 outputs (001), PF7, PF8 inputs (000) */
    PUPF  = PUP_ALL_OFF;

    PDATG = PDAT_ALL_HIGH;
    PCONG = 0x00005555;      /* PG0..PG7 outputs */
    PUPG  = PUP_ALL_OFF;

    SPUCR  = 0x00000007;     /* data bus pull-ups off (bits 0, 1); pads Hi-Z in STOP (bit 2) */
    EXTINT = 0x22222222;     /* EINT0..EINT7 falling edge (010 in every 4-bit slot) */
}

/* pISR_RESET and the reserved word belong to the monitor and stay as they are. */
static void install_dummy_isr(void)
{
#define SYSTEM_INSTALL_DEFAULT_HANDLER(kind, source) \
    pISR_##source = reinterpret_cast<uint32>(isr_##source##_dummy);
    SYSTEM_DEFAULT_HANDLERS(SYSTEM_INSTALL_DEFAULT_HANDLER)
#undef SYSTEM_INSTALL_DEFAULT_HANDLER
}

/*
 * Each default handler is a complete exception handler of its kind: it saves
 * what it uses and ends in the matching exception return, although
 * fatalerror never comes back to it.
 */
#define SYSTEM_DEFINE_DEFAULT_HANDLER(kind, source)                          \
    __attribute__((interrupt(#kind))) void isr_##source##_dummy(void)        \
    {                                                                        \
        fatalerror("ejecutando isr_" #source "_dummy");                      \
    }
SYSTEM_DEFAULT_HANDLERS(SYSTEM_DEFINE_DEFAULT_HANDLER)
#undef SYSTEM_DEFINE_DEFAULT_HANDLER

/*
 * noipa: the handlers above must not learn that this never returns, or the
 * compiler drops their exception return. No interrupt is masked here: entered
 * from a default handler, the core has already masked IRQ.
 */
__attribute__((noipa)) void fatalerror(const char *msg)
{
    uart0_puts("\n\n*** ERROR FATAL: ");
    uart0_puts(msg);
    error_flashing();
}

/* Needs no timer, no calibration and no interrupt: only polled output and register writes. */
static void flash_wait(void)
{
    volatile uint32 count = 0;
    while (count < FLASH_COUNT) {
        count = count + 1;
    }
}

static void error_flashing(void)
{
    PCONB = PCONB_BASE;
    for (;;) {
        SEGS  = SEGS_LETTER_E;
        PDATB = PDATB_LEDS_ON;
        flash_wait();
        SEGS  = SEGS_BLANK;
        PDATB = PDATB_LEDS_OFF;
        flash_wait();
    }
}

/* No release and no limit: the heap runs up from the end of the image towards the media. */
void *getmem(uint32 nbytes)
{
    static void *heap_base = const_cast<uint8 *>(_image_end);

    void *block = heap_base;
    uint32 step = (nbytes & ~3U) + ((nbytes & 3U) != 0 ? 4 : 0);
    heap_base = static_cast<uint8 *>(heap_base) + step;
    return block;
}

void sleep(void)
{
    CLKCON |= 0x4;   /* IDLE: CPU clock stopped until an interrupt request */
}

static void show_sys_info(void)
{
    const uint32 total_size = link_value(_total_size);
    const uint32 code_size  = link_value(_code_size);
    const uint32 data_size  = link_value(_data_size);

    uart0_puts("*******************************************\n");
    uart0_puts("\nMTyR Firmware 0.01");
    uart0_puts("\nCompilado: ");
    uart0_puts(__DATE__);
    uart0_puts(" (");
    uart0_puts(__TIME__);
    uart0_puts(")");
    uart0_puts("\n- Compilador ......... GCC ");
    uart0_puts(__VERSION__);
    uart0_puts("\n- Plataforma ......... Embest S3CEV40");
    uart0_puts("\n- CPU ................ ");
    uart0_puts(CPU);
    uart0_puts(" (ARM7TDMI)");
    uart0_puts("\n- Memoria ROM ........ ");
    uart0_putint(ROM_SIZE / MEGABYTE);
    uart0_puts(" MB");
    uart0_puts("\n- Memoria RAM ........ ");
    uart0_putint(RAM_SIZE / MEGABYTE);
    uart0_puts(" MB");
    uart0_puts("\n- Memoria Cache ...... desactivada");
    uart0_puts("\n- Reloj .............. ");
    uart0_putint(mclk / 1000000);
    uart0_puts(" MHz\n");
    uart0_puts("\nMemoria total usada: ");
    uart0_putint(total_size / 1024);
    uart0_puts("KB (");
    uart0_putint(total_size);
    uart0_puts(" B, ");
    uart0_putint((total_size * 100) / RAM_SIZE);
    uart0_puts("%)");
    uart0_puts("\n- Programa ........... ");
    uart0_putint(code_size / 1024);
    uart0_puts("KB (");
    uart0_putint(code_size);
    uart0_puts(" B)");
    uart0_puts("\n    Dir. de inicio ... 0x");
    uart0_puthex(link_value(_code_start));
    uart0_puts("\n    Dir. de fin ...... 0x");
    uart0_puthex(link_value(_code_end) - 1);
    uart0_puts("\n- Datos globales ..... ");
    uart0_putint(data_size / 1024);
    uart0_puts("KB (");
    uart0_putint(data_size);
    uart0_puts(" B)");
    uart0_puts("\n    Dir. de inicio ... 0x");
    uart0_puthex(link_value(_data_start));
    uart0_puts("\n    Dir. de fin ...... 0x");
    uart0_puthex(link_value(_data_end) - 1);
    uart0_puts("\n*******************************************\n");
}

}
