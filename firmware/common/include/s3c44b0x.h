/*
 * Register map of the Samsung S3C44B0X, after the register summary of the
 * chip's user manual: every special function register under its published
 * name, as a volatile 32-bit word at its little-endian address. The board runs
 * the chip little-endian, so byte-wide registers (UTXHn, URXHn, the RTC's BCD
 * registers) are reached at the word's own address and use its low byte.
 *
 * Interrupt source bits are the same in INTMSK, INTPND, INTMOD, I_ISPR,
 * I_ISPC, F_ISPR and F_ISPC; the EINT4..7 sub-source bits are EXTINTPND's.
 */
#ifndef S3C44B0X_H
#define S3C44B0X_H

#include "common_types.h"

/* Dereferencing the cast pointer gives an lvalue, so a register name can be read, assigned or used
   with |= and &=. The outer parentheses keep that true inside larger expressions, and volatile
   makes the compiler perform every access in program order. A compound assignment is still a
   separate load and store: a change that an interrupt handler makes to the same register in
   between is overwritten. */
#define S3C44B0X_REG(addr) (*reinterpret_cast<volatile uint32 *>(addr))

/* System manager: cache and bus */
#define SYSCFG      S3C44B0X_REG(0x01C00000)
#define NCACHBE0    S3C44B0X_REG(0x01C00004)
#define NCACHBE1    S3C44B0X_REG(0x01C00008)
#define SBUSCON     S3C44B0X_REG(0x01C40000)

/* Memory controller */
#define BWSCON      S3C44B0X_REG(0x01C80000)
/* Bank n has its control word at 0x01C80004 + 4 * n: bank 7 is at 0x04 + 0x1C = 0x20 in the block. */
#define BANKCON0    S3C44B0X_REG(0x01C80004)
#define BANKCON1    S3C44B0X_REG(0x01C80008)
#define BANKCON2    S3C44B0X_REG(0x01C8000C)
#define BANKCON3    S3C44B0X_REG(0x01C80010)
#define BANKCON4    S3C44B0X_REG(0x01C80014)
#define BANKCON5    S3C44B0X_REG(0x01C80018)
#define BANKCON6    S3C44B0X_REG(0x01C8001C)
#define BANKCON7    S3C44B0X_REG(0x01C80020)
#define REFRESH     S3C44B0X_REG(0x01C80024)
#define BANKSIZE    S3C44B0X_REG(0x01C80028)
#define MRSRB6      S3C44B0X_REG(0x01C8002C)
#define MRSRB7      S3C44B0X_REG(0x01C80030)

/* UART0 */
#define ULCON0      S3C44B0X_REG(0x01D00000)
#define UCON0       S3C44B0X_REG(0x01D00004)
#define UFCON0      S3C44B0X_REG(0x01D00008)
#define UMCON0      S3C44B0X_REG(0x01D0000C)
#define UTRSTAT0    S3C44B0X_REG(0x01D00010)
#define UERSTAT0    S3C44B0X_REG(0x01D00014)
#define UFSTAT0     S3C44B0X_REG(0x01D00018)
#define UMSTAT0     S3C44B0X_REG(0x01D0001C)
#define UTXH0       S3C44B0X_REG(0x01D00020)
/* Reading takes the character out of the receiver, so read it once into a variable and test the
   variable. */
#define URXH0       S3C44B0X_REG(0x01D00024)
#define UBRDIV0     S3C44B0X_REG(0x01D00028)

/* UART1 */
#define ULCON1      S3C44B0X_REG(0x01D04000)
/* UART1 repeats UART0's layout 0x4000 higher: UTXH0 at 0x01D00020 becomes UTXH1 at 0x01D04020. */
#define UCON1       S3C44B0X_REG(0x01D04004)
#define UFCON1      S3C44B0X_REG(0x01D04008)
#define UMCON1      S3C44B0X_REG(0x01D0400C)
#define UTRSTAT1    S3C44B0X_REG(0x01D04010)
#define UERSTAT1    S3C44B0X_REG(0x01D04014)
#define UFSTAT1     S3C44B0X_REG(0x01D04018)
#define UMSTAT1     S3C44B0X_REG(0x01D0401C)
#define UTXH1       S3C44B0X_REG(0x01D04020)
#define URXH1       S3C44B0X_REG(0x01D04024)
#define UBRDIV1     S3C44B0X_REG(0x01D04028)

