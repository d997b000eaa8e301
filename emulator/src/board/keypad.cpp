/*
 * Keeps one bit per held key and answers byte reads from those bits. setKey changes them and
 * drives PG1 when the first key goes down or the last comes up. Reads change nothing, so repeating
 * one between key events gives the same byte.
 */
#include "board/keypad.h"

#include <stdexcept>
#include <string>

#include "chip/gpio.h"

namespace vuzo {

namespace {

constexpr unsigned kRows = 4;
constexpr unsigned kKeysPerRow = 4;
constexpr unsigned kFirstRowSelectBit = 1;  // A1 selects row 1, up to A4 for row 4
constexpr std::uint8_t kUndrivenBits = 0xF0;

}  // namespace

Keypad::Keypad(Gpio& gpio) : gpio_(gpio) { gpio_.drive(Gpio::Port::G, kAnyKeyPin, std::nullopt); }

std::uint8_t Keypad::rowsRead(std::uint32_t offset) const {
    std::uint8_t keys = 0x0F;
    for (unsigned row = 0; row < kRows; ++row) {
        if ((offset >> (kFirstRowSelectBit + row)) & 1u) continue;
        for (unsigned key = 0; key < kKeysPerRow; ++key) {
            // Row 1, key 2 is code 6 and data bit 1: with A2 low and no other key down, the byte
            // reads 0xFD.
            const unsigned code = kKeysPerRow * row + key;
            const unsigned dataBit = kKeysPerRow - 1 - key;
            if (keyDown(code)) keys &= static_cast<std::uint8_t>(~(1u << dataBit));
        }
    }
    return kUndrivenBits | keys;
}

bool Keypad::read(std::uint32_t offset, unsigned size, std::uint32_t& value) {
    if (size != 1) return false;
    value = rowsRead(offset);
    return true;
}

bool Keypad::write(std::uint32_t, std::uint32_t, unsigned) { return false; }

bool Keypad::keyDown(unsigned code) const { return code < kKeyCount && ((down_ >> code) & 1u); }

void Keypad::setKey(unsigned code, bool down) {
    if (code >= kKeyCount) throw std::out_of_range("the keypad has no key " + std::to_string(code));
    const bool anyBefore = down_ != 0;
    const std::uint16_t bit = static_cast<std::uint16_t>(1u << code);
    down_ = down ? down_ | bit : down_ & static_cast<std::uint16_t>(~bit);
    const bool anyNow = down_ != 0;
    // A second key going down, or one of two coming up, leaves the line as it is.
    if (anyNow == anyBefore) return;
    gpio_.drive(Gpio::Port::G, kAnyKeyPin, anyNow ? std::optional<bool>(false) : std::nullopt);
}

}  // namespace vuzo
