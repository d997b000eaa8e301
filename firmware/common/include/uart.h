/*
 * Polled console on UART0: 115200 baud 8N1, line feeds sent as CR LF, every
 * character read echoed back.
 */
#ifndef UART_H
#define UART_H

#include "common_types.h"

/* Line buffers of uart0_gets' callers: 255 characters and the NUL */
constexpr uint32 UART0_LINE_SIZE = 256;

extern "C" {

void uart0_init(void);

void uart0_putchar(char ch);
char uart0_getchar(void);

void uart0_puts(const char *s);
void uart0_putint(int32 i);
void uart0_puthex(uint32 i);

/* Stores at most UART0_LINE_SIZE - 1 characters and the NUL into s. */
void uart0_gets(char *s);
int32 uart0_getint(void);
uint32 uart0_gethex(void);

}

#endif
