/*
 * UDA1341TS audio codec, set up over the L3 bus: reset and configuration
 * (256 fs system clock, IIS input), playback volume, power of its converters
 * and output mute. The codec is write-only: volume and power are this
 * module's record of what was last sent.
 */
#ifndef UDA1341TS_H
#define UDA1341TS_H

#include "common_types.h"

/* Converters, as masks of the power state */
constexpr uint8 DAC = 1;   /* playback */
constexpr uint8 ADC = 2;   /* recording */

/* Volumes, loudest to quietest */
constexpr uint8 VOL_MAX = 0x3F;
constexpr uint8 VOL_MED = 0x20;
constexpr uint8 VOL_MIN = 0x0;

constexpr uint8 MUTE_ON  = 1;
constexpr uint8 MUTE_OFF = 0;

extern "C" {

/* Leaves the codec out of reset at full volume with both converters powered; sends no mute command. */
void uda1341ts_init(void);

/* Any non-zero on mutes. The setting is not recorded. */
void uda1341ts_mute(uint8 on);

/* converter: DAC, ADC or both */
void uda1341ts_on(uint8 converter);
void uda1341ts_off(uint8 converter);
/* For DAC or ADC, 1 while powered; no L3 traffic. */
uint8 uda1341ts_status(uint8 converter);

/* vol from VOL_MIN to VOL_MAX; only its low 6 bits are kept. */
void uda1341ts_setvol(uint8 vol);
uint8 uda1341ts_getvol(void);

}

#endif
