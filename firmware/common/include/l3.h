/*
 * L3 bus: the UDA1341TS's three-wire control bus, driven bit by bit on
 * general-purpose pins (L3MODE on PB4, L3CLOCK on PB5, L3DATA on PA9), since
 * the chip has no L3 controller. Bytes go least significant bit first.
 */
#ifndef L3_H
#define L3_H

#include "common_types.h"

/* The mode argument of L3_putByte: the level of L3MODE during the byte */
constexpr uint8 L3_ADDR_MODE = 0;
constexpr uint8 L3_DATA_MODE = 1;

extern "C" {

/* Makes the three pins outputs and leaves the bus idle, L3MODE and L3CLOCK high. */
void L3_init(void);

/* The codec takes each bit on L3CLOCK's rising edge; the bus is left idle. */
void L3_putByte(uint8 byte, uint8 mode);

}

#endif
