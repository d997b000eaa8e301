/*
 * UDA1341TS. Every register write is an address byte naming the register
 * group, then its data byte. Nothing is read back from the codec.
 */
#include "l3.h"
#include "uda1341ts.h"

namespace {

/* Address bytes: the codec's 6-bit device address, then the group in bits 1..0 */
constexpr uint8 ADDRESS = 0x05;
constexpr uint8 DATA0   = 0x0;   /* volume, sound, mute and the extended registers */
constexpr uint8 DATA1   = 0x1;   /* peak level; not used */
constexpr uint8 STATUS  = 0x2;

constexpr uint8 address_byte(uint8 group)
{
    return static_cast<uint8>((ADDRESS << 2) | group);
}

static_assert(address_byte(DATA0) == 0x14 && address_byte(DATA1) == 0x15 && address_byte(STATUS) == 0x16,
              "L3 address bytes");

/* DATA0 extended access: 110 and the register number, then 111 and its 5-bit value */
constexpr uint8 EA = (0x18 << 3);
constexpr uint8 ED = (0x7 << 5);

/* Extended register 2: microphone sensitivity (bits 4..2) 000, mixer mode (bits 1..0) 01, input channel 1 */
constexpr uint8 EXT_MIXER    = 2;
constexpr uint8 MIXER_INPUT1 = 0x01;

/* Status 0: reset (bit 6), system clock 256 fs (bits 5..4 = 10), IIS input (bits 3..1 = 000), no DC filter (bit 0) */
constexpr uint8 STATUS0_RESET = 0x60;
constexpr uint8 STATUS0_RUN   = 0x20;   /* the same without the reset */

/*
 * Status 1 (bit 7): output gain 0 dB (bit 6 = 0), input gain 6 dB (bit 5),
 * normal ADC and DAC polarity (bits 4, 3), single speed (bit 2); bits 1 and 0
 * power the ADC and the DAC.
 */
constexpr uint8 STATUS1      = 0xA0;
constexpr uint8 STATUS1_KEEP = 0x5F;

/* DATA0 direct registers: bits 7..6 00 volume (6-bit attenuation); 10 the mode register, mute in bit 2, flat, no de-emphasis */
constexpr uint8 MODE_MUTE   = 0x84;
constexpr uint8 MODE_UNMUTE = 0x80;
constexpr uint8 VOLUME_MASK = 0x3F;

}

extern "C" {

/* The volume last set, 0..63 */
static uint8 volume;

/* Bit 0 the DAC powered, bit 1 the ADC */
static uint8 state;

static void write_register(uint8 group, uint8 value)
{
    L3_putByte(address_byte(group), L3_ADDR_MODE);
    L3_putByte(value, L3_DATA_MODE);
}

static void write_status1(void)
{
    write_register(STATUS, static_cast<uint8>(STATUS1 | (state & STATUS1_KEEP)));
}

void uda1341ts_init(void)
{
    L3_init();
    L3_putByte(address_byte(STATUS), L3_ADDR_MODE);
    L3_putByte(STATUS0_RESET, L3_DATA_MODE);
    L3_putByte(STATUS0_RUN, L3_DATA_MODE);
    L3_putByte(address_byte(DATA0), L3_ADDR_MODE);
    L3_putByte(EA | EXT_MIXER, L3_DATA_MODE);
    L3_putByte(ED | MIXER_INPUT1, L3_DATA_MODE);
    uda1341ts_setvol(VOL_MAX);
    uda1341ts_on(DAC);
    uda1341ts_on(ADC);
}

void uda1341ts_mute(uint8 on)
{
    write_register(DATA0, on != 0 ? MODE_MUTE : MODE_UNMUTE);
}

void uda1341ts_on(uint8 converter)
{
    state = state | converter;
    write_status1();
}

void uda1341ts_off(uint8 converter)
{
    state = state & ~converter;
    write_status1();
}

uint8 uda1341ts_status(uint8 converter)
{
    const uint8 powered = state & converter;
    return converter == ADC ? powered >> 1 : powered;
}

/* The codec's register is an attenuation: the loudest volume sends 0. */
void uda1341ts_setvol(uint8 vol)
{
    volume = vol & VOLUME_MASK;
    write_register(DATA0, static_cast<uint8>(VOL_MAX - volume));
}

uint8 uda1341ts_getvol(void)
{
    return volume;
}

}
