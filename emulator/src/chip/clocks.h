// The clock tree as the other blocks see it: MCLK, the CPU clock that also
// clocks every peripheral, and the per-block gates of CLKCON.
#pragma once

#include <cstdint>

namespace vuzo {

// Bit numbers in CLKCON.
enum class ClockGate : unsigned {
    Stop = 0, SlowIdle = 1, Idle = 2, PwmTimer = 3, Zdma = 4, Sio = 5, Lcd = 6, Bdma = 7,
    Uart0 = 8, Uart1 = 9, Gpio = 10, Rtc = 11, Adc = 12, Iic = 13, Iis = 14,
};

class ClockListener {
public:
    virtual ~ClockListener() = default;
    // Called before MCLK or a gate changes (so a counter can be brought up to
    // date at the old rate) and after (so it can re-plan its events).
    virtual void clockWillChange() {}
    virtual void clockChanged() {}
};

class Clocks {
public:
    virtual ~Clocks() = default;
    virtual std::uint32_t mclkHz() const = 0;
    virtual bool enabled(ClockGate gate) const = 0;
    virtual void addListener(ClockListener& listener) = 0;
};

}  // namespace vuzo