/* SIO */
#define SIOCON      S3C44B0X_REG(0x01D14000)
#define SIODAT      S3C44B0X_REG(0x01D14004)
#define SBRDR       S3C44B0X_REG(0x01D14008)
#define ITVCNT      S3C44B0X_REG(0x01D1400C)
#define DCNTZ       S3C44B0X_REG(0x01D14010)

/* IIS */
#define IISCON      S3C44B0X_REG(0x01D18000)
#define IISMOD      S3C44B0X_REG(0x01D18004)
#define IISPSR      S3C44B0X_REG(0x01D18008)
#define IISFCON     S3C44B0X_REG(0x01D1800C)
/* One address serves two FIFOs: a write queues a sample for sending, a read takes a received one.
   A read therefore never gives back what was written, and |= or &= makes no sense here. */
#define IISFIF     S3C44B0X_REG(0x01D18010)

/* I/O ports. Ports A and B have no pull-up register; in PUPx a 1 turns a pull-up off. */
#define PCONA       S3C44B0X_REG(0x01D20000)
#define PDATA       S3C44B0X_REG(0x01D20004)
#define PCONB       S3C44B0X_REG(0x01D20008)
/* Several modules share this port: the L3 bus uses bits 4 and 5 (0x30), the LEDs bits 9 and 10
   (0x600). Each must change its own bits only, since a plain assignment would also move the
   others' pins. */
#define PDATB       S3C44B0X_REG(0x01D2000C)
#define PCONC       S3C44B0X_REG(0x01D20010)
#define PDATC       S3C44B0X_REG(0x01D20014)
#define PUPC        S3C44B0X_REG(0x01D20018)
/* From port C on, each port takes three words, so the blocks are 0xC apart: PCONC at 0x10, PCOND
   at 0x1C, PCONE at 0x28. Ports A and B take two words each. */
#define PCOND       S3C44B0X_REG(0x01D2001C)
#define PDATD       S3C44B0X_REG(0x01D20020)
#define PUPD        S3C44B0X_REG(0x01D20024)
#define PCONE       S3C44B0X_REG(0x01D20028)
#define PDATE       S3C44B0X_REG(0x01D2002C)
#define PUPE        S3C44B0X_REG(0x01D20030)
#define PCONF       S3C44B0X_REG(0x01D20034)
#define PDATF       S3C44B0X_REG(0x01D20038)
#define PUPF        S3C44B0X_REG(0x01D2003C)
#define PCONG       S3C44B0X_REG(0x01D20040)
#define PDATG       S3C44B0X_REG(0x01D20044)
#define PUPG        S3C44B0X_REG(0x01D20048)
#define SPUCR       S3C44B0X_REG(0x01D2004C)
#define EXTINT      S3C44B0X_REG(0x01D20050)
/* Assign the mask, do not OR it in. With EINT6 and EINT7 both pending the register reads 0xC:
   writing 0x4 leaves EINT7 pending, while |= 0x4 writes 0xC back and loses it. */
#define EXTINTPND   S3C44B0X_REG(0x01D20054)   /* a 1 written clears its bit */

/* Watchdog timer */
#define WTCON       S3C44B0X_REG(0x01D30000)
#define WTDAT       S3C44B0X_REG(0x01D30004)
#define WTCNT       S3C44B0X_REG(0x01D30008)

/* A/D converter */
#define ADCCON      S3C44B0X_REG(0x01D40000)
#define ADCPSR      S3C44B0X_REG(0x01D40004)
#define ADCDAT      S3C44B0X_REG(0x01D40008)

/* PWM timers. Timer 5 has no compare buffer. */
#define TCFG0       S3C44B0X_REG(0x01D50000)
#define TCFG1       S3C44B0X_REG(0x01D50004)
/* The control bits of all the timers share this word, so starting or stopping one has to preserve
   the other timers' bits. */
