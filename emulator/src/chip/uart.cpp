/*
 * Emulates a serial port with a transmit and a receive path, each paced by one scheduled event per
 * character. A byte written to UTXH goes through txFifo_ into the shifter and reaches
 * transmitSink_ when its character time is over; bytes from hostSend() wait in hostQueue_, arrive
 * one by one in rxFifo_ and are popped by reads of URXH. serviceTransmitter() and
 * serviceReceiver() start, pause or resume the paths and can be called at any time, so register
 * writes and clock changes simply call them. Interrupt requests are derived from the FIFO fill in
 * updateIrq(), which has to follow each change of a FIFO or of the control bits it reads.
 */
#include "chip/uart.h"

#include <algorithm>
#include <utility>

#include "core/diagnostics.h"

namespace vuzo {

namespace {

constexpr std::uint32_t ULCON = 0x00;
constexpr std::uint32_t UCON = 0x04;
constexpr std::uint32_t UFCON = 0x08;
constexpr std::uint32_t UMCON = 0x0C;
constexpr std::uint32_t UTRSTAT = 0x10;
constexpr std::uint32_t UERSTAT = 0x14;
constexpr std::uint32_t UFSTAT = 0x18;
constexpr std::uint32_t UMSTAT = 0x1C;
constexpr std::uint32_t UTXH = 0x20;  // little-endian position of the byte
constexpr std::uint32_t URXH = 0x24;
constexpr std::uint32_t UBRDIV = 0x28;

// In offset order, one name per 4-byte register: offset / 4 is the index here and in
// registerNames_, so UBRDIV at 0x28 is entry 10.
constexpr std::array<std::string_view, 11> kRegisterBaseNames{
    "ULCON", "UCON", "UFCON", "UMCON", "UTRSTAT", "UERSTAT", "UFSTAT", "UMSTAT", "UTXH", "URXH", "UBRDIV"};

// ULCON
constexpr std::uint32_t kUlconMask = 0x7F;
constexpr std::uint32_t kWordLength = 0x3;       // 00: 5 bits .. 11: 8 bits
constexpr std::uint32_t kTwoStopBits = 1u << 2;
constexpr std::uint32_t kParityEnabled = 1u << 5;  // parity field 1xx
constexpr std::uint32_t kInfraRed = 1u << 6;

// UCON
constexpr std::uint32_t kUconMask = 0x3FF;
constexpr unsigned kModeDisabled = 0;
constexpr unsigned kModeInterruptOrPolling = 1;  // 10, 11: BDMA requests
constexpr std::uint32_t kSendBreak = 1u << 4;
constexpr std::uint32_t kLoopback = 1u << 5;
constexpr std::uint32_t kRxErrorIrq = 1u << 6;
constexpr std::uint32_t kRxTimeout = 1u << 7;
constexpr std::uint32_t kRxLevelType = 1u << 8;
constexpr std::uint32_t kTxLevelType = 1u << 9;

// UFCON
constexpr std::uint32_t kUfconMask = 0xF1;  // the reset bits clear themselves, bit 3 reserved
constexpr std::uint32_t kFifoEnable = 1u << 0;
constexpr std::uint32_t kRxFifoReset = 1u << 1;
constexpr std::uint32_t kTxFifoReset = 1u << 2;
// A receive request needs at least this many bytes.
constexpr std::array<std::size_t, 4> kRxTriggerLevel{4, 8, 12, 16};  // bits 5..4
// A transmit request needs at most this many bytes left, so level 0 means an empty FIFO.
constexpr std::array<std::size_t, 4> kTxTriggerLevel{0, 4, 8, 12};   // bits 7..6

// UMCON
constexpr std::uint32_t kUmconMask = 0x11;
constexpr std::uint32_t kAutoFlowControl = 1u << 4;

// UTRSTAT
constexpr std::uint32_t kRxDataReady = 1u << 0;
constexpr std::uint32_t kTxBufferEmpty = 1u << 1;
constexpr std::uint32_t kTransmitterEmpty = 1u << 2;

// UERSTAT
constexpr std::uint32_t kOverrun = 1u << 0;

// UFSTAT
constexpr std::uint32_t kTxFifoFull = 1u << 9;
constexpr std::uint32_t kRxFifoFull = 1u << 8;

constexpr std::uint32_t kUbrdivMask = 0xFFFF;
constexpr std::uint64_t kSamplesPerBit = 16;

// Gives "1" for a name ending in a single digit 1 and an empty string for a name without trailing
// digits; the constructor appends the result to the register names.
std::string trailingDigits(const std::string& name) {
    std::size_t start = name.size();
    while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') --start;
    return name.substr(start);
}

}  // namespace

// The event names are built from name_, and members are initialised in declaration order, so name_
// has to be declared before txDone_ and rxArrival_.
Uart::Uart(DeviceContext& context, std::string name, ClockGate gate, IrqSource rxSource, IrqSource txSource)
    : context_(context),
      name_(std::move(name)),
      gate_(gate),
      rxSource_(rxSource),
      txSource_(txSource),
      txDone_(name_ + " byte sent", [this] { finishTransmit(); }),
      rxArrival_(name_ + " byte received", [this] { finishReceive(); }) {
    const std::string suffix = trailingDigits(name_);
    for (std::size_t i = 0; i < kRegisterBaseNames.size(); ++i) {
        registerNames_[i] = std::string(kRegisterBaseNames[i]) + suffix;
    }
    context_.clocks.addListener(*this);
    reset();
}

// Host bytes still in hostQueue_ are kept, including one whose arrival is cancelled here; they are
// delivered once the receiver is enabled again. The final updateIrq() sees both modes disabled and
// so withdraws any level request still asserted.
void Uart::reset() {
    context_.scheduler.cancel(txDone_);
    context_.scheduler.cancel(rxArrival_);
    ulcon_ = 0;
    ucon_ = 0;
    ufcon_ = 0;
    umcon_ = 0;
    uerstat_ = 0;
    ubrdiv_ = 0;
    txFifo_.clear();
    shifterBusy_ = false;
    shifter_ = 0;
    txRemaining_ = 0;
    rxFifo_.clear();
    lastReceived_ = 0;
    errorRequest_ = false;
    updateIrq();
}

std::string_view Uart::registerName(std::uint32_t offset) const {
    if (offset % 4 != 0 || offset > UBRDIV) return {};
    return registerNames_[offset / 4];
}

// Reads can have side effects: URXH takes a byte out of the FIFO and UERSTAT clears itself. The
// size is checked before either happens, so a refused access changes nothing.
bool Uart::read(std::uint32_t offset, unsigned size, std::uint32_t& value) {
    if (offset == URXH) {
        if (size != 1 && size != 4) return false;
        value = readUrxh();
        return true;
    }
    if (size != 4) return false;
    switch (offset) {
        case ULCON: value = ulcon_; return true;
        case UCON: value = ucon_; return true;
        case UFCON: value = ufcon_; return true;
        case UMCON: value = umcon_; return true;
        case UTRSTAT: value = readUtrstat(); return true;
        case UERSTAT:
            value = uerstat_;
            uerstat_ = 0;
            updateIrq();
            return true;
        case UFSTAT: value = readUfstat(); return true;
        case UMSTAT: value = 0; return true;
        case UBRDIV: value = ubrdiv_; return true;
        case UTXH:
            context_.diag.warning(name_ + ": read of write-only " + registerNames_[UTXH / 4]);
            value = 0;
            return true;
        default: return false;
    }
}

Picos Uart::stableUntil(std::uint32_t offset, unsigned size) const {
    // URXH pops, UERSTAT clears, a read of UTXH or of another size is reported.
    if (offset == URXH || offset == UERSTAT || offset == UTXH || size != 4 || offset % 4 != 0 || offset > UBRDIV)
        return 0;
    // The remaining registers change only through writes or a reset, never by the passing of time.
    if (offset != UTRSTAT && offset != UFSTAT) return kNever;
    // The transmitter takes a byte from the FIFO as each character ends, one character time apart.
    Picos tx = kNever, rx = kNever;
    if (txDone_.scheduled()) {
        const std::size_t queued = txFifo_.size();
        if (offset == UFSTAT) {
            if (fifoMode() && queued > 0) tx = txDone_.when();
        } else {
            // UTRSTAT: the buffer empties with the last queued byte, the transmitter when the shifter ends.
            tx = queued == 0 ? txDone_.when() : txDone_.when() + (queued - 1) * characterTime();
        }
    }
    // A byte from the host lands in the FIFO unless it is full (an overrun leaves it as it is).
    if (rxArrival_.scheduled() && rxFifo_.size() < capacity()) {
        // UFSTAT shows each arrival, but only in FIFO mode, as it reads 0 otherwise. In UTRSTAT
        // only the first byte into an empty FIFO changes the ready bit.
        if (offset == UFSTAT ? fifoMode() : rxFifo_.empty()) rx = rxArrival_.when();
    }
    return std::min(tx, rx);
}

// Writes to read-only registers are accepted with a warning and return true; false is kept for
// sizes and offsets that are not handled.
bool Uart::write(std::uint32_t offset, std::uint32_t value, unsigned size) {
    if (offset == UTXH) {
        if (size != 1 && size != 4) return false;
        writeUtxh(static_cast<std::uint8_t>(value));
        return true;
    }
    if (size != 4) return false;
    switch (offset) {
        case ULCON: writeUlcon(value); return true;
        case UCON: writeUcon(value); return true;
        case UFCON: writeUfcon(value); return true;
        case UMCON: writeUmcon(value); return true;
        case UBRDIV: ubrdiv_ = value & kUbrdivMask; return true;
        case UTRSTAT:
        case UERSTAT:
        case UFSTAT:
        case UMSTAT:
        case URXH:
            context_.diag.warning(name_ + ": write of " + hex32(value) + " to read-only " + registerNames_[offset / 4] +
                                  " ignored");
            return true;
        default: return false;
    }
}

// Reports only the change from unselected to selected, so rewriting a register with the same bit
// set stays silent. Callers must therefore pass the old state before they store the new value.
void Uart::notModelled(bool wasSelected, bool isSelected, std::string_view what, bool fault) {
    if (!isSelected || wasSelected) return;
    std::string text = name_ + ": " + std::string(what) + " not modelled";
    if (fault) {
        context_.diag.fault(std::move(text));
    } else {
        context_.diag.warning(std::move(text));
    }
}

void Uart::writeUlcon(std::uint32_t value) {
    value &= kUlconMask;
    notModelled(ulcon_ & kInfraRed, value & kInfraRed, "infra-red mode", true);
    ulcon_ = value;
}

// The checks come first because rxMode() and txMode() still read the old ucon_. After the store, a
// queued byte can start and a disabled path pauses. Enabling the transmitter with nothing queued
// makes its request condition true at once, which updateIrq() turns into an interrupt.
void Uart::writeUcon(std::uint32_t value) {
    value &= kUconMask;
    const auto isDma = [](unsigned mode) { return mode > kModeInterruptOrPolling; };
    notModelled(isDma(rxMode()), isDma(value & 0x3u), "receive BDMA request mode", true);
    notModelled(isDma(txMode()), isDma((value >> 2) & 0x3u), "transmit BDMA request mode", true);
    notModelled(ucon_ & kSendBreak, value & kSendBreak, "send break", true);
    notModelled(ucon_ & kLoopback, value & kLoopback, "loop-back mode", true);
    notModelled(ucon_ & kRxTimeout, value & kRxTimeout, "receive time-out interrupt", false);
    ucon_ = value;
    serviceTransmitter();
    serviceReceiver();
    updateIrq();
}

// The reset bits act on the FIFOs and are masked out of the stored value. Clearing the transmit
// FIFO does not touch the byte already in the shifter, which is still sent.
void Uart::writeUfcon(std::uint32_t value) {
    if (value & kRxFifoReset) rxFifo_.clear();
    if (value & kTxFifoReset) txFifo_.clear();
    ufcon_ = value & kUfconMask;
    updateIrq();
    serviceTransmitter();
}

void Uart::writeUmcon(std::uint32_t value) {
    value &= kUmconMask;
    notModelled(umcon_ & kAutoFlowControl, value & kAutoFlowControl, "auto flow control", true);
    umcon_ = value;
}

// Without the FIFO and with the shifter idle, the byte makes the buffer non-empty and leaves it at
// once: the request condition goes false, then true, and a pulse-type interrupt fires. With the
// shifter busy, the byte waits and a second write is reported as lost.
void Uart::writeUtxh(std::uint8_t byte) {
    if (txFifo_.size() >= capacity()) {
        context_.diag.warning(name_ + ": " + registerNames_[UTXH / 4] +
                              " written with the transmit buffer full: byte " + hex32(byte) + " lost");
        return;
    }
    txFifo_.push_back(byte);
    updateIrq();  // so that the byte passing straight on to the shifter is an edge
    serviceTransmitter();
}

// Reading with nothing received returns the last byte taken, or 0 after a reset.
std::uint8_t Uart::readUrxh() {
    if (!rxFifo_.empty()) {
        lastReceived_ = rxFifo_.front();
        rxFifo_.pop_front();
        updateIrq();
    }
    return lastReceived_;
}

std::uint32_t Uart::readUtrstat() const {
    std::uint32_t value = 0;
    if (!rxFifo_.empty()) value |= kRxDataReady;
    if (txFifo_.empty()) value |= kTxBufferEmpty;
    if (txFifo_.empty() && !shifterBusy_) value |= kTransmitterEmpty;
    return value;
}

std::uint32_t Uart::readUfstat() const {
    if (!fifoMode()) return 0;
    // Counts modulo 16: with 16 bytes only the full bit tells.
    auto value = static_cast<std::uint32_t>((txFifo_.size() % kFifoDepth) << 4 | (rxFifo_.size() % kFifoDepth));
    if (txFifo_.size() >= kFifoDepth) value |= kTxFifoFull;
    if (rxFifo_.size() >= kFifoDepth) value |= kRxFifoFull;
    return value;
}

// The queue has no limit of its own. Bytes sent while the receiver is off wait here and are not
// counted as overruns.
void Uart::hostSend(std::string_view bytes) {
    for (char c : bytes) hostQueue_.push_back(static_cast<std::uint8_t>(c));
    serviceReceiver();
}

// Both calls leave an event that is already scheduled alone while their path keeps running; they
// matter when the clock stops or comes back.
void Uart::clockChanged() {
    serviceTransmitter();
    serviceReceiver();
}

bool Uart::fifoMode() const { return (ufcon_ & kFifoEnable) != 0; }

std::size_t Uart::capacity() const { return fifoMode() ? kFifoDepth : 1; }

unsigned Uart::rxMode() const { return ucon_ & 0x3u; }

unsigned Uart::txMode() const { return (ucon_ >> 2) & 0x3u; }

// A stopped MCLK counts as no clock, so no new character is timed at a rate of 0.
bool Uart::clocked() const { return context_.clocks.enabled(gate_) && context_.clocks.mclkHz() != 0; }

bool Uart::transmitterRuns() const { return txMode() == kModeInterruptOrPolling && clocked(); }

bool Uart::receiverRuns() const { return rxMode() == kModeInterruptOrPolling && clocked(); }

// Start bit, data, optional parity and stop bits, each bit lasting 16 * (UBRDIV + 1) cycles. Eight
// data bits, no parity and one stop bit make 10 bits; with UBRDIV 25 that is 10 * 16 * 26 = 4160
// cycles, or 104 microseconds at 40 MHz.
Picos Uart::characterTime() const {
    const std::uint64_t dataBits = 5 + (ulcon_ & kWordLength);
    const std::uint64_t bits = 1 + dataBits + ((ulcon_ & kParityEnabled) ? 1 : 0) + ((ulcon_ & kTwoStopBits) ? 2 : 1);
    return cyclesToPicos(bits * kSamplesPerBit * (ubrdiv_ + 1), context_.clocks.mclkHz());
}

SerialCharacter Uart::lineFormat(std::uint8_t byte) const {
    // ULCON bits 5:3: 0xx none, 100 odd, 101 even, 110 forced 1, 111 forced 0.
    static constexpr char kParity[4] = {'O', 'E', '1', '0'};
    const char parity = (ulcon_ & kParityEnabled) ? kParity[(ulcon_ >> 3) & 0x3u] : 'N';
    return SerialCharacter{gate_ == ClockGate::Uart1 ? 1u : 0u, byte, 5 + static_cast<unsigned>(ulcon_ & kWordLength), parity,
                           (ulcon_ & kTwoStopBits) ? 2u : 1u, kSamplesPerBit * (ubrdiv_ + 1),
                           context_.clocks.mclkHz(), context_.scheduler.now()};
}

// Word length 0 shifts by 3 and leaves 0x1F, five bits; word length 3 leaves 0xFF.
std::uint8_t Uart::dataMask() const { return static_cast<std::uint8_t>(0xFFu >> (3 - (ulcon_ & kWordLength))); }

void Uart::serviceTransmitter() {
    Scheduler& scheduler = context_.scheduler;
    if (!transmitterRuns()) {
        if (txDone_.scheduled()) {
            // Saves what is left of the character and leaves shifterBusy_ set, so the next call
            // with the transmitter running resumes it. If it is already paused, no event is
            // scheduled and the saved time stays as it is.
            txRemaining_ = txDone_.when() - scheduler.now();
            scheduler.cancel(txDone_);
        }
        return;
    }
    if (shifterBusy_) {
        if (!txDone_.scheduled()) scheduler.scheduleIn(txDone_, txRemaining_);
        return;
    }
    if (txFifo_.empty()) return;
    // The byte is cut to the word length in force when it starts, not when it was written.
    shifter_ = txFifo_.front() & dataMask();
    txFifo_.pop_front();
    shifterBusy_ = true;
    scheduler.scheduleIn(txDone_, characterTime());
    if (context_.probe) context_.probe->serialCharacter(lineFormat(shifter_));
    // Taking the byte may have brought the FIFO down to its trigger level or emptied the buffer.
    updateIrq();
}

// The sink has to get shifter_ before serviceTransmitter() runs, since that may load the next byte
// into it at once.
void Uart::finishTransmit() {
    shifterBusy_ = false;
    if (transmitSink_) transmitSink_(shifter_);
    serviceTransmitter();
    updateIrq();
}

void Uart::serviceReceiver() {
    if (!receiverRuns()) {
        context_.scheduler.cancel(rxArrival_);  // the host sends that character again later
        return;
    }
    if (rxArrival_.scheduled() || hostQueue_.empty()) return;
    // Fixed at the start of the character, so that changing the word length while it is arriving
    // does not alter it.
    rxCharMask_ = dataMask();
    context_.scheduler.scheduleIn(rxArrival_, characterTime());
}

// Relies on a non-empty hostQueue_: serviceReceiver() schedules the event only when a byte is
// waiting, so code that empties the queue must cancel rxArrival_ too. On an overrun the new byte
// is dropped and the ones already in the FIFO stay.
void Uart::finishReceive() {
    const std::uint8_t byte = hostQueue_.front() & rxCharMask_;
    hostQueue_.pop_front();
    if (rxFifo_.size() >= capacity()) {
        uerstat_ |= kOverrun;
        errorRequest_ = true;
        ++lostBytes_;
    } else {
        rxFifo_.push_back(byte);
    }
    updateIrq();
    serviceReceiver();
}

// A level-type request follows the condition; a pulse-type one fires only when the condition turns
// true. Both halves of the line's state are kept in either mode, so switching from level to pulse
// while the condition holds lowers the level without firing a pulse.
void Uart::drive(IrqSource source, bool condition, bool levelType, RequestLine& line) {
    const bool level = levelType && condition;
    if (level != line.asserted) {
        context_.irq.setLevel(source, level);
        line.asserted = level;
    }
    if (!levelType && condition && !line.condition) context_.irq.pulse(source);
    line.condition = condition;
}

// In FIFO mode the trigger fields choose the thresholds: receive field 1 asks for 8 bytes or more,
// transmit field 1 for 4 or fewer. A disabled direction has a false condition, which also arms the
// edge for when it is enabled again.
void Uart::updateIrq() {
    const bool rxRequest = rxMode() == kModeInterruptOrPolling &&
                           (fifoMode() ? rxFifo_.size() >= kRxTriggerLevel[(ufcon_ >> 4) & 0x3u] : !rxFifo_.empty());
    const bool txRequest = txMode() == kModeInterruptOrPolling &&
                           (fifoMode() ? txFifo_.size() <= kTxTriggerLevel[(ufcon_ >> 6) & 0x3u] : txFifo_.empty());
    drive(rxSource_, rxRequest, (ucon_ & kRxLevelType) != 0, rxLine_);
    drive(txSource_, txRequest, (ucon_ & kTxLevelType) != 0, txLine_);
    if (errorRequest_ && (ucon_ & kRxErrorIrq)) context_.irq.pulse(IrqSource::UERR01);
    // Cleared even if the error interrupt is off, so enabling it later does not report an old
    // overrun.
    errorRequest_ = false;
}

}  // namespace vuzo
