/*
 * Fixed-width types and the few constants shared by every module.
 *
 * Built on the compiler's own type macros: the firmware links no C library,
 * so <stdint.h> is not relied upon.
 */
#ifndef COMMON_TYPES_H
#define COMMON_TYPES_H

typedef __INT8_TYPE__   int8;
typedef __INT16_TYPE__  int16;
typedef __INT32_TYPE__  int32;
typedef __UINT8_TYPE__  uint8;
typedef __UINT16_TYPE__ uint16;
typedef __UINT32_TYPE__ uint32;
typedef __UINT64_TYPE__ uint64;

typedef uint8 boolean;

static_assert(sizeof(int8) == 1 && sizeof(uint8) == 1, "8-bit types");
static_assert(sizeof(int16) == 2 && sizeof(uint16) == 2, "16-bit types");
static_assert(sizeof(int32) == 4 && sizeof(uint32) == 4, "32-bit types");
static_assert(sizeof(uint64) == 8, "64-bit type");
static_assert(sizeof(void *) == 4, "registers are written through 32-bit addresses");

#ifndef NULL
#define NULL nullptr
#endif

#define TRUE  1
#define FALSE 0

#define ON  1
#define OFF 0

#endif
