// S3C44B0X I/O ports A..G and external interrupts EINT0..7, after the Samsung
// S3C44B0X RISC microprocessor user's manual (chapter "I/O ports"): PCONx,
// PDATx, PUPx, SPUCR, EXTINT, EXTINTPND.
//
// Pins and configuration fields: A 10 pins and B 11 pins, one PCON bit each
// (0 output, 1 function); C 16, D 8, E 9 and G 8 pins, two bits each (00 input,
// 01 output, 1x functions); F 9 pins, PF0..PF4 two bits as above and PF5..PF8
// three bits (000 input, 001 output, others functions). PUP bit 0 turns a
// pin's pull-up on; ports A and B have none.
//
// Pin levels: an output pin shows its PDAT latch. Any other pin, an input or a
// pin in a function, shows what the board drives on it; undriven it reads 1,
// with or without its pull-up (this model takes a floating pin as high, so the
// pull-ups only read back). The peripheral behind an output function does not
// drive the pin here: the board's devices take such signals from the
// peripheral models. PDAT reads give the pin levels, i.e. the latch for
// outputs; PDAT writes set the latch, whatever the pin's mode.
//
// External interrupts: PG0..PG7 in function 11 are EINT0..EINT7. EXTINT holds a
// 3-bit mode per EINT in 4-bit slots (000 low level, 001 high level, 01x
// falling edge, 10x rising edge, 11x both edges). An edge is any change of the
// pin's level while the pin is in its EINT function before and after the
// change; the level a pin has when it enters the function is not an edge.
// EINT0..3 pulse their own source on an edge and hold it as a level in the
// level modes. EINT4..7 set their bit in EXTINTPND (bit 0 EINT4 .. bit 3 EINT7;
// a 1 written clears it, a level-mode bit comes straight back while the level
// holds), and EINT4567 is requested as a level while any EXTINTPND bit is set.
//
// Not modelled: the pins' electrical side (contention between an output and a
// board drive, where the output wins), the data-bus pull-ups of SPUCR (read
// back only), and the GPIO clock gate, beyond a warning when the registers are
// used with CLKCON's GPIO bit off. The manual leaves PDATx undefined after
// reset: 0 here. All registers are 32-bit only; unimplemented bits read 0.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "bus/mmio_device.h"
#include "chip/device_context.h"
#include "core/saved_state.h"

namespace vuzo {

// Saved with the board (see core/saved_state.h), the pins the board drives
// included: they are the board's devices' doing, and those are saved too.
struct GpioState {
    static constexpr unsigned kVersion = 1;
    struct PortState {
        std::uint32_t pcon = 0;
        std::uint32_t pdat = 0;
        std::uint32_t pup = 0;
        std::uint32_t driven = 0;      // pins the board drives
        std::uint32_t drivenHigh = 0;  // ... and to which level
        std::uint32_t levels = 0;      // as of the last refresh
        bool operator==(const PortState&) const = default;
    };
    std::array<PortState, 7> ports_{};
    std::uint32_t spucr_ = 0;
    std::uint32_t extint_ = 0;
    std::uint32_t extintpnd_ = 0;
    std::uint32_t eintPinsSeen_ = 0;   // eintPins() as of the last refresh of port G
    std::uint32_t eintLevelsHeld_ = 0; // EINT0..3 held as level requests
    bool eint4567Held_ = false;
    bool gateWarned_ = false;
    bool operator==(const GpioState&) const = default;
};

class Gpio : public MmioDevice, public Saves<GpioState> {
public:
    enum class Port { A, B, C, D, E, F, G };

    static constexpr std::uint32_t kBase = 0x01D20000;

    static constexpr std::uint32_t PCONA = 0x00;
    static constexpr std::uint32_t PDATA = 0x04;
    static constexpr std::uint32_t PCONB = 0x08;
    static constexpr std::uint32_t PDATB = 0x0C;
    static constexpr std::uint32_t PCONC = 0x10;
    static constexpr std::uint32_t PDATC = 0x14;
    static constexpr std::uint32_t PUPC = 0x18;
    static constexpr std::uint32_t PCOND = 0x1C;
    static constexpr std::uint32_t PDATD = 0x20;
    static constexpr std::uint32_t PUPD = 0x24;
    static constexpr std::uint32_t PCONE = 0x28;
    static constexpr std::uint32_t PDATE = 0x2C;
    static constexpr std::uint32_t PUPE = 0x30;
    static constexpr std::uint32_t PCONF = 0x34;
    static constexpr std::uint32_t PDATF = 0x38;
    static constexpr std::uint32_t PUPF = 0x3C;
    static constexpr std::uint32_t PCONG = 0x40;
    static constexpr std::uint32_t PDATG = 0x44;
    static constexpr std::uint32_t PUPG = 0x48;
    static constexpr std::uint32_t SPUCR = 0x4C;
    static constexpr std::uint32_t EXTINT = 0x50;
    static constexpr std::uint32_t EXTINTPND = 0x54;

    using PinsListener = std::function<void(std::uint32_t oldLevels, std::uint32_t newLevels)>;

    explicit Gpio(DeviceContext& context);

    std::string_view name() const override { return "I/O ports"; }
    bool read(std::uint32_t offset, unsigned size, std::uint32_t& value) override;
    bool write(std::uint32_t offset, std::uint32_t value, unsigned size) override;
    void reset() override;
    std::string_view registerName(std::uint32_t offset) const override;
    // Registers change only on writes and on the scheduler's events (the
    // board drives the pins from its devices' events); a read while the
    // clock gate warning is due has that side effect.
    Picos stableUntil(std::uint32_t offset, unsigned size) const override;

    // The board side. `level` empty: the board releases the pin.
    void drive(Port port, unsigned pin, std::optional<bool> level);
    bool pinLevel(Port port, unsigned pin) const;
    std::uint32_t pinLevels(Port port) const { return state(port).levels; }
    unsigned pinFunction(Port port, unsigned pin) const;  // the raw PCON field
    std::uint32_t outputLatch(Port port) const { return state(port).pdat; }
    // Called whenever the levels of the port's pins change, whatever the cause.
    void onPinsChanged(Port port, PinsListener listener);

    static unsigned pinCount(Port port);

private:
    PortState& state(Port port) { return ports_[static_cast<unsigned>(port)]; }
    const PortState& state(Port port) const { return ports_[static_cast<unsigned>(port)]; }
    bool validPin(Port port, unsigned pin) const;
    std::uint32_t outputPins(Port port) const;
    std::uint32_t eintPins() const;  // PG pins in their EINT function
    // Recomputes a port's levels, then reports edges and changes.
    void refresh(Port port);
    void detectEdges(std::uint32_t oldLevels, std::uint32_t newLevels, std::uint32_t stayedEint);
    // The level-mode requests and the EINT4567 line, from the present state.
    void updateEintRequests();
    void checkClockGate();

    DeviceContext& context_;
    std::array<std::vector<PinsListener>, 7> listeners_;
};

}  // namespace vuzo
