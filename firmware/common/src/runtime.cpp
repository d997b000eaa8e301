/*
 * The four routines GCC may call on its own even in freestanding code, for
 * aggregate copies and initialisation; the firmware links no C library.
 * Kept byte-wise and small: nothing time-critical relies on them.
 */
#include "common_types.h"

/* Or GCC would turn these very loops back into calls to themselves. */
#pragma GCC optimize("no-tree-loop-distribute-patterns")

typedef __SIZE_TYPE__ size_t;

extern "C" {

void *memcpy(void *dest, const void *src, size_t n)
{
    uint8 *d = static_cast<uint8 *>(dest);
    const uint8 *s = static_cast<const uint8 *>(src);
    while (n-- != 0) {
        *d++ = *s++;
    }
    return dest;
}

void *memmove(void *dest, const void *src, size_t n)
{
    uint8 *d = static_cast<uint8 *>(dest);
    const uint8 *s = static_cast<const uint8 *>(src);
    if (d < s) {
        while (n-- != 0) {
            *d++ = *s++;
        }
    } else {
        while (n-- != 0) {
            d[n] = s[n];
        }
    }
    return dest;
}

void *memset(void *dest, int c, size_t n)
{
    uint8 *d = static_cast<uint8 *>(dest);
    while (n-- != 0) {
        *d++ = static_cast<uint8>(c);
    }
    return dest;
}

int memcmp(const void *a, const void *b, size_t n)
{
    const uint8 *p = static_cast<const uint8 *>(a);
    const uint8 *q = static_cast<const uint8 *>(b);
    for (; n != 0; n--, p++, q++) {
        if (*p != *q) {
            return *p < *q ? -1 : 1;
        }
    }
    return 0;
}

}