#define TCON        S3C44B0X_REG(0x01D50008)
#define TCNTB0      S3C44B0X_REG(0x01D5000C)
#define TCMPB0      S3C44B0X_REG(0x01D50010)
#define TCNTO0      S3C44B0X_REG(0x01D50014)
#define TCNTB1      S3C44B0X_REG(0x01D50018)
#define TCMPB1      S3C44B0X_REG(0x01D5001C)
#define TCNTO1      S3C44B0X_REG(0x01D50020)
#define TCNTB2      S3C44B0X_REG(0x01D50024)
#define TCMPB2      S3C44B0X_REG(0x01D50028)
#define TCNTO2      S3C44B0X_REG(0x01D5002C)
#define TCNTB3      S3C44B0X_REG(0x01D50030)
#define TCMPB3      S3C44B0X_REG(0x01D50034)
#define TCNTO3      S3C44B0X_REG(0x01D50038)
#define TCNTB4      S3C44B0X_REG(0x01D5003C)
#define TCMPB4      S3C44B0X_REG(0x01D50040)
#define TCNTO4      S3C44B0X_REG(0x01D50044)
#define TCNTB5      S3C44B0X_REG(0x01D50048)
/* Directly after TCNTB5, at +4, where timers 0 to 4 have it at +8 behind their compare buffer.
   Code that steps 12 bytes a timer from TCNTB0 finds TCNTB5 but not this register. */
#define TCNTO5      S3C44B0X_REG(0x01D5004C)

/* IIC */
#define IICCON      S3C44B0X_REG(0x01D60000)
#define IICSTAT     S3C44B0X_REG(0x01D60004)
#define IICADD      S3C44B0X_REG(0x01D60008)
#define IICDS       S3C44B0X_REG(0x01D6000C)

/* Real-time clock */
#define RTCCON      S3C44B0X_REG(0x01D70040)
#define RTCALM      S3C44B0X_REG(0x01D70050)
#define ALMSEC      S3C44B0X_REG(0x01D70054)
#define ALMMIN      S3C44B0X_REG(0x01D70058)
#define ALMHOUR     S3C44B0X_REG(0x01D7005C)
#define ALMDAY      S3C44B0X_REG(0x01D70060)
#define ALMMON      S3C44B0X_REG(0x01D70064)
#define ALMYEAR     S3C44B0X_REG(0x01D70068)
#define RTCRST      S3C44B0X_REG(0x01D7006C)
/* Two decimal digits, one in each nibble: 0x59 is 5 * 10 + 9 = 59. The fields are read one at a
   time while the clock runs: at 10:04:59, reading the seconds just before the carry and the
   minutes just after gives 10:05:59, so read the seconds again and repeat if they have gone back. */
#define BCDSEC      S3C44B0X_REG(0x01D70070)
#define BCDMIN      S3C44B0X_REG(0x01D70074)
#define BCDHOUR     S3C44B0X_REG(0x01D70078)
#define BCDDAY      S3C44B0X_REG(0x01D7007C)
#define BCDDATE     S3C44B0X_REG(0x01D70080)
#define BCDMON      S3C44B0X_REG(0x01D70084)
#define BCDYEAR     S3C44B0X_REG(0x01D70088)
#define TICNT       S3C44B0X_REG(0x01D7008C)

/* Clock and power management */
#define PLLCON      S3C44B0X_REG(0x01D80000)
/* The peripherals' clock enables share this word, so a driver sets its own bit and keeps the rest;
   a plain assignment could stop the clock of a peripheral in use. */
#define CLKCON      S3C44B0X_REG(0x01D80004)
#define CLKSLOW     S3C44B0X_REG(0x01D80008)
#define LOCKTIME    S3C44B0X_REG(0x01D8000C)

/* Interrupt controller. I_ISPC and F_ISPC clear the pending bits written as 1. */
#define INTCON      S3C44B0X_REG(0x01E00000)
#define INTPND      S3C44B0X_REG(0x01E00004)
#define INTMOD      S3C44B0X_REG(0x01E00008)
/* A 1 masks. A source gets through only when both its own bit and BIT_GLOBAL are 0, so enabling
   EINT1 from a fully masked state clears 0x01000000 and 0x04000000. */
