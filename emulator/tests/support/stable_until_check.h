// Checks a device's stableUntil answer by stepping time: the value read now
// is read again just before the answer and must not have changed, and at the
// answer it must have (an answer of kNever: the value holds over a long
// stretch). Reads go through the device as the CPU's would.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "bus/mmio_device.h"
#include "support/fake_chip.h"

namespace vuzo::testing {

inline void checkStableUntil(DeviceBench& bench, MmioDevice& device, std::uint32_t offset, Picos expected,
                             const std::string& what, Picos neverSpan = milliseconds(50)) {
    SCOPED_TRACE(what);
    const Picos now = bench.scheduler.now();
    const Picos until = device.stableUntil(offset, 4);
    EXPECT_EQ(until, expected) << "the answer";
    const auto value = [&] {
        std::uint32_t v = 0;
        EXPECT_TRUE(device.read(offset, 4, v));
        return v;
    };
    const std::uint32_t before = value();
    if (until == kNever) {
        bench.scheduler.advanceTo(now + neverSpan);
        EXPECT_EQ(value(), before) << "changed although it was to stay";
        return;
    }
    ASSERT_GT(until, now) << "a time in the past";
    bench.scheduler.advanceTo(until - 1);
    EXPECT_EQ(value(), before) << "changed before the answer";
    bench.scheduler.advanceTo(until);
    EXPECT_NE(value(), before) << "still the same at the answer";
}

}  // namespace vuzo::testing
