/*
 * IIS audio. The prescalers divide mclk (64 MHz) by 16: CODECLK 4 MHz, which
 * the codec takes as 256 fs, so fs = 15625 Hz, with IISCLK at 32 fs carrying
 * 16 bits a channel. In DMA mode BDMA0 copies the array to the FIFO half a
 * word at a time, paced by the interface's requests, and isr_bdma0 ends the
 * transfer; flag is the only record of whether one runs.
 */
#include "dma.h"
#include "iis.h"
#include "s3c44b0x.h"
#include "s3cev40.h"

namespace {

/* IISCON */
constexpr uint32 IISCON_ON       = 1U << 0;   /* interface enabled */
constexpr uint32 IISCON_PRESCALE = 1U << 1;   /* prescaler enabled: without it the interface does not move */
constexpr uint32 IISCON_TX_READY = 1U << 7;   /* transmit FIFO ready flag */
constexpr uint32 IISCON_RX_READY = 1U << 6;   /* receive FIFO ready flag */
constexpr uint32 IISCON_STOPPED  = 0x00;      /* interface and prescaler off */
constexpr uint32 IISCON_POLLING  = 0x03;      /* prescaler (bit 1) and interface (bit 0) on */
constexpr uint32 IISCON_DMA_TX   = 0x23;      /* and transmit DMA requests (bit 5) */
constexpr uint32 IISCON_DMA_RX   = 0x13;      /* and receive DMA requests (bit 4) */

/*
 * IISMOD: master (bit 8 = 0), no transfer (bits 7..6 = 00), left channel
 * while IISLRCK is low (bit 5 = 0), IIS format (bit 4 = 0), 16 bits a
 * channel (bit 3), CODECLK 256 fs (bit 2 = 0), IISCLK 32 fs (bits 1..0 = 01)
 */
constexpr uint32 IISMOD_BASE     = 0x009;
constexpr uint32 IISMOD_TRANSFER = 0xC0;      /* bits 7..6: */
constexpr uint32 IISMOD_TX_RX    = 0xC0;      /* transmit and receive */
constexpr uint32 IISMOD_TX       = 0x80;      /* transmit only */
constexpr uint32 IISMOD_RX       = 0x40;      /* receive only */

/* IISPSR: prescaler A (bits 7..4, the interface) and B (bits 3..0, CODECLK) code 7, both divide by 16 */
constexpr uint32 IISPSR_DIV16 = 0x77;

/* IISFCON: FIFO enables (bit 9 transmit, bit 8 receive) and DMA access (bit 11 transmit, bit 10 receive) */
constexpr uint32 IISFCON_TX_ENABLE = 1U << 9;
constexpr uint32 IISFCON_TX_COUNT  = 0xF0U;   /* half-words waiting in the transmit FIFO */
constexpr uint32 IISFCON_OFF     = 0x000;
constexpr uint32 IISFCON_POLLING = 0x300;     /* both enabled, processor access */
constexpr uint32 IISFCON_DMA_TX  = 0xA00;     /* transmit FIFO enabled, DMA access */
constexpr uint32 IISFCON_DMA_RX  = 0x500;     /* receive FIFO enabled, DMA access */

/*
 * BDMA0 address words: bits 31..30 the unit or direction, bits 29..28 the
 * address step (01 increment, 11 fixed), bits 27..0 the address.
 */
constexpr uint32 BDISRC_MEMORY_HALFWORDS = 0x50000000;   /* half-words (01), incrementing */
constexpr uint32 BDIDES_TO_IISFIF       = 0x71D18010;   /* memory to peripheral (01), fixed, IISFIF */
constexpr uint32 BDISRC_IISFIF          = 0x71D18010;   /* half-words (01), fixed, IISFIF */
constexpr uint32 BDIDES_FROM_PERIPHERAL  = 0x90000000;   /* peripheral to memory (10), incrementing */

/*
 * BDICNT0: requests from IIS (bits 31..30 = 01), bits 27..26 = 01, channel
 * enabled (bit 20), the count in bytes in bits 19..0. A single pass ends with
 * an interrupt (bits 23..22 = 11) and no reload (bit 21 = 0); a loop has no
 * interrupt (00) and reloads its initial words when the count runs out (bit 21).
 */
constexpr uint32 BDICNT_IIS_ONCE = 0x44D00000;
constexpr uint32 BDICNT_IIS_LOOP = 0x44300000;

}