#define INTMSK      S3C44B0X_REG(0x01E0000C)
#define I_PSLV      S3C44B0X_REG(0x01E00010)
#define I_PMST      S3C44B0X_REG(0x01E00014)
#define I_CSLV      S3C44B0X_REG(0x01E00018)
#define I_CMST      S3C44B0X_REG(0x01E0001C)
#define I_ISPR      S3C44B0X_REG(0x01E00020)
/* Write only the mask of the source just served: I_ISPC = BIT_BDMA0 leaves every other pending
   request alone. A handler that returns without this write is entered again for the same request. */
#define I_ISPC      S3C44B0X_REG(0x01E00024)
#define F_ISPR      S3C44B0X_REG(0x01E00038)
/* The counterpart of I_ISPC for sources that INTMOD routes to FIQ. */
#define F_ISPC      S3C44B0X_REG(0x01E0003C)

/* ZDMA, channels 0 and 1 */
#define ZDCON0      S3C44B0X_REG(0x01E80000)
#define ZDISRC0     S3C44B0X_REG(0x01E80004)
#define ZDIDES0     S3C44B0X_REG(0x01E80008)
#define ZDICNT0     S3C44B0X_REG(0x01E8000C)
#define ZDCSRC0     S3C44B0X_REG(0x01E80010)
#define ZDCDES0     S3C44B0X_REG(0x01E80014)
#define ZDCCNT0     S3C44B0X_REG(0x01E80018)
/* Channel 1 lies 0x20 above channel 0, not directly after its seven registers: the word at 0x1C is
   skipped. */
#define ZDCON1      S3C44B0X_REG(0x01E80020)
#define ZDISRC1     S3C44B0X_REG(0x01E80024)
#define ZDIDES1     S3C44B0X_REG(0x01E80028)
#define ZDICNT1     S3C44B0X_REG(0x01E8002C)
#define ZDCSRC1     S3C44B0X_REG(0x01E80030)
#define ZDCDES1     S3C44B0X_REG(0x01E80034)
#define ZDCCNT1     S3C44B0X_REG(0x01E80038)

/* LCD controller */
#define LCDCON1     S3C44B0X_REG(0x01F00000)
#define LCDCON2     S3C44B0X_REG(0x01F00004)
/* Holds the buffer's 4 MB bank and its offset within that bank. The offset does not carry into the
   bank number, which is why lcd_buffer must not cross a 4 MB boundary. */
#define LCDSADDR1   S3C44B0X_REG(0x01F00008)
#define LCDSADDR2   S3C44B0X_REG(0x01F0000C)
#define LCDSADDR3   S3C44B0X_REG(0x01F00010)
#define REDLUT      S3C44B0X_REG(0x01F00014)
#define GREENLUT    S3C44B0X_REG(0x01F00018)
#define BLUELUT     S3C44B0X_REG(0x01F0001C)
/* The pattern registers are not in the order of their names: DP4_7 comes before DP3_5, and DP3_4
   after DP5_7. */
#define DP1_2       S3C44B0X_REG(0x01F00020)
#define DP4_7       S3C44B0X_REG(0x01F00024)
#define DP3_5       S3C44B0X_REG(0x01F00028)
#define DP2_3       S3C44B0X_REG(0x01F0002C)
#define DP5_7       S3C44B0X_REG(0x01F00030)
#define DP3_4       S3C44B0X_REG(0x01F00034)
#define DP4_5       S3C44B0X_REG(0x01F00038)
#define DP6_7       S3C44B0X_REG(0x01F0003C)
/* Apart from LCDCON1 and LCDCON2: the word after LCDCON2 is LCDSADDR1. */
#define LCDCON3     S3C44B0X_REG(0x01F00040)
#define DITHMODE    S3C44B0X_REG(0x01F00044)

/* Bridge DMA, channels 0 and 1 */
#define BDCON0      S3C44B0X_REG(0x01F80000)
/* The address takes bits 27..0 and transfer settings the four bits above, hence the rule in iis.h
   that samples lie below 0x10000000. */
