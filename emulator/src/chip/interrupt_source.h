// The S3C44B0X's 26 interrupt sources, by their bit in INTPND/INTMSK, and the
// input side of the interrupt controller that the other blocks drive.
#pragma once

#include <cstdint>
#include <string_view>

namespace vuzo {

enum class IrqSource : std::uint8_t {
    ADC = 0, RTC = 1, UTXD1 = 2, UTXD0 = 3, SIO = 4, IIC = 5, URXD1 = 6, URXD0 = 7,
    TIMER5 = 8, TIMER4 = 9, TIMER3 = 10, TIMER2 = 11, TIMER1 = 12, TIMER0 = 13,
    UERR01 = 14, WDT = 15, BDMA1 = 16, BDMA0 = 17, ZDMA1 = 18, ZDMA0 = 19,
    TICK = 20, EINT4567 = 21, EINT3 = 22, EINT2 = 23, EINT1 = 24, EINT0 = 25,
};

inline constexpr int kIrqSourceCount = 26;

constexpr std::uint32_t bitOf(IrqSource s) { return 1u << static_cast<unsigned>(s); }

std::string_view irqSourceName(IrqSource s);

class InterruptInputs {
public:
    virtual ~InterruptInputs() = default;
    // An edge request: sets the source's pending bit once.
    virtual void pulse(IrqSource source) = 0;
    // A level request: the pending bit is set while the level is asserted and
    // comes back after I_ISPC clears it if the level is still asserted.
    virtual void setLevel(IrqSource source, bool asserted) = 0;
};

}  // namespace vuzo
