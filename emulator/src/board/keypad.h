// The board's 4 x 4 keypad: a matrix read as a byte-wide device in bank 3
// (nGCS3), with an any-key line on PG1 (EINT1).
//
// A read drives the rows whose select line is low: address bit A1 selects
// row 1, A2 row 2, A3 row 3, A4 row 4 (the other address bits are not
// decoded, so the matrix repeats through its page). Each selected row pulls
// down the data bits of its keys that are down, and the byte read is the AND
// of the selected rows: bit b (3..0) of row r is the key with scan code
// 4 (r - 1) + (3 - b). Nothing drives bits 7..4, nor the low bits when no row
// is selected; they read 1 here, as through the data bus's pull-ups.
//
// PG1 is pulled low while any key is down and released otherwise (the port's
// pull-up, or the model's floating-high pin, then gives 1). Several keys may
// be down at once; the matrix has no diodes to model and ghosting is not
// modelled. Only 8-bit reads are decoded; the device has nothing to write.
// The keys are the user's: a reset of the chip leaves them as they are.
#pragma once

#include <cstdint>
#include <string_view>

#include "bus/mmio_device.h"
#include "core/saved_state.h"

namespace vuzo {

class Gpio;

// Saved with the board (see core/saved_state.h).
struct KeypadState {
    static constexpr unsigned kVersion = 1;
    std::uint16_t down_ = 0;
    bool operator==(const KeypadState&) const = default;
};

class Keypad : public MmioDevice, public Saves<KeypadState> {
public:
    static constexpr std::uint32_t kAddress = 0x06000000;
    static constexpr unsigned kKeyCount = 16;
    static constexpr unsigned kAnyKeyPin = 1;  // PG1

    explicit Keypad(Gpio& gpio);

    std::string_view name() const override { return "keypad matrix"; }
    bool read(std::uint32_t offset, unsigned size, std::uint32_t& value) override;
    bool write(std::uint32_t offset, std::uint32_t value, unsigned size) override;
    void reset() override {}
    std::string_view registerName(std::uint32_t) const override { return "KEYPAD"; }
    // Keys go up and down only in the board's input events.
    Picos stableUntil(std::uint32_t, unsigned size) const override { return size == 1 ? kNever : 0; }

    // `code` is the key's scan code, 0x0..0xF.
    void setKey(unsigned code, bool down);
    bool keyDown(unsigned code) const;
    // One bit per scan code, 1 = down.
    std::uint16_t keysDown() const { return down_; }

private:
    // The byte the selected rows put on the data bus.
    std::uint8_t rowsRead(std::uint32_t offset) const;

    Gpio& gpio_;
};

}  // namespace vuzo
