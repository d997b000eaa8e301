// A memory-mapped device as the bus sees it: reads and writes at offsets from
// the base of its window, in accesses of 1, 2 or 4 bytes. A device answers
// false for an offset where it has no register (or not in that size); the bus
// then reports the access with its full address and the PC.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/time.h"

namespace vuzo {

class MmioDevice {
public:
    virtual ~MmioDevice() = default;

    virtual std::string_view name() const = 0;
    virtual bool read(std::uint32_t offset, unsigned size, std::uint32_t& value) = 0;
    virtual bool write(std::uint32_t offset, std::uint32_t value, unsigned size) = 0;
    // Back to the state the chip's manual gives after a reset.
    virtual void reset() = 0;
    // The register's name at `offset`, for traces and reports; empty if none.
    virtual std::string_view registerName(std::uint32_t /*offset*/) const { return {}; }

    // The earliest board time at which a read of `size` bytes at `offset`
    // could give another value than a read now, provided nothing writes to the
    // device meanwhile and none of the scheduler's pending events has run
    // (changes made by those events need not be counted). kNever: only a
    // write or an event can change it. A read with a side effect (a FIFO pop,
    // a flag cleared on read) answers now or earlier. The busy-wait detector
    // asks this before it lets time jump over a loop that polls the register;
    // the default, 0, is the safe answer for a device that cannot tell.
    virtual Picos stableUntil(std::uint32_t /*offset*/, unsigned /*size*/) const { return 0; }
};

}  // namespace vuzo
