/*
 * Console on UART0, polled: no interrupt, no DMA, no software buffer. All
 * state is in the UART's registers; number and line buffers live on the
 * caller's stack, so handlers may use the console while main is inside it.
 * The UART0 sources stay masked in INTMSK, although UCON0 lets them request.
 */
#include "common_conf.h"
#include "number_text.h"
#include "s3c44b0x.h"
#include "system.h"
#include "uart.h"

static_assert(UART0_IO_METHOD == POOLING, "only the polled console is built");

namespace {

constexpr uint32 UFSTAT_TX_FULL  = 1U << 9;
constexpr uint32 UFSTAT_RX_FULL  = 1U << 8;
constexpr uint32 UFSTAT_RX_COUNT = 0xFU;   /* bytes waiting in the receive FIFO, 0 when it holds all 16 */

constexpr char LF = '\n';
constexpr char CR = '\r';
constexpr char BS = '\b';


}

extern "C" {

/*
 * Handlers print too: one that runs between the test for room and the write
 * can fill the FIFO, and the write would then overrun it. So the room is
 * looked at again, and the character written, with IRQ masked; the wait for
 * room stays outside, where a handler may still run.
 */
static void transmit(char ch)
{
    for (;;) {
        while ((UFSTAT0 & UFSTAT_TX_FULL) != 0) {
        }
        uint32 irq = GET_IRQFLAG();
        SET_IRQFLAG(1);
        boolean room = (UFSTAT0 & UFSTAT_TX_FULL) == 0;
        if (room) {
            UTXH0 = static_cast<uint8>(ch);
        }
        SET_IRQFLAG(irq);
        if (room) {
            return;
        }
    }
}

/* Rewrites the same values each time from the current mclk; the FIFOs are not reset, so queued output survives. */
void uart0_init(void)
{
    CLKCON |= 0x580;                        /* ports (bit 10), UART0 (bit 8), bridge DMA (bit 7) */
    PCONE = (PCONE & ~0x3CU) | 0x28;        /* PE1 TxD0 (bits 3..2 = 10), PE2 RxD0 (bits 5..4 = 10) */
    PUPE |= 0x6;                            /* PE1, PE2 pull-ups off */
    UFCON0 = 0x1;                           /* FIFOs on, Rx trigger 4 bytes, Tx trigger empty, no reset */
    UMCON0 = 0x0;                           /* no auto flow control, nRTS inactive */
    ULCON0 = 0x3;                           /* normal mode, no parity, 1 stop bit, 8 data bits */
    /* Truncated, not rounded: 33 at 64 MHz, 117647 baud, 2.1 % fast */
    UBRDIV0 = static_cast<uint16>(static_cast<uint16>(mclk / (16 * UART0_BAUD_RATE)) - 1);
    UCON0 = 0x5;                            /* Rx and Tx by interrupt request or polling; no break, loop-back, error or time-out interrupts; pulse requests */
}

void uart0_putchar(char ch)
{
    if (ch == LF) {
        transmit(CR);
    }
    transmit(ch);
}

char uart0_getchar(void)
{
    /* A full FIFO reads a count of 0: without its full bit a burst of 16 typed characters would never be read. */
    while ((UFSTAT0 & (UFSTAT_RX_FULL | UFSTAT_RX_COUNT)) == 0) {
    }
    char ch = static_cast<char>(URXH0 & 0xFF);

    if (ch == BS) {
        uart0_puts("\b \b");   /* erases the character left of the terminal's cursor */
    } else {
        uart0_putchar(ch);
    }
    return ch;
}

void uart0_puts(const char *s)
{
    for (; *s != '\0'; s++) {
        uart0_putchar(*s);
    }
}

void uart0_putint(int32 i)
{
    char buf[DECIMAL_TEXT_SIZE];
    uart0_puts(decimal_text(buf, i));
}

void uart0_puthex(uint32 i)
{
    char buf[HEX_TEXT_SIZE];
    uart0_puts(hex_text(buf, i));
}

/*
 * Everything up to the carriage return is kept, line feeds and backspaces
 * included. Beyond UART0_LINE_SIZE - 1 characters the rest of the line is
 * still read and echoed, but dropped.
 */
void uart0_gets(char *s)
{
    uint32 n = 0;

    for (;;) {
        char ch = uart0_getchar();
        if (ch == CR) {
            break;
        }
        if (n < UART0_LINE_SIZE - 1) {
            s[n++] = ch;
        }
    }
    s[n] = '\0';
}

/* No character is rejected and overflow wraps: every character counts as c - '0'. */
int32 uart0_getint(void)
{
    char s[UART0_LINE_SIZE];
    const char *p = s;
    uint32 acc = 0;
    boolean neg = FALSE;

    uart0_gets(s);
    if (*p == '-') {
        neg = TRUE;
        p++;
    }
    for (; *p != '\0'; p++) {
        acc = acc * 10 + static_cast<uint32>(static_cast<uint8>(*p) - '0');
    }
    if (neg) {
        acc = -acc;
    }
    return static_cast<int32>(acc);
}

/* Letters A..F and a..f are digits 10..15; any other character counts as c - '0'. No sign, no 0x prefix. */
uint32 uart0_gethex(void)
{
    char s[UART0_LINE_SIZE];
    uint32 acc = 0;

    uart0_gets(s);
    for (const char *p = s; *p != '\0'; p++) {
        uint8 c = static_cast<uint8>(*p);
        uint32 value;
        if (c >= 'A' && c <= 'F') {
            value = c - 'A' + 10;
        } else if (c >= 'a' && c <= 'f') {
            value = c - 'a' + 10;
        } else {
            value = static_cast<uint32>(c - '0');
        }
        acc = acc * 16 + value;
    }
    return acc;
}

}
