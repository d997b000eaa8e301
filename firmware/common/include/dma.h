/*
 * Bridge DMA channel 0, the audio channel: set-up, and its end-of-transfer
 * interrupt's handler hook. The transfers themselves are programmed by iis.
 */
#ifndef DMA_H
#define DMA_H

#include "common_types.h"

extern "C" {

/* Clock on, the four control registers cleared: the channel disabled. */
void bdma0_init(void);

/*
 * isr must be built as an IRQ handler and clear BIT_BDMA0 in I_ISPC before
 * it returns. Closing masks the source and puts isr_BDMA0_dummy back.
 */
void bdma0_open(void (*isr)(void));
void bdma0_close(void);

}

#endif
