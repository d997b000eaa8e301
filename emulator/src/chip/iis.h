// The S3C44B0X's IIS bus interface, after the Samsung S3C44B0X RISC
// microprocessor user's manual (chapter "IIS-bus interface"): IISCON, IISMOD,
// IISPSR, IISFCON and the FIFO entry IISFIF, with a transmit and a receive
// FIFO of 8 half-words each.
//
// Clocks. Prescaler A (IISPSR bits 7:4) divides MCLK into the interface's
// master clock, prescaler B (bits 3:0) into CODECLK, both by the manual's
// table: codes 0..7 divide by 2, 4, .., 16 and codes 8..15 by 1, 3, .., 15.
// A frame (one IISLRCK period) is 256 or 384 master clocks (IISMOD bit 2), so
// IISPSR 0x77 with 256 fs at 64 MHz gives 4096 MCLK cycles a frame, 15,625
// frames a second, and CODECLK = 4 MHz. The interface runs while IISCON's
// enable and prescaler bits are set, in master mode, with CLKCON's IIS bit on.
//
// Time is counted in channel slots, half a frame each, left first. At the
// start of each slot the transmitter loads the next transmit FIFO entry into
// its shifter and the receiver puts the channel it has just received into the
// receive FIFO. A frame goes to the sink when its right channel has been
// loaded; slotTime() tells the sink and the source the slot's own time. The
// first slot starts half a frame after the interface starts. Stopping the interface (enable bit, clock
// gate, prescaler) holds the slot clock where it is and the next start goes on
// from there, left or right; writing IISMOD starts the next frame afresh
// (left, no phase carried over). An MCLK change keeps the elapsed part of the
// slot in MCLK cycles.
//
// Slots are worked out from the MCLK cycles elapsed since the clock's anchor.
// Eager (the default), each slot is an event of its own. Lazy (setLazy), the
// slots nobody can see pass unprocessed and are caught up, in order and each
// at its own time, whenever they could be seen: before a register access or a
// clock change, when the board's devices on the other end ask (sync()), and
// at one event planned for the first slot that does something visible. What
// a slot may do that only a caught-up reader sees: move FIFO entries, hand a
// frame to the sink or take one from the source, ask for DMA units that
// leave no trace but in the channel's registers. The sink and the DMA each
// say how many slots may pass that way (setSinkQuiet, setDmaQuietUnits); any
// doubt means the next slot. stableUntil counts the slots to come either way,
// events or not.
//
// DMA: the interface asserts its request (dmaRequest()) while it is enabled
// and clocked (IISCON bit 0, CLKCON) and either the transmit side, in DMA
// access with its FIFO enabled and transmit DMA requests on, has room in its
// FIFO, or the receive side, set up the same way, has an entry in its FIFO.
// The listener hears every change that may have raised it.
//
// Readings chosen where the manual leaves room:
// - IISCON bit 7 "transmit FIFO ready" reads 1 while the transmit FIFO holds
//   an entry (0 = empty, as the manual words it); bit 6 "receive FIFO ready"
//   reads 1 while the receive FIFO is enabled and not full (0 = full). A
//   disabled receive FIFO reads as full, which gives the manual's reset value
//   0x100. Bit 8 tells the channel of the slot in progress, right (1) before
//   the first slot.
// - Clearing a FIFO's enable bit empties it. A write to IISFIF finds room only
//   in an enabled, not full transmit FIFO; otherwise the half-word is lost (a
//   warning). IISFIF takes 16- and 32-bit accesses; a word carries the entry
//   in its low half. Reading it with the receive FIFO empty gives the last
//   entry read again (a warning).
// - A transmit slot that finds its FIFO empty or disabled sends 0 (an
//   underrun, counted, no warning); a receive slot that finds its FIFO full or
//   disabled drops the channel (an overrun, counted).
// - The channel idle commands (IISCON bits 3, 2) pause that direction: its
//   slots pass without loading or delivering, and it asks for no DMA.
//
// Not modelled: slave mode (nothing on the board drives IISCLK and IISLRCK:
// the interface does not move, with a warning) and 8-bit channels (a fault
// when the interface starts with them). The MSB-justified format and the
// channel polarity (IISMOD bits 4, 5) only matter to the codec, which reads
// them through lineSettings(). A bit clock too slow for the channel width, or
// one that does not divide the frame, draws a warning.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string_view>

