/*
 * System core: chip start-up, the default exception and interrupt handlers,
 * the fatal-error halt, a bump allocator and the CPU idle mode.
 */
#ifndef SYSTEM_H
#define SYSTEM_H

#include "common_types.h"

/* Mode field (bits 4..0) of the program status register */
#define USRMODE 0x10
#define FIQMODE 0x11
#define IRQMODE 0x12
#define SVCMODE 0x13
#define ABTMODE 0x17
#define UNDMODE 0x1B
#define SYSMODE 0x1F

/*
 * CPSR updates, privileged modes only. Each reads the CPSR, replaces one
 * field and writes back the control byte alone (msr cpsr_c), leaving the
 * condition flags alone. The memory clobber keeps the compiler from moving
 * loads and stores across a change of the interrupt masks.
 *
 * A mode change also switches the banked SP and LR under the running code.
 * sys_init's SET_OPMODE(SVCMODE) relies on the monitor entering main in SVC
 * mode, on the SVC stack it set up, so that it changes nothing there.
 */
#define CPSR_SET_CONTROL_FIELD(mask, bits)                                   \
    do {                                                                     \
        uint32 psr_;                                                         \
        asm volatile("mrs %0, cpsr\n\t"                                      \
                     "bic %0, %0, %1\n\t"                                    \
                     "orr %0, %0, %2\n\t"                                    \
                     "msr cpsr_c, %0"                                        \
                     : "=&r"(psr_)                                           \
                     : "I"(mask), "Ir"(bits)                                 \
                     : "memory");                                            \
    } while (0)

#define SET_OPMODE(mode)   CPSR_SET_CONTROL_FIELD(0x1F, (mode))
#define SET_IRQFLAG(value) CPSR_SET_CONTROL_FIELD(0x80, ((value) & 1) << 7)   /* 1 masks IRQ */
#define SET_FIQFLAG(value) CPSR_SET_CONTROL_FIELD(0x40, ((value) & 1) << 6)   /* 1 masks FIQ */

static inline uint32 cpsr_read(void)
{
    uint32 psr;
    asm volatile("mrs %0, cpsr" : "=r"(psr) : : "memory");
    return psr;
}

/* The I bit as SET_IRQFLAG takes it, to put back what a critical section found */
#define GET_IRQFLAG() ((cpsr_read() >> 7) & 1)

/*
 * The 32 default handlers in the order install_dummy_isr writes them, each
 * with the exception kind it is built as: X(kind, source) names the handler
 * isr_<source>_dummy and its table word pISR_<source>.
 */
#define SYSTEM_DEFAULT_HANDLERS(X)                                           \
    X(SWI, SWI)         X(UNDEF, UNDEF)     X(IRQ, IRQ)         X(FIQ, FIQ)  \
    X(ABORT, PABORT)    X(ABORT, DABORT)                                     \
    X(IRQ, ADC)         X(IRQ, RTC)         X(IRQ, UTXD1)       X(IRQ, UTXD0) \
    X(IRQ, SIO)         X(IRQ, IIC)         X(IRQ, URXD1)       X(IRQ, URXD0) \
    X(IRQ, TIMER5)      X(IRQ, TIMER4)      X(IRQ, TIMER3)      X(IRQ, TIMER2) \
    X(IRQ, TIMER1)      X(IRQ, TIMER0)      X(IRQ, UERR01)      X(IRQ, WDT)  \
    X(IRQ, BDMA1)       X(IRQ, BDMA0)       X(IRQ, ZDMA1)       X(IRQ, ZDMA0) \
    X(IRQ, TICK)        X(IRQ, PB)          X(IRQ, ETHERNET)    X(IRQ, TOUCHPAD) \
    X(IRQ, KEYPAD)      X(IRQ, USB)

extern "C" {

/* CPU clock in Hz: CLKIN in the loaded image, 64 MHz after sys_init */
extern uint32 mclk;

/*
 * Image layout, defined by the linker script; the address of each symbol is
 * its value, sizes included.
 */
extern const uint8 _code_start[];
extern const uint8 _code_end[];
extern const uint8 _code_size[];
extern const uint8 _data_start[];
extern const uint8 _data_end[];
extern const uint8 _data_size[];
extern const uint8 _total_size[];
extern const uint8 _image_end[];

void sys_init(void);

/* Reports msg on the console, then flashes the display and LEDs; never returns. */
void fatalerror(const char *msg);

void *getmem(uint32 nbytes);
void sleep(void);

#define SYSTEM_DECLARE_DEFAULT_HANDLER(kind, source) \
    void isr_##source##_dummy(void) __attribute__((interrupt(#kind)));
SYSTEM_DEFAULT_HANDLERS(SYSTEM_DECLARE_DEFAULT_HANDLER)
#undef SYSTEM_DECLARE_DEFAULT_HANDLER

}

#endif
