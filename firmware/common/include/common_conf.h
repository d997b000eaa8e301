/*
 * Build-time configuration of the serial console.
 */
#ifndef COMMON_CONF_H
#define COMMON_CONF_H

#include "common_types.h"

constexpr uint32 UART0_BAUD_RATE = 115200U;

/* Transfer-method codes for UART0_IO_METHOD */
constexpr int POOLING   = 1;
constexpr int INTERRUPT = 2;
constexpr int DMA       = 3;

/* Only the polled console is built (uart.cpp refuses the others). */
constexpr int UART0_IO_METHOD = POOLING;

/* Size of a software FIFO for the interrupt-driven method; unused when polling. */
constexpr uint32 UART0_FIFO_SIZE = 256U;

#endif
