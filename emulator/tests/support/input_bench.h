// The board's inputs on their own: the real I/O ports (on the fake interrupt
// controller and clocks), the keypad, the push buttons and the inputs that
// work them, with emulated time stepped by hand.
#pragma once

#include <gtest/gtest.h>

#include "board/inputs.h"
#include "board/keypad.h"
#include "board/push_buttons.h"
#include "chip/gpio.h"
#include "support/fake_chip.h"

namespace vuzo::testing {

struct InputBench {
    DeviceBench bench;
    Gpio gpio{bench.context};
    Keypad keypad{gpio};
    PushButtons buttons{gpio};
    Inputs inputs{bench.scheduler, keypad, buttons};

    void advanceTo(Picos t) { bench.scheduler.advanceTo(t); }
    void writeReg(std::uint32_t offset, std::uint32_t value) { EXPECT_TRUE(gpio.write(offset, value, 4)); }
    std::uint32_t readReg(std::uint32_t offset) {
        std::uint32_t value = 0;
        EXPECT_TRUE(gpio.read(offset, 4, value));
        return value;
    }
};

}  // namespace vuzo::testing
