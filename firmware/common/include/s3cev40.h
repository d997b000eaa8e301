/*
 * Board map of the Embest S3CEV40: memory, the memory-mapped devices on the
 * external bus, the resident monitor's table of handler addresses, and the
 * board's names for the interrupt sources its devices are wired to.
 */
#ifndef S3CEV40_H
#define S3CEV40_H

#include "common_types.h"
#include "s3c44b0x.h"

constexpr char CPU[] = "S3C44B0X";

constexpr uint32 CLKIN = 8000000U;   /* Hz, the crystal input of the chip */

constexpr uint32 ROM_START_ADDRESS = 0x00000000;
constexpr uint32 ROM_END_ADDRESS   = 0x001FFFFF;
constexpr uint32 ROM_SIZE          = ROM_END_ADDRESS - ROM_START_ADDRESS + 1;

/* On-chip registers and the external devices */
constexpr uint32 DEVICES_START     = 0x01C00000;
constexpr uint32 DEVICES_END       = 0x0BFFFFFF;

constexpr uint32 RAM_START_ADDRESS = 0x0C000000;
constexpr uint32 RAM_END_ADDRESS   = 0x0C7FFFFF;
constexpr uint32 RAM_SIZE          = RAM_END_ADDRESS - RAM_START_ADDRESS + 1;

/* 512 bytes of the chip's internal memory */
constexpr uint32 SP_START_ADDRESS  = 0x10000000;
constexpr uint32 SP_END_ADDRESS    = 0x100001FF;
constexpr uint32 SP_SIZE           = SP_END_ADDRESS - SP_START_ADDRESS + 1;

constexpr uint32 CACHE_LRU_START   = 0x10004000;
constexpr uint32 CACHE_LRU_END     = 0x100047FF;

static_assert(ROM_SIZE == 0x00200000 && RAM_SIZE == 0x00800000 && SP_SIZE == 0x200,
              "board memory sizes");

/* Seven-segment latch on nGCS1: a segment lights when its bit is 0 */
#define SEGS        (*reinterpret_cast<volatile uint8 *>(0x02140000))

/* Keypad on nGCS3 */
#define KEYPAD_ADDR (reinterpret_cast<volatile uint8 *>(0x06000000))

/*
 * The monitor's handler table at the top of RAM: one word per exception and
 * per interrupt source (the source with bit 1<<b at 0x0C7FFF20 + 4*b). The
 * monitor jumps to the address held in the word, in the exception's own mode.
 */
#define ISR_TABLE_WORD(addr) (*reinterpret_cast<volatile uint32 *>(addr))

#define pISR_RESET      ISR_TABLE_WORD(0x0C7FFF00)
#define pISR_UNDEF      ISR_TABLE_WORD(0x0C7FFF04)
#define pISR_SWI        ISR_TABLE_WORD(0x0C7FFF08)
#define pISR_PABORT     ISR_TABLE_WORD(0x0C7FFF0C)
#define pISR_DABORT     ISR_TABLE_WORD(0x0C7FFF10)
/* 0x0C7FFF14: reserved vector */
#define pISR_IRQ        ISR_TABLE_WORD(0x0C7FFF18)
#define pISR_FIQ        ISR_TABLE_WORD(0x0C7FFF1C)
#define pISR_ADC        ISR_TABLE_WORD(0x0C7FFF20)
#define pISR_RTC        ISR_TABLE_WORD(0x0C7FFF24)
#define pISR_UTXD1      ISR_TABLE_WORD(0x0C7FFF28)
#define pISR_UTXD0      ISR_TABLE_WORD(0x0C7FFF2C)
#define pISR_SIO        ISR_TABLE_WORD(0x0C7FFF30)
#define pISR_IIC        ISR_TABLE_WORD(0x0C7FFF34)
#define pISR_URXD1      ISR_TABLE_WORD(0x0C7FFF38)
#define pISR_URXD0      ISR_TABLE_WORD(0x0C7FFF3C)
#define pISR_TIMER5     ISR_TABLE_WORD(0x0C7FFF40)
#define pISR_TIMER4     ISR_TABLE_WORD(0x0C7FFF44)
#define pISR_TIMER3     ISR_TABLE_WORD(0x0C7FFF48)
#define pISR_TIMER2     ISR_TABLE_WORD(0x0C7FFF4C)
#define pISR_TIMER1     ISR_TABLE_WORD(0x0C7FFF50)
#define pISR_TIMER0     ISR_TABLE_WORD(0x0C7FFF54)
#define pISR_UERR01     ISR_TABLE_WORD(0x0C7FFF58)
#define pISR_WDT        ISR_TABLE_WORD(0x0C7FFF5C)
#define pISR_BDMA1      ISR_TABLE_WORD(0x0C7FFF60)
#define pISR_BDMA0      ISR_TABLE_WORD(0x0C7FFF64)
#define pISR_ZDMA1      ISR_TABLE_WORD(0x0C7FFF68)
#define pISR_ZDMA0      ISR_TABLE_WORD(0x0C7FFF6C)
#define pISR_TICK       ISR_TABLE_WORD(0x0C7FFF70)
#define pISR_PB         ISR_TABLE_WORD(0x0C7FFF74)
#define pISR_ETHERNET   ISR_TABLE_WORD(0x0C7FFF78)
#define pISR_TOUCHPAD   ISR_TABLE_WORD(0x0C7FFF7C)
#define pISR_KEYPAD     ISR_TABLE_WORD(0x0C7FFF80)
#define pISR_USB        ISR_TABLE_WORD(0x0C7FFF84)

/* Interrupt sources by the device wired to them */
constexpr uint32 BIT_PB        = BIT_EINT4567;   /* both push buttons */
constexpr uint32 BIT_ETHERNET  = BIT_EINT3;
constexpr uint32 BIT_TOUCHPAD  = BIT_EINT2;
constexpr uint32 BIT_KEYPAD    = BIT_EINT1;
constexpr uint32 BIT_USB       = BIT_EINT0;

/* Sub-sources of BIT_PB and the IDE lines, in EXTINTPND */
constexpr uint32 BIT_RIGHTPB   = BIT_EINT7;
constexpr uint32 BIT_LEFTPB    = BIT_EINT6;
constexpr uint32 BIT_IDE_INTRQ = BIT_EINT5;
constexpr uint32 BIT_IDE_DMACK = BIT_EINT4;

/* Debounce delays in milliseconds, after a key goes down and after it goes up */
constexpr uint16 KEYPAD_KEYDOWN_DELAY = 30;
constexpr uint16 KEYPAD_KEYUP_DELAY   = 100;
constexpr uint16 PB_KEYDOWN_DELAY     = 30;
constexpr uint16 PB_KEYUP_DELAY       = 100;

#endif