extern "C" {

/* 1 while a DMA transfer runs; shared with isr_bdma0, so read from memory on every test */
static volatile uint8 flag;

/* The mode of the last iis_init, 0 before the first */
static uint8 iomode;

void iis_init(uint8 mode)
{
    CLKCON |= 0x4480;                          /* IIS (bit 14), ports (bit 10), bridge DMA (bit 7) */
    PCONC  |= 0xFF;                            /* PC0..PC3: IISLRCK, IISDO, IISDI, IISCLK (11b each) */
    PUPC    = (PUPC & ~0xFU) | 0xB;            /* pull-ups of PC0, PC1, PC3 off; PC2 (IISDI) on */
    PCONE   = (PCONE & ~0x30000U) | 0x20000;   /* PE8 as CODECLK (10b in bits 17..16) */
    PUPE   |= 0x100;                           /* PE8 pull-up off */
    IISPSR  = IISPSR_DIV16;
    IISMOD  = IISMOD_BASE;

    if (mode == IIS_DMA) {
        IISFCON = IISFCON_OFF;
        IISCON  = IISCON_STOPPED;
        bdma0_init();
        bdma0_open(isr_bdma0);
        flag = 0;
    } else if (mode == IIS_POLLING) {
        IISMOD |= IISMOD_TX_RX;
        IISFCON = IISFCON_POLLING;
        IISCON  = IISCON_POLLING;
    }
    iomode = mode;
}

/* Each sample waits for the transmit flag to read 0; the FIFO takes a word whose low half is the sample. */
void iis_putSample(int16 ch0, int16 ch1)
{
    while ((IISCON & IISCON_TX_READY) != 0) {
    }
    IISFIF = static_cast<uint32>(static_cast<int32>(ch0));
    while ((IISCON & IISCON_TX_READY) != 0) {
    }
    IISFIF = static_cast<uint32>(static_cast<int32>(ch1));
}

void iis_getSample(int16 *ch0, int16 *ch1)
{
    while ((IISCON & IISCON_RX_READY) != 0) {
    }
    *ch0 = static_cast<int16>(IISFIF & 0xFFFF);
    while ((IISCON & IISCON_RX_READY) != 0) {
    }
    *ch1 = static_cast<int16>(IISFIF & 0xFFFF);
}

/* The channel's registers first, the interface last: its first request finds the transfer set up. */
void iis_playwav(int16 *buffer, uint32 length, uint8 loop)
{
    if (iomode == IIS_DMA) {
        while (flag != 0) {
        }
        BDISRC0 = reinterpret_cast<uint32>(buffer) | BDISRC_MEMORY_HALFWORDS;
        BDIDES0 = BDIDES_TO_IISFIF;
        BDCON0  = 0;
        BDICNT0 = length | (loop != 0 ? BDICNT_IIS_LOOP : BDICNT_IIS_ONCE);
        IISMOD  = (IISMOD & ~IISMOD_TRANSFER) | IISMOD_TX;
        IISFCON = IISFCON_DMA_TX;
        IISCON  = IISCON_DMA_TX;
        flag = 1;
    } else if (iomode == IIS_POLLING) {
        for (uint32 i = 0; i < length / 2; i += 2) {
            iis_putSample(buffer[i], buffer[i + 1]);
        }
    }
}

void iis_recwav(int16 *buffer, uint32 length)
{
    if (iomode == IIS_DMA) {
        while (flag != 0) {
        }
        BDISRC0 = BDISRC_IISFIF;
        BDIDES0 = reinterpret_cast<uint32>(buffer) | BDIDES_FROM_PERIPHERAL;
        BDCON0  = 0;
        BDICNT0 = length | BDICNT_IIS_ONCE;
        IISMOD  = (IISMOD & ~IISMOD_TRANSFER) | IISMOD_RX;
        IISFCON = IISFCON_DMA_RX;
        IISCON  = IISCON_DMA_RX;
        flag = 1;
    } else if (iomode == IIS_POLLING) {
        for (uint32 i = 0; i < length / 2; i += 2) {
            int16 ch0;
            int16 ch1;
            iis_getSample(&ch0, &ch1);
            buffer[i] = ch0;
            buffer[i + 1] = ch1;
        }
    }
}

/* Without the interface's requests the channel halts with its address and count as they are. */
void iis_pausewav(void)
{
    IISCON &= ~IISCON_ON;
    flag = 0;
}

/* After a transfer has ended this marks one as running although nothing moves. */
void iis_continuewav(void)
{
    IISCON |= IISCON_ON;
    flag = 1;
}

uint8 iis_statuswav(void)
{
    return flag;
}

/*
 * The channel stops by itself at the end of its count; only the interface is
 * left to stop. The end of a playback comes when the last half-word has
 * entered the transmit FIFO, so the frames still queued there are let out
 * first: stopped at once, a song would lose its last frames. Only a running
 * interface empties its FIFO: one paused while this request waited behind
 * another handler keeps its entries, and waiting for them would never end.
 */
static boolean transmit_draining(void)
{
    constexpr uint32 running = IISCON_ON | IISCON_PRESCALE;
    return (IISCON & running) == running && (IISFCON & IISFCON_TX_ENABLE) != 0 &&
           (IISFCON & IISFCON_TX_COUNT) != 0;
}

void __attribute__((interrupt("IRQ"))) isr_bdma0(void)
{
    while (transmit_draining()) {
    }
    IISCON &= ~IISCON_ON;
    flag = 0;
    I_ISPC = BIT_BDMA0;
}

}
