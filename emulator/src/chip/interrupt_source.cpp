/*
 * Maps an interrupt source to its name through a table indexed by the enumerator's value, so the
 * two orders must match; a value past the end gives "unknown source".
 */
#include "chip/interrupt_source.h"

#include <array>

namespace vuzo {

std::string_view irqSourceName(IrqSource s) {
    static constexpr std::array<std::string_view, kIrqSourceCount> names{
        "ADC",    "RTC",    "UTXD1",  "UTXD0",  "SIO",   "IIC",   "URXD1",    "URXD0",    "TIMER5",
        "TIMER4", "TIMER3", "TIMER2", "TIMER1", "TIMER0", "UERR01", "WDT",     "BDMA1",    "BDMA0",
        "ZDMA1",  "ZDMA0",  "TICK",   "EINT4567", "EINT3", "EINT2", "EINT1",   "EINT0"};
    const auto index = static_cast<std::size_t>(s);
    return index < names.size() ? names[index] : "unknown source";
}

}  // namespace vuzo
