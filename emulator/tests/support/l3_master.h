// The firmware's side of the L3 bus, for driving the codec in tests: the
// same port writes, in the same order, as the firmware's L3 module makes
// (L3MODE on PB4, L3CLOCK on PB5, L3DATA on PA9, the LED bits of PDATB kept
// at the levels given).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>

#include "chip/gpio.h"

namespace vuzo::testing {

class L3Master {
public:
    // Reads and writes of the I/O port registers, by their offset in the block.
    using PortWrite = std::function<void(std::uint32_t offset, std::uint32_t value)>;
    using PortRead = std::function<std::uint32_t(std::uint32_t offset)>;

    static constexpr std::uint32_t kBothLedsOff = 0x600;  // PB9, PB10 high

    L3Master(PortWrite write, PortRead read) : write_(std::move(write)), read_(std::move(read)) {}

    // The PDATB bits 9 and 10 every write carries.
    void setLedPart(std::uint32_t ledPart) { leds_ = ledPart; }

    void init() {
        write_(Gpio::PCONA, read_(Gpio::PCONA) & ~0x200u);
        write_(Gpio::PCONB, read_(Gpio::PCONB) & ~0x30u);
        write_(Gpio::PDATB, leds_ | 0x30);
    }

    // L3_putByte; `bits` below 8 stops after that many bits, as a cut byte.
    void putByte(std::uint8_t byte, bool dataMode, unsigned bits = 8) {
        const std::uint32_t mode = dataMode ? 0x10 : 0x00;
        write_(Gpio::PDATB, leds_ | 0x20 | mode);
        for (unsigned i = 0; i < bits; ++i) {
            write_(Gpio::PDATB, leds_ | mode);
            write_(Gpio::PDATA, static_cast<std::uint32_t>(byte >> i) << 9);
            write_(Gpio::PDATB, leds_ | 0x20 | mode);
        }
        if (bits == 8) write_(Gpio::PDATB, leds_ | 0x30);
    }

    // One address byte and the data bytes that follow it.
    void send(std::uint8_t address, std::initializer_list<std::uint8_t> data) {
        putByte(address, false);
        for (std::uint8_t d : data) putByte(d, true);
    }

    // uda1341ts_init's traffic, with the volume register set to `vc`.
    void codecStartUp(std::uint8_t vc = 0x00) {
        init();
        send(0x16, {0x60, 0x20});
        send(0x14, {0xC2, 0xE1});
        send(0x14, {vc});
        send(0x16, {0xA1});
        send(0x16, {0xA3});
    }

private:
    PortWrite write_;
    PortRead read_;
    std::uint32_t leds_ = kBothLedsOff;
};

}  // namespace vuzo::testing
