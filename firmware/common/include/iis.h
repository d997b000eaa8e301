/*
 * IIS audio: the S3C44B0X's IIS interface as bus master, feeding the codec
 * 16-bit stereo frames at 15625 Hz and giving it its 256 fs master clock on
 * CODECLK. Samples move either by polling the FIFO or by BDMA0 in the
 * background, with an interrupt at the end of a transfer.
 *
 * A sample array is int16, left and right channel interleaved, its length in
 * bytes (four a frame, below 1 MB), in RAM below 0x10000000.
 */
#ifndef IIS_H
#define IIS_H

#include "common_types.h"

/* The modes of iis_init */
constexpr uint8 IIS_DMA     = 1;
constexpr uint8 IIS_POLLING = 2;

extern "C" {

/*
 * IIS_DMA: interface stopped, BDMA0 cleared with isr_bdma0 installed, no
 * transfer running. IIS_POLLING: interface running, sending and receiving.
 * Any other mode only sets the clocks and pins up, and makes the transfers
 * do nothing.
 */
void iis_init(uint8 mode);

/* Polling: one frame, ch0 (left) then ch1 (right) */
void iis_putSample(int16 ch0, int16 ch1);
void iis_getSample(int16 *ch0, int16 *ch1);

/*
 * DMA: waits until no transfer is marked as running, starts this one and
 * returns; loop repeats the array without end and without interrupt. Called
 * with IRQ masked while a transfer runs, the wait never ends. Polling:
 * returns when the last frame is in the FIFO; loop is ignored.
 */
void iis_playwav(int16 *buffer, uint32 length, uint8 loop);
/* As iis_playwav, one pass into buffer. */
void iis_recwav(int16 *buffer, uint32 length);

/* Stops and restarts the interface; a DMA transfer halts and goes on where it was. */
void iis_pausewav(void);
void iis_continuewav(void);

/* 1 while a DMA transfer has been started or continued and has neither ended nor been paused */
uint8 iis_statuswav(void);

/* BDMA0's end of transfer: stops the interface, marks the transfer as ended. */
void isr_bdma0(void) __attribute__((interrupt("IRQ")));

}

#endif