#define BDISRC0     S3C44B0X_REG(0x01F80004)
#define BDIDES0     S3C44B0X_REG(0x01F80008)
/* The byte count has 20 bits, at most 0xFFFFF = 1048575, hence the limit of 1 MB on a sample
   array. */
#define BDICNT0     S3C44B0X_REG(0x01F8000C)
#define BDCSRC0     S3C44B0X_REG(0x01F80010)
#define BDCDES0     S3C44B0X_REG(0x01F80014)
#define BDCCNT0     S3C44B0X_REG(0x01F80018)
#define BDCON1      S3C44B0X_REG(0x01F80020)
#define BDISRC1     S3C44B0X_REG(0x01F80024)
#define BDIDES1     S3C44B0X_REG(0x01F80028)
#define BDICNT1     S3C44B0X_REG(0x01F8002C)
#define BDCSRC1     S3C44B0X_REG(0x01F80030)
#define BDCDES1     S3C44B0X_REG(0x01F80034)
#define BDCCNT1     S3C44B0X_REG(0x01F80038)

/* Interrupt sources, in INTMSK, INTPND, INTMOD and I_ISPC */
constexpr uint32 BIT_ADC      = 1U << 0;
constexpr uint32 BIT_RTC      = 1U << 1;
/* Channel 1 has the lower bit, here as for URXD, BDMA and ZDMA, so a mask for channel n is not the
   channel 0 mask shifted left by n. */
constexpr uint32 BIT_UTXD1    = 1U << 2;
constexpr uint32 BIT_UTXD0    = 1U << 3;
constexpr uint32 BIT_SIO      = 1U << 4;
constexpr uint32 BIT_IIC      = 1U << 5;
constexpr uint32 BIT_URXD1    = 1U << 6;
constexpr uint32 BIT_URXD0    = 1U << 7;
/* Timer n is bit 13 - n: timer 5 is bit 8, timer 0 bit 13. */
constexpr uint32 BIT_TIMER5   = 1U << 8;
constexpr uint32 BIT_TIMER4   = 1U << 9;
constexpr uint32 BIT_TIMER3   = 1U << 10;
constexpr uint32 BIT_TIMER2   = 1U << 11;
constexpr uint32 BIT_TIMER1   = 1U << 12;
constexpr uint32 BIT_TIMER0   = 1U << 13;
/* One source for the errors of both UARTs; UERSTAT0 and UERSTAT1 tell which one raised it. */
constexpr uint32 BIT_UERR01   = 1U << 14;
constexpr uint32 BIT_WDT      = 1U << 15;
constexpr uint32 BIT_BDMA1    = 1U << 16;
constexpr uint32 BIT_BDMA0    = 1U << 17;
constexpr uint32 BIT_ZDMA1    = 1U << 18;
constexpr uint32 BIT_ZDMA0    = 1U << 19;
constexpr uint32 BIT_TICK     = 1U << 20;
/* Four lines share this source, so a handler reads EXTINTPND to find the line and has two
   registers to clear, EXTINTPND and I_ISPC. */
constexpr uint32 BIT_EINT4567 = 1U << 21;
constexpr uint32 BIT_EINT3    = 1U << 22;
constexpr uint32 BIT_EINT2    = 1U << 23;
constexpr uint32 BIT_EINT1    = 1U << 24;
constexpr uint32 BIT_EINT0    = 1U << 25;
/* The 26 sources fill the bits below, so BIT_GLOBAL - 1 = 0x03FFFFFF is the mask of them all. */
constexpr uint32 BIT_GLOBAL   = 1U << 26;   /* INTMSK only: masks every source at once */

/* Sub-sources of EINT4567, in EXTINTPND */
constexpr uint32 BIT_EINT4    = 1U << 0;
constexpr uint32 BIT_EINT5    = 1U << 1;
/* Not the pin's bit in PDATG: the left button is 1 << 6 = 0x40 there and 0x4 here, so a PDATG mask
   must be shifted right by 4 before it is written to EXTINTPND. */
constexpr uint32 BIT_EINT6    = 1U << 2;
constexpr uint32 BIT_EINT7    = 1U << 3;

#endif
