/*
 * BDMA0. Keeps no state: what the channel does is in its registers.
 */
#include "dma.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"

extern "C" {

/* A zero count word leaves the channel disabled. */
void bdma0_init(void)
{
    CLKCON |= 0x80;   /* bridge DMA (bit 7) */
    BDCON0  = 0;
    BDISRC0 = 0;
    BDIDES0 = 0;
    BDICNT0 = 0;
}

/* The table word changes only while the source is masked; a request from before the open is dropped. */
void bdma0_open(void (*isr)(void))
{
    pISR_BDMA0 = reinterpret_cast<uint32>(isr);
    I_ISPC = BIT_BDMA0;
    INTMSK &= ~(BIT_GLOBAL | BIT_BDMA0);
}

void bdma0_close(void)
{
    INTMSK |= BIT_BDMA0;
    pISR_BDMA0 = reinterpret_cast<uint32>(isr_BDMA0_dummy);
}

}
