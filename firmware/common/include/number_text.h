/*
 * The decimal and hexadecimal texts that the console and the LCD print.
 * Both fill a buffer of the caller's from its end backwards and return the
 * text's first character; the buffer is the caller's so that the console can
 * keep it on the stack and the LCD in static storage.
 */
#ifndef NUMBER_TEXT_H
#define NUMBER_TEXT_H

#include "common_types.h"

constexpr uint32 DECIMAL_TEXT_SIZE = 12;   /* sign, 10 digits, NUL */
constexpr uint32 HEX_TEXT_SIZE     = 9;    /* 8 digits, NUL */

/* Never negated, so the most negative value converts too: its digits come from the remainders, in -9..0. */
inline char *decimal_text(char (&buf)[DECIMAL_TEXT_SIZE], int32 i)
{
    char *p = buf + DECIMAL_TEXT_SIZE - 1;

    *p = '\0';
    if (i >= 0) {
        do {
            *--p = static_cast<char>('0' + i % 10);
            i /= 10;
        } while (i != 0);
    } else {
        do {
            *--p = static_cast<char>('0' - i % 10);
            i /= 10;
        } while (i != 0);
        *--p = '-';
    }
    return p;
}

/* Lower-case digits, no prefix, no leading zeros, at least one digit. */
inline char *hex_text(char (&buf)[HEX_TEXT_SIZE], uint32 i)
{
    char *p = buf + HEX_TEXT_SIZE - 1;

    *p = '\0';
    do {
        uint8 c = i & 0xF;
        *--p = static_cast<char>(c <= 9 ? '0' + c : 'a' + (c - 10));
        i >>= 4;
    } while (i != 0);
    return p;
}

#endif
