/*
 * Plays the IIS interface as a row of channel slots, left and right in turn, whose times are
 * computed from an anchor instead of being clocked one by one. Register accesses first call
 * catchUp(), which runs the slots due by now; each slot moves samples between the FIFOs and the
 * sink or source and then renews the DMA request. planSlot() keeps one scheduler event for the
 * next slot that has to run on time, or none. Changes that affect the clock go through hold() and
 * resume(), which carry the begun part of a slot across in MCLK cycles.
 */
#include "chip/iis.h"

#include <string>

#include "core/diagnostics.h"
#include "core/instrument_events.h"

namespace vuzo {

namespace {

// IISCON
constexpr std::uint32_t kIisconWritable = 0x3F;
constexpr std::uint32_t kInterfaceEnable = 1u << 0;
constexpr std::uint32_t kPrescalerEnable = 1u << 1;
constexpr std::uint32_t kRxIdle = 1u << 2;
constexpr std::uint32_t kTxIdle = 1u << 3;
constexpr std::uint32_t kRxDmaRequest = 1u << 4;
constexpr std::uint32_t kTxDmaRequest = 1u << 5;
constexpr std::uint32_t kRxFifoReady = 1u << 6;   // read only: 0 = full
constexpr std::uint32_t kTxFifoReady = 1u << 7;   // read only: 0 = empty
constexpr std::uint32_t kRightChannel = 1u << 8;  // read only: channel index

// IISMOD
constexpr std::uint32_t kIismodBits = 0x1FF;
constexpr std::uint32_t kSlave = 1u << 8;
constexpr std::uint32_t kTransmitMode = 1u << 7;  // bits 7:6: 01 receive, 10 transmit, 11 both
constexpr std::uint32_t kReceiveMode = 1u << 6;
constexpr std::uint32_t kLeftWhileHigh = 1u << 5;
constexpr std::uint32_t kMsbJustified = 1u << 4;
constexpr std::uint32_t kSixteenBits = 1u << 3;
constexpr std::uint32_t kMasterClock384fs = 1u << 2;
constexpr std::uint32_t kBitClockField = 0x3;  // 00 16 fs, 01 32 fs, 10 48 fs, 11 not available

// IISPSR
constexpr std::uint32_t kIispsrBits = 0xFF;

// IISFCON
constexpr std::uint32_t kIisfconWritable = 0xF00;
constexpr std::uint32_t kTxDmaAccess = 1u << 11;
constexpr std::uint32_t kRxDmaAccess = 1u << 10;
constexpr std::uint32_t kTxFifoEnable = 1u << 9;
constexpr std::uint32_t kRxFifoEnable = 1u << 8;

// The prescaler table: codes 0..7 divide by 2(n+1), codes 8..15 by 2(n-8)+1.
constexpr unsigned divisionFactor(unsigned code) { return code < 8 ? 2 * (code + 1) : 2 * (code - 8) + 1; }
static_assert(divisionFactor(0x7) == 16 && divisionFactor(0x8) == 1 && divisionFactor(0xF) == 15);

// A, in the upper four bits, sets the length of a slot; B, in the lower four, is used for
// codecClockHz() alone. An IISPSR of 0x27 gives A = 6 and B = 16.
constexpr unsigned prescalerA(std::uint32_t iispsr) { return divisionFactor((iispsr >> 4) & 0xF); }
constexpr unsigned prescalerB(std::uint32_t iispsr) { return divisionFactor(iispsr & 0xF); }

}  // namespace

// The clock tree and the event keep a way back to this object, so it has to stay at its address
// while they are in use.
Iis::Iis(DeviceContext& context) : context_(context), slotEvent_("IIS slot", [this] { onSlot(); }) {
    slotEvent_.setQuietUntil([this] { return firstSlotThatMayInterrupt(); });
    context_.clocks.addListener(*this);
    reset();
}

// The slots already due are run first; the event is then planned again because quietSlots()
// depends on lazy_.
void Iis::setLazy(bool lazy) {
    catchUp();
    lazy_ = lazy;
    planSlot();
}

// Leaves the interface stopped with empty FIFOs. The clock starts again through resume(), after a
// register write or an MCLK change that makes running() true. The hooks and lazy_ are kept.
void Iis::reset() {
    catchUp();  // the slots before the reset happened
    context_.scheduler.cancel(slotEvent_);
    iiscon_ = 0;
    iismod_ = 0;
    iispsr_ = 0;
    iisfcon_ = 0;
    txFifo_.clear();
    rxFifo_.clear();
    lastRead_ = 0;
    nextSlotLeft_ = true;
    clockRuns_ = false;
    heldCycles_ = 0;
    slotsSinceAnchor_ = 0;
    haveSentLeft_ = false;
    leftArriving_ = false;
    rightArriving_ = false;
    underruns_ = 0;
    overruns_ = 0;
    stuckWarned_ = false;
}

std::string_view Iis::registerName(std::uint32_t offset) const {
    switch (offset) {
        case IISCON: return "IISCON";
        case IISMOD: return "IISMOD";
        case IISPSR: return "IISPSR";
        case IISFCON: return "IISFCON";
        case IISFIF: return "IISFIF";
        default: return {};
    }
}

// Catching up first makes the FIFO counts and the channel index those of the present moment. The
// FIFO takes halfword and word accesses, the other registers words only.
bool Iis::read(std::uint32_t offset, unsigned size, std::uint32_t& value) {
    catchUp();
    if (offset == IISFIF) {
        if (size != 2 && size != 4) return false;
        value = popReceive();
        // A pop or a push can leave a DMA request standing, and units moved by the DMA change how
        // many slots may stay quiet, so the request is renewed before the event is planned.
        updateDmaRequest();
        planSlot();
        return true;
    }
    if (size != 4) return false;
    switch (offset) {
        case IISCON: value = readIiscon(); return true;
        case IISMOD: value = iismod_; return true;
        case IISPSR: value = iispsr_; return true;
        case IISFCON: value = readIisfcon(); return true;
        default: return false;
    }
}

bool Iis::write(std::uint32_t offset, std::uint32_t value, unsigned size) {
    catchUp();
    if (offset == IISFIF) {
        if (size != 2 && size != 4) return false;
        pushTransmit(static_cast<std::uint16_t>(value));
        updateDmaRequest();
        planSlot();
        return true;
    }
    if (size != 4) return false;
    switch (offset) {
        case IISCON: writeIiscon(value); return true;
        case IISMOD: writeIismod(value); return true;
        case IISPSR:
            reconfigure([&] {
                // heldCycles_ is counted against the old slot length, so a new prescaler A starts
                // the slot afresh. A change of prescaler B alone keeps the phase.
                if (prescalerA(value) != prescalerA(iispsr_)) heldCycles_ = 0;
                iispsr_ = value & kIispsrBits;
            });
            return true;
        case IISFCON: writeIisfcon(value); return true;
        default: return false;
    }
}

// The status bits are worked out at each read and not stored in iiscon_. The receive bit also
// reads 0 while the receive FIFO is disabled.
std::uint32_t Iis::readIiscon() const {
    std::uint32_t value = iiscon_;
    if (!txFifo_.empty()) value |= kTxFifoReady;
    if ((iisfcon_ & kRxFifoEnable) && rxFifo_.size() < kFifoDepth) value |= kRxFifoReady;
    // The slot in progress is the one before the next: right until the first slot.
    if (nextSlotLeft_) value |= kRightChannel;
    return value;
}

// The entry counts go into bits 4 and up for transmit and bits 0 and up for receive: 3 and 2
// entries read as 0x32 in the low byte.
std::uint32_t Iis::readIisfcon() const {
    return iisfcon_ | static_cast<std::uint32_t>(txFifo_.size() << 4) | static_cast<std::uint32_t>(rxFifo_.size());
}

void Iis::writeIiscon(std::uint32_t value) {
    reconfigure([&] { iiscon_ = value & kIisconWritable; });
}

// Any write does this, even one with the value already set: the begun slot and a half-sent or
// half-received frame are dropped.
void Iis::writeIismod(std::uint32_t value) {
    reconfigure([&] {
        iismod_ = value & kIismodBits;
        // A new mode starts with a fresh frame.
        nextSlotLeft_ = true;
        heldCycles_ = 0;
        haveSentLeft_ = false;
        leftArriving_ = false;
        rightArriving_ = false;
    });
}

// Turning a FIFO off empties it. The slot clock does not depend on this register, so there is no
// hold and resume, but the DMA conditions do, which is why request and event are renewed.
void Iis::writeIisfcon(std::uint32_t value) {
    value &= kIisfconWritable;
    if ((iisfcon_ & kTxFifoEnable) && !(value & kTxFifoEnable)) txFifo_.clear();
    if ((iisfcon_ & kRxFifoEnable) && !(value & kRxFifoEnable)) rxFifo_.clear();
    iisfcon_ = value;
    updateDmaRequest();
    planSlot();
}

void Iis::pushTransmit(std::uint16_t entry) {
    if (!(iisfcon_ & kTxFifoEnable)) {
        context_.diag.warning("IISFIF written with the transmit FIFO disabled (IISFCON " + hex32(readIisfcon()) +
                              "): " + hex32(entry) + " lost");
        return;
    }
    if (txFifo_.size() >= kFifoDepth) {
        context_.diag.warning("IISFIF written with the transmit FIFO full: " + hex32(entry) + " lost");
        return;
    }
    txFifo_.push_back(entry);
}

// An empty FIFO does not fail the access. lastRead_ is 0 after a reset until the first entry has
// been popped.
std::uint16_t Iis::popReceive() {
    if (rxFifo_.empty()) {
        context_.diag.warning("IISFIF read with the receive FIFO empty: the last entry again");
        return lastRead_;
    }
    lastRead_ = rxFifo_.front();
    rxFifo_.pop_front();
    return lastRead_;
}

// The order matters: hold() measures the elapsed part of the slot with the old settings, and
// resume() sets a new anchor with the changed ones. The callers have caught up beforehand, so the
// slots that ended before the change ran under the old settings. Line settings are checked just
// when the clock goes from stopped to running.
template <typename Change>
void Iis::reconfigure(Change change) {
    const bool wasRunning = clockRuns_;
    hold();
    change();
    resume();
    if (!wasRunning && clockRuns_) checkLineSettings();
    warnIfStuck();
    updateDmaRequest();
    planSlot();
}

// Runs while mclkHz() still gives the old rate, which hold() needs to turn the elapsed time into
// cycles. With 300 of 768 cycles done, the remaining 468 then pass at the new rate after
// clockChanged().
void Iis::clockWillChange() {
    catchUp();
    ranBeforeClockChange_ = clockRuns_;
    hold();
}

void Iis::clockChanged() {
    resume();
    if (!ranBeforeClockChange_ && clockRuns_) checkLineSettings();
    warnIfStuck();
    updateDmaRequest();
    planSlot();
}

// The gate and MCLK count as well as the enable bit, so closing the IIS clock gate stops the slots
// just as clearing the bit does.
bool Iis::enabled() const {
    return (iiscon_ & kInterfaceEnable) && context_.clocks.enabled(ClockGate::Iis) && context_.clocks.mclkHz() != 0;
}

bool Iis::running() const { return enabled() && (iiscon_ & kPrescalerEnable) && !(iismod_ & kSlave); }

bool Iis::transmitting() const { return (iismod_ & kTransmitMode) && !(iiscon_ & kTxIdle); }

bool Iis::receiving() const { return (iismod_ & kReceiveMode) && !(iiscon_ & kRxIdle); }

// A slot is half a frame. With prescaler A = 6 and a 256 fs master clock it takes 6 * 256 / 2 =
// 768 MCLK cycles.
std::uint64_t Iis::slotCycles() const {
    const std::uint64_t fs = (iismod_ & kMasterClock384fs) ? 384 : 256;
    return prescalerA(iispsr_) * fs / 2;
}

// Expects catchUp() to have run, so that what remains is less than a slot. Example: slots of 768
// cycles, 100 held before, 1600 passed since the anchor: 1700 elapsed, two slots done make 1536,
// and 164 are held.
void Iis::hold() {
    if (!clockRuns_) return;
    context_.scheduler.cancel(slotEvent_);
    const std::uint64_t elapsed = heldCycles_ + cyclesIn(context_.scheduler.now() - anchor_, context_.clocks.mclkHz());
    const std::uint64_t done = slotsSinceAnchor_ * slotCycles();
    // The comparison keeps the unsigned difference from wrapping when elapsed comes out below the
    // slots done.
    heldCycles_ = elapsed > done ? elapsed - done : 0;
    clockRuns_ = false;
}

void Iis::resume() {
    if (clockRuns_ || !running()) return;
    // Also keeps the subtraction in timeOfSlot() from going below zero for the first slot.
    if (heldCycles_ > slotCycles()) heldCycles_ = 0;  // the slot shrank under a held clock
    anchor_ = context_.scheduler.now();
    slotsSinceAnchor_ = 0;
    clockRuns_ = true;
}

// Slot k is counted from 1 at the anchor: with 164 cycles held and slots of 768, slot 1 comes 604
// cycles after it. Working from the anchor each time keeps rounding errors from adding up over the
// slots.
Picos Iis::timeOfSlot(std::uint64_t k) const {
    return anchor_ + cyclesToPicos(k * slotCycles() - heldCycles_, context_.clocks.mclkHz());
}

// Runs the slots due up to and including now, oldest first. catchingUp_ stops a re-entry when a
// sink, source or DMA listener called from a slot accesses the registers; planSlot() and sync()
// respect it too. slotTime_ gives the probe the time the slot was due, which may lie well before
// now.
void Iis::catchUp() {
    if (!clockRuns_ || catchingUp_) return;
    catchingUp_ = true;
    const Picos now = context_.scheduler.now();
    for (Picos t = nextSlotTime(); t <= now; t = nextSlotTime()) {
        slotTime_ = t;
        runSlot();
    }
    catchingUp_ = false;
}

void Iis::runSlot() {
    // Count and channel are advanced before the samples move, so a callback that looks at the
    // interface already sees the following slot as the next.
    ++slotsSinceAnchor_;
    const bool left = nextSlotLeft_;
    nextSlotLeft_ = !left;
    transmitSlot(left);
    receiveSlot(left);
    // Comes after both directions, so that a DMA unit can at once fill the place the transmit slot
    // has freed or fetch the entry just received.
    updateDmaRequest();
}

bool Iis::transmitDma() const {
    return (iiscon_ & kTxDmaRequest) && (iisfcon_ & kTxDmaAccess) && (iisfcon_ & kTxFifoEnable) && transmitting();
}

bool Iis::receiveDma() const {
    return (iiscon_ & kRxDmaRequest) && (iisfcon_ & kRxDmaAccess) && (iisfcon_ & kRxFifoEnable) && receiving();
}

// Tells how many coming slots may pass without an event of their own, to be run later by
// catchUp(). Zero asks for an event at the very next slot, kUnbounded for none at all. A connected
// sink or source in use has to agree through sinkQuiet_ first.
std::uint64_t Iis::quietSlots() const {
    if (!lazy_) return 0;
    const bool sending = transmitting(), taking = receiving();
    if ((sink_ && sending) || (source_ && taking)) {
        if (!sinkQuiet_ || !sinkQuiet_(sending, taking)) return 0;
    }
    if (!dmaListener_) return kUnbounded;
    // Units taken from the receive FIFO go somewhere else than the channel.
    if (receiveDma()) return 0;
    // With the FIFO kept full, each slot makes room for one unit.
    if (transmitDma()) return dmaQuietUnits_ ? dmaQuietUnits_() : 0;
    return kUnbounded;
}

// Unlike quietSlots() it ignores lazy_ and the sink, since these have no part in interrupts. Where
// the number of quiet units is not known, it names the next slot as the earliest possible.
Picos Iis::firstSlotThatMayInterrupt() const {
    // The interface has no interrupt of its own: only the DMA units its
    // slots ask for can raise one, and the channel counts them from the
    // same point as slotsSinceAnchor_, caught up or not.
    if (!clockRuns_ || !dmaListener_) return kNever;
    if (receiveDma()) return timeOfSlot(slotsSinceAnchor_ + 1);
    if (!transmitDma()) return kNever;
    if (!dmaQuietUnits_) return timeOfSlot(slotsSinceAnchor_ + 1);
    const std::uint64_t quiet = dmaQuietUnits_();
    if (quiet == kUnbounded) return kNever;
    // Each slot makes room for one unit at most.
    return timeOfSlot(slotsSinceAnchor_ + 1 + quiet);
}

// Plans the event for the slot that ends the quiet stretch. It has to be called after whatever
// changes the clock, the FIFOs or the DMA conditions, or the event would stand for an outdated
// slot.
void Iis::planSlot() {
    if (catchingUp_) return;  // the slot being caught up plans when it is done
    if (!clockRuns_) {
        context_.scheduler.cancel(slotEvent_);
        return;
    }
    const std::uint64_t quiet = quietSlots();
    if (quiet == kUnbounded) {
        context_.scheduler.cancel(slotEvent_);
        return;
    }
    const Picos when = timeOfSlot(slotsSinceAnchor_ + 1 + quiet);
    // Planned already: keep its place among events at the same time.
    if (slotEvent_.scheduled() && slotEvent_.when() == when) return;
    context_.scheduler.schedule(slotEvent_, when);
}

void Iis::onSlot() {
    // Counts firings, not slots: one event can run a whole stretch of quiet slots through
    // catchUp().
    ++slotEvents_;
    catchUp();
    planSlot();
}

void Iis::sync() {
    if (catchingUp_) return;
    catchUp();
    planSlot();
}

Picos Iis::nextDmaRequestTime() const {
    if (!clockRuns_ || !enabled() || !(transmitDma() || receiveDma())) return kNever;
    return nextSlotTime();
}

Picos Iis::stableUntil(std::uint32_t offset, unsigned size) const {
    if (offset == IISFIF || size != 4) return 0;  // a pop, or an access that is reported
    // The answer starts from the state a read would see; catching up shows nothing.
    const_cast<Iis*>(this)->catchUp();
    switch (offset) {
        case IISMOD:
        case IISPSR: return kNever;
        // The channel index turns over at every slot.
        case IISCON: return clockRuns_ ? nextSlotTime() : kNever;
        case IISFCON: {
            if (!clockRuns_) return kNever;
            // The next slot takes an entry out (the DMA may put one back at once: then later).
            if (transmitting() && (iisfcon_ & kTxFifoEnable) && !txFifo_.empty()) return nextSlotTime();
            // With reception off or the FIFO off or full, no slot can raise the count, so it holds
            // until a register access changes something.
            if (!receiving() || !(iisfcon_ & kRxFifoEnable) || rxFifo_.size() >= kFifoDepth) return kNever;
            // A channel reaches the FIFO at the end of its slot; a frame starts with a left slot.
            const std::uint64_t next = slotsSinceAnchor_ + 1;
            // Example with slot 5 next: if it is a right slot and no left sample is arriving, slot
            // 6 starts a frame and slot 7 delivers its left sample, next + 2. If slot 5 is a left
            // slot, it delivers a right sample that is arriving; otherwise slot 6 delivers the
            // first one.
            if (nextSlotLeft_) return timeOfSlot(rightArriving_ ? next : next + 1);
            return timeOfSlot(leftArriving_ ? next : next + 2);
        }
        default: return 0;
    }
}

// Takes one entry per slot. With the FIFO empty or disabled the slot still goes out, as a 0
// sample, and counts as an underrun.
void Iis::transmitSlot(bool left) {
    if (!transmitting()) {
        haveSentLeft_ = false;
        return;
    }
    std::int16_t sample = 0;
    if ((iisfcon_ & kTxFifoEnable) && !txFifo_.empty()) {
        sample = static_cast<std::int16_t>(txFifo_.front());
        txFifo_.pop_front();
    } else {
        ++underruns_;
    }
    if (context_.probe) {
        const LineSettings line = lineSettings();
        // Half the bit clocks of a frame belong to each channel: at 32 fs a slot has 16.
        context_.probe->iisSlot({left, sample, line.bitsPerChannel, line.bitClockFs / 2, line.msbJustified,
                                 line.leftWhileHigh, slotTime_,
                                 cyclesToPicos(slotCycles(), context_.clocks.mclkHz())});
    }
    // The sink gets whole frames: a left sample waits for the right one after it, and a right
    // sample without its left, as when transmission is enabled in mid-frame, is not passed on.
    if (left) {
        sentLeft_ = sample;
        haveSentLeft_ = true;
    } else if (haveSentLeft_) {
        haveSentLeft_ = false;
        if (sink_) sink_(sentLeft_, sample);
    }
}

// Each sample is delivered one slot after its own. A left slot fetches the frame, the right slot
// after it delivers the left sample, and the next left slot delivers the right one.
void Iis::receiveSlot(bool left) {
    if (!receiving()) {
        leftArriving_ = rightArriving_ = false;
        return;
    }
    // Each channel reaches the FIFO when its slot is over.
    if (left) {
        // Has to come before the fetch below, which overwrites receiving_.
        if (rightArriving_) deliverReceived(receiving_.right);
        receiving_ = source_ ? source_() : StereoFrame{};
        leftArriving_ = true;
        rightArriving_ = false;
    } else if (leftArriving_) {
        deliverReceived(receiving_.left);
        leftArriving_ = false;
        rightArriving_ = true;
    }
}

// A full or disabled FIFO loses the new sample and keeps what it holds; the loss is counted in
// overruns_.
void Iis::deliverReceived(std::int16_t sample) {
    if ((iisfcon_ & kRxFifoEnable) && rxFifo_.size() < kFifoDepth) {
        rxFifo_.push_back(static_cast<std::uint16_t>(sample));
    } else {
        ++overruns_;
    }
}

// Reports settings that do not fit together but does not keep the clock from running. Nothing is
// checked while neither direction is selected.
void Iis::checkLineSettings() {
    if (!(iismod_ & (kTransmitMode | kReceiveMode))) return;
    const unsigned bits = (iismod_ & kSixteenBits) ? 16 : 8;
    if (bits == 8) {
        context_.diag.fault("IIS started with 8-bit channels (IISMOD " + hex32(iismod_) + "): not modelled");
        return;
    }
    const unsigned bitClockCode = iismod_ & kBitClockField;
    if (bitClockCode == 3) {
        context_.diag.warning("IIS started with the serial bit clock field at 11, which the chip does not define");
        return;
    }
    const unsigned bitClockFs = 16 * (bitClockCode + 1);
    const unsigned fs = (iismod_ & kMasterClock384fs) ? 384 : 256;
    // Two 16-bit channels need 32 bit clocks a frame, so the 16 fs setting draws the warning.
    if (bitClockFs < 2 * bits)
        context_.diag.warning("IIS serial bit clock of " + std::to_string(bitClockFs) + " fs is too slow for two " +
                              std::to_string(bits) + "-bit channels");
    // 48 fs divides a 384 fs master clock by 8, but leaves a remainder of 16 with 256 fs.
    if (fs % bitClockFs != 0)
        context_.diag.warning("IIS serial bit clock of " + std::to_string(bitClockFs) + " fs does not divide the " +
                              std::to_string(fs) + " fs master clock");
}

// Warns once while the interface is enabled yet cannot run; disabling it or getting it to run
// re-arms the warning. Slave mode is named first if the prescaler is off as well.
void Iis::warnIfStuck() {
    if (!enabled() || running()) {
        stuckWarned_ = false;
        return;
    }
    if (stuckWarned_) return;
    stuckWarned_ = true;
    if (iismod_ & kSlave) {
        context_.diag.warning("IIS enabled in slave mode: nothing on this board drives IISCLK and IISLRCK, "
                              "the interface does not move");
    } else {
        context_.diag.warning("IIS enabled with its prescaler off (IISCON " + hex32(iiscon_) +
                              "): the interface has no clock");
    }
}

bool Iis::dmaRequest() const {
    if (!enabled()) return false;
    return (transmitDma() && txFifo_.size() < kFifoDepth) || (receiveDma() && !rxFifo_.empty());
}

// The listener is called each time the request is found standing, not just when it rises. If it
// writes IISFIF from inside the call, write() leads back here, and the nesting ends once the
// transmit FIFO is full.
void Iis::updateDmaRequest() {
    if (dmaListener_ && dmaRequest()) dmaListener_();
}

// With MCLK at 66 MHz, prescaler A = 6 and 256 fs this is 66,000,000 / 1536 = 42968.75 Hz. It is 0
// while no slots run.
double Iis::frameRateHz() const {
    if (!running()) return 0;
    const double fs = (iismod_ & kMasterClock384fs) ? 384 : 256;
    return context_.clocks.mclkHz() / (prescalerA(iispsr_) * fs);
}

// Does not ask for the interface enable bit or master mode: the gate and the prescaler are enough,
// so the codec can have its clock before the first slot. At 66 MHz with prescaler B = 6 it is 11
// MHz.
double Iis::codecClockHz() const {
    const bool clocked = context_.clocks.enabled(ClockGate::Iis) && context_.clocks.mclkHz() != 0;
    if (!clocked || !(iiscon_ & kPrescalerEnable)) return 0;
    return static_cast<double>(context_.clocks.mclkHz()) / prescalerB(iispsr_);
}

// The undefined bit clock code 11 is given as 0 fs, so users of bitClockFs have to expect a zero.
Iis::LineSettings Iis::lineSettings() const {
    const unsigned bitClockCode = iismod_ & kBitClockField;
    return LineSettings{(iismod_ & kMsbJustified) != 0, (iismod_ & kLeftWhileHigh) != 0,
                        (iismod_ & kSixteenBits) ? 16u : 8u, (iismod_ & kMasterClock384fs) ? 384u : 256u,
                        bitClockCode == 3 ? 0u : 16 * (bitClockCode + 1)};
}

}  // namespace vuzo
