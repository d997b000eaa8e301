// The S3C44B0X's six PWM timers, after the Samsung S3C44B0X RISC
// microprocessor user's manual (chapter "PWM timer"): TCFG0 (three 8-bit
// prescalers, dead-zone length), TCFG1 (a divider per timer, DMA selection),
// TCON (start, manual update, inverter, auto-reload, dead zone), the count and
// compare buffers and the read-only count observation registers.
//
// Each timer's input clock is MCLK / (prescaler + 1) / divider. The down
// counter is never ticked: it is worked out from the MCLK cycles elapsed since
// its last anchor (count at the anchor minus the whole input periods since),
// and the only event is the moment it reaches zero, which raises the timer's
// interrupt (an edge request).
//
// Not modelled: the TOUT outputs with their compare match, inverter and dead
// zone (TCMPBn, the inverter and dead-zone bits and the dead-zone length only
// read back); the DMA request mode (TCFG1 bits 27..24 read back, interrupts
// stay interrupts); the external clock inputs of timers 4 and 5 (TCFG1 01xx):
// a started timer that selects one is a fault and does not count. Bit 3 of a
// divider field is ignored (the manual defines 0000..0011 and 01xx only).
//
// Readings chosen where the manual leaves room:
// - A manual update (on each TCON write with the bit set) loads TCNTBn into
//   the counter at that moment; counting follows the start bit alone.
// - The input clock's phase starts when the timer starts or is loaded: the
//   first step comes one full input period after the start bit is set, so a
//   count of N started at t reaches 0 at exactly t + N periods. Changing a
//   timer's prescaler or divider starts its current period afresh.
// - Reaching 0 raises the interrupt. With auto-reload the counter reads 0 for
//   one input period and TCNTBn is loaded on the following step: the counter
//   shows N, N-1, ..., 1, 0, N, ..., so the interrupt period is N+1 input
//   periods (the first interrupt N periods after the start).
// - Without auto-reload the counter stops at 0; TCON's start bit stays as
//   written. A timer started with its counter at 0 and no auto-reload stays at
//   0 and raises no interrupt; with auto-reload it loads TCNTBn on its first
//   step without an interrupt for that initial 0.
// - Clearing the start bit holds the count; setting it again continues from
//   the held count.
// - With CLKCON's PWM timer bit off the timers hold their count and the part
//   of the input period already elapsed, and go on from there when it is back
//   on. An MCLK change keeps the elapsed part in MCLK cycles.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "bus/mmio_device.h"
#include "chip/clocks.h"
#include "chip/device_context.h"
#include "core/saved_state.h"
#include "core/scheduler.h"
#include "core/time.h"

namespace vuzo {

// Saved with the board (see core/saved_state.h), with the zero events.
struct PwmTimersState {
    static constexpr unsigned kVersion = 1;
    static constexpr unsigned kTimerCount = 6;
    struct Timer {
        std::uint16_t countBuffer = 0;    // TCNTBn
        std::uint16_t compareBuffer = 0;  // TCMPBn (read-back only)
        std::uint16_t count = 0;          // the down counter as of tickBase
        // MCLK cycle (counted from epoch_) at which the current input period
        // began; steps fall on tickBase + k * period, k >= 1.
        std::int64_t tickBase = 0;
        // MCLK cycles of the current input period already elapsed, kept
        // while the timer does not count.
        std::uint64_t phase = 0;
        bool operator==(const Timer&) const = default;
    };
    std::uint32_t tcfg0_ = 0;
    std::uint32_t tcfg1_ = 0;
    std::uint32_t tcon_ = 0;
    std::array<Timer, kTimerCount> timers_{};
    Picos epoch_ = 0;  // origin of the MCLK cycle count; moves when MCLK changes
    bool anyCounting_ = false;  // some timer was anchored to epoch_ at the last freeze()
    bool operator==(const PwmTimersState&) const = default;
};

class PwmTimers : public MmioDevice, public ClockListener, public Saves<PwmTimersState> {
public:
    static constexpr std::uint32_t kBase = 0x01D50000;
    static constexpr std::uint32_t kRegisterSpan = 0x50;  // TCFG0 .. TCNTO5
    static constexpr unsigned kTimerCount = PwmTimersState::kTimerCount;

    explicit PwmTimers(DeviceContext& context);

    std::string_view name() const override { return "PWM timers"; }
    bool read(std::uint32_t offset, unsigned size, std::uint32_t& value) override;
    bool write(std::uint32_t offset, std::uint32_t value, unsigned size) override;
    void reset() override;
    std::string_view registerName(std::uint32_t offset) const override;

    Picos stableUntil(std::uint32_t offset, unsigned size) const override;

    void clockWillChange() override;
    void clockChanged() override;

    std::array<Event*, kTimerCount> savedEvents();

private:
    bool started(unsigned n) const;
    bool autoReload(unsigned n) const;
    bool usesExternalClock(unsigned n) const;
    bool counting(unsigned n) const;
    std::uint64_t periodCycles(unsigned n) const;
    std::int64_t cyclesNow() const;
    std::uint16_t countAfter(unsigned n, std::uint64_t steps) const;
    std::uint16_t currentCount(unsigned n) const;

    // Around every change of what a timer counts or how fast: freeze() brings
    // the counting timers' counts up to date and keeps their phase, thaw()
    // re-anchors them under the new settings and re-plans the zero events.
    void freeze();
    void thaw();
    void catchUp(unsigned n);
    void planZero(unsigned n);
    void onReachesZero(unsigned n);

    void writeTcon(std::uint32_t value);
    void writeTcfg0(std::uint32_t value);
    void writeTcfg1(std::uint32_t value);
    void checkExternalClocks(const std::array<bool, kTimerCount>& before);
    std::array<bool, kTimerCount> externalClockUse() const;

    DeviceContext& context_;
    std::array<std::unique_ptr<Event>, kTimerCount> reachesZero_;
};

}  // namespace vuzo