#include "bus/mmio_device.h"
#include "chip/clocks.h"
#include "chip/device_context.h"
#include "core/saved_state.h"
#include "core/scheduler.h"
#include "core/time.h"

namespace vuzo {

struct StereoFrame {
    std::int16_t left = 0;
    std::int16_t right = 0;
    bool operator==(const StereoFrame&) const = default;
};

// Saved with the board (see core/saved_state.h), with the slot event. The
// board brings the interface up to date before it saves it, so a state
// holds no slot that has passed and not yet been accounted.
struct IisState {
    static constexpr unsigned kVersion = 1;
    Picos slotTime_ = 0;

    std::uint32_t iiscon_ = 0;   // the writable bits 5..0
    std::uint32_t iismod_ = 0;
    std::uint32_t iispsr_ = 0;
    std::uint32_t iisfcon_ = 0;  // the writable bits 11..8
    std::deque<std::uint16_t> txFifo_;
    std::deque<std::uint16_t> rxFifo_;
    std::uint16_t lastRead_ = 0;

    // The slot clock: which channel the next slot carries, whether the clock
    // ran at the last hold()/resume(), and the MCLK cycles of the current slot
    // that had elapsed at anchor_ (while running) or when it was held.
    bool nextSlotLeft_ = true;
    bool clockRuns_ = false;
    bool ranBeforeClockChange_ = false;
    std::uint64_t heldCycles_ = 0;
    Picos anchor_ = 0;
    std::uint64_t slotsSinceAnchor_ = 0;

    std::int16_t sentLeft_ = 0;  // the left channel of the frame being sent
    bool haveSentLeft_ = false;
    StereoFrame receiving_;      // the frame arriving on IISDI
    bool leftArriving_ = false;
    bool rightArriving_ = false;

    std::uint64_t underruns_ = 0;
    std::uint64_t overruns_ = 0;
    std::uint64_t slotEvents_ = 0;
    bool stuckWarned_ = false;
    bool operator==(const IisState&) const = default;
};

class Iis : public MmioDevice, public ClockListener, public Saves<IisState> {
public:
    static constexpr std::uint32_t kBase = 0x01D18000;

    static constexpr std::uint32_t IISCON = 0x00;
    static constexpr std::uint32_t IISMOD = 0x04;
    static constexpr std::uint32_t IISPSR = 0x08;
    static constexpr std::uint32_t IISFCON = 0x0C;
    static constexpr std::uint32_t IISFIF = 0x10;

    static constexpr std::size_t kFifoDepth = 8;

    using FrameSink = std::function<void(std::int16_t left, std::int16_t right)>;
    // What arrives on IISDI, one frame at a time, as the left slot begins.
    using FrameSource = std::function<StereoFrame()>;
    // Whether frames may go to the sink and come from the source, sending and
    // receiving as given, without anything seen before the next sync().
    using SinkQuiet = std::function<bool(bool sending, bool receiving)>;
    // How many units the DMA may move at the interface's request, one a slot,
    // before one of them does something seen outside the channel.
    using DmaQuietUnits = std::function<std::uint64_t()>;
    static constexpr std::uint64_t kUnbounded = ~std::uint64_t{0};

    // What the lines carry besides the samples, for the device at the other end.
    struct LineSettings {
        bool msbJustified = false;     // IISMOD bit 4: MSB-justified rather than IIS format
        bool leftWhileHigh = false;    // IISMOD bit 5: the left channel while IISLRCK is high
        unsigned bitsPerChannel = 8;   // IISMOD bit 3
        unsigned masterClockFs = 256;  // IISMOD bit 2
        unsigned bitClockFs = 16;      // IISMOD bits 1:0 (0 for the undefined code)
    };

    explicit Iis(DeviceContext& context);

    std::string_view name() const override { return "IIS"; }
    bool read(std::uint32_t offset, unsigned size, std::uint32_t& value) override;
    bool write(std::uint32_t offset, std::uint32_t value, unsigned size) override;
    void reset() override;
    std::string_view registerName(std::uint32_t offset) const override;

    void clockWillChange() override;
    void clockChanged() override;

    Picos stableUntil(std::uint32_t offset, unsigned size) const override;

    void setFrameSink(FrameSink sink) { sink_ = std::move(sink); }
    void setReceiveSource(FrameSource source) { source_ = std::move(source); }
    // The time of the slot the sink or the source is called for.
    Picos slotTime() const { return slotTime_; }

    void setLazy(bool lazy);
    std::array<Event*, 1> savedEvents() { return {&slotEvent_}; }
    void setSinkQuiet(SinkQuiet quiet) { sinkQuiet_ = std::move(quiet); }
    void setDmaQuietUnits(DmaQuietUnits units) { dmaQuietUnits_ = std::move(units); }
    // The time of the first slot whose DMA units may raise an interrupt
    // (kNever: none before a register write or a clock change).
    Picos firstSlotThatMayInterrupt() const;
    // Brings the slots up to now and plans the next visible one: before and
    // after a change on the other end that may alter what a slot does.
    void sync();
    // The earliest time the interface may ask for DMA again (kNever if it
    // cannot before a register write or a clock change).
    Picos nextDmaRequestTime() const;

    bool dmaRequest() const;
    void setDmaRequestListener(std::function<void()> listener) { dmaListener_ = std::move(listener); }

    // The clocks on the pins, 0 while they do not run.
    double frameRateHz() const;   // IISLRCK
    double codecClockHz() const;  // CODECLK
    LineSettings lineSettings() const;

    // How many times the slot event has run (each slot when eager).
    std::uint64_t slotEvents() const { return slotEvents_; }
    // Slots that found the transmit FIFO empty or the receive FIFO full, up to now.
    std::uint64_t underruns() const {
        const_cast<Iis*>(this)->catchUp();
        return underruns_;
    }
    std::uint64_t overruns() const {
        const_cast<Iis*>(this)->catchUp();
        return overruns_;
    }

private:
    bool enabled() const;   // IISCON bit 0 and the clock gate: the request logic works
    bool running() const;   // ... and the slot clock runs
    bool transmitting() const;
    bool receiving() const;
    std::uint64_t slotCycles() const;
    std::uint32_t readIiscon() const;
    std::uint32_t readIisfcon() const;

    // Around every change of whether the slot clock runs or how fast: hold()
    // keeps the elapsed part of the slot, resume() re-anchors and plans the
    // next slot.
    void hold();
    void resume();
    // Slot `k` since the anchor, counted from 1.
    Picos timeOfSlot(std::uint64_t k) const;
    Picos nextSlotTime() const { return timeOfSlot(slotsSinceAnchor_ + 1); }
    void catchUp();
    void runSlot();
    std::uint64_t quietSlots() const;
    bool transmitDma() const;
    bool receiveDma() const;
    void planSlot();
    void onSlot();
    void transmitSlot(bool left);
    void receiveSlot(bool left);
    void deliverReceived(std::int16_t sample);
    // Every register write and clock change goes through here: the slot
    // clock is held across `change`, then the line and the request follow.
    template <typename Change>
    void reconfigure(Change change);
    void checkLineSettings();
    void warnIfStuck();
    void updateDmaRequest();

    void writeIiscon(std::uint32_t value);
    void writeIismod(std::uint32_t value);
    void writeIisfcon(std::uint32_t value);
    void pushTransmit(std::uint16_t entry);
    std::uint16_t popReceive();

    DeviceContext& context_;
    FrameSink sink_;
    FrameSource source_;
    std::function<void()> dmaListener_;
    SinkQuiet sinkQuiet_;
    DmaQuietUnits dmaQuietUnits_;
    bool lazy_ = false;
    bool catchingUp_ = false;
    Event slotEvent_;
};

}  // namespace vuzo
