// One of the S3C44B0X's two UARTs, after the Samsung S3C44B0X RISC
// microprocessor user's manual (chapter "UART"): line control, control, FIFO
// control, modem control, the three status registers, the transmit and
// receive holding registers and the baud-rate divisor.
//
// The line is modelled at character level: a character takes (1 start + 5..8
// data + parity + 1 or 2 stop) bit times of 16 * (UBRDIV + 1) MCLK cycles.
// The transmitter takes the next byte from its FIFO (or holding register) as
// soon as the shifter is idle, and the byte reaches the transmit sink when its
// last stop bit ends. The host side is an ideal terminal at whatever rate the
// UART is set to: bytes given to hostSend() arrive one per character time.
// The only events are a byte leaving and a byte arriving.
//
// Not modelled (a fault when selected): infra-red mode, loop-back, send
// break, auto flow control, the BDMA request modes (10/11 in UCON's mode
// fields). The receive time-out interrupt is not modelled either (a warning
// when enabled). There are no modem lines: UMSTAT reads 0, nRTS only reads
// back. The host never sends parity, framing or break errors, so overrun is
// the only error UERSTAT can show.
//
// Readings chosen where the manual leaves room:
// - UFSTAT's 4-bit counts hold the count modulo 16: a full FIFO reads count 0
//   with its full bit set. In non-FIFO mode UFSTAT reads 0 (UTRSTAT tells the
//   holding registers' state); UTRSTAT bits 0 and 1 follow the FIFOs in FIFO
//   mode (data in the receive FIFO, transmit FIFO empty).
// - A byte written to UTXH with the transmit buffer full is lost (a warning).
//   Reading URXH with nothing received returns the last byte again.
// - The transmitter works only while UCON's transmit mode is 01 and the
//   UART's CLKCON bit is on; otherwise a character in the shifter holds where
//   it is and finishes the rest of its time when both are back. The receiver
//   works only while its mode is 01 and the clock is on; otherwise host bytes
//   wait on the host side, and a character that was on the line goes back to
//   the host and is sent again in full.
// - A character in flight when MCLK, UBRDIV or ULCON change finishes at its
//   old rate and format; the next one uses the new ones.
// - Resetting the transmit FIFO (UFCON bit 2) leaves the character in the
//   shifter to finish.
// - Interrupt requests in mode 01: receive while the receive FIFO holds at
//   least its trigger level (non-FIFO: while the holding register is full),
//   transmit while the transmit FIFO holds at most its trigger level (non-FIFO:
//   while the holding register is empty). Pulse type (UCON bits 8, 9 clear)
//   pulses when the condition becomes true, level type asserts the level
//   while it holds. The error request (UCON bit 6) is a pulse on UERR01 for
//   every overrun, since both UARTs share that source.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "bus/mmio_device.h"
#include "chip/clocks.h"
#include "chip/device_context.h"
#include "chip/interrupt_source.h"
#include "core/instrument_events.h"
#include "core/saved_state.h"
#include "core/scheduler.h"
#include "core/time.h"

namespace vuzo {

// Saved with the board (see core/saved_state.h), with the two line events;
// the host side of the line is saved too, since bytes typed but not yet
// received decide what the firmware reads next.
struct UartState {
    static constexpr unsigned kVersion = 1;
    struct RequestLine {
        bool condition = false;  // for edge detection in pulse mode
        bool asserted = false;   // the level we drive in level mode
        bool operator==(const RequestLine&) const = default;
    };

    std::uint32_t ulcon_ = 0;
    std::uint32_t ucon_ = 0;
    std::uint32_t ufcon_ = 0;
    std::uint32_t umcon_ = 0;
    std::uint32_t uerstat_ = 0;
    std::uint32_t ubrdiv_ = 0;

    std::deque<std::uint8_t> txFifo_;  // the holding register in non-FIFO mode
    bool shifterBusy_ = false;
    std::uint8_t shifter_ = 0;
    Picos txRemaining_ = 0;  // time left of a character held in a stopped shifter

    std::deque<std::uint8_t> rxFifo_;
    std::uint8_t lastReceived_ = 0;
    std::uint8_t rxCharMask_ = 0xFF;  // data width of the character on the line

    RequestLine rxLine_;
    RequestLine txLine_;
    bool errorRequest_ = false;  // an overrun not yet turned into a UERR01 pulse

    std::deque<std::uint8_t> hostQueue_;
    std::uint64_t lostBytes_ = 0;
    bool operator==(const UartState&) const = default;
};

class Uart : public MmioDevice, public ClockListener, public Saves<UartState> {
public:
    static constexpr std::uint32_t kUart0Base = 0x01D00000;
    static constexpr std::uint32_t kUart1Base = 0x01D04000;
    static constexpr std::uint32_t kRegisterSpan = 0x2C;  // ULCON .. UBRDIV
    static constexpr std::size_t kFifoDepth = 16;

    Uart(DeviceContext& context, std::string name, ClockGate gate, IrqSource rxSource, IrqSource txSource);

    std::string_view name() const override { return name_; }
    bool read(std::uint32_t offset, unsigned size, std::uint32_t& value) override;
    bool write(std::uint32_t offset, std::uint32_t value, unsigned size) override;
    // The UART's registers and buffers; the host side (queued input, the count
    // of lost bytes) is not part of the chip and keeps its state.
    void reset() override;
    std::string_view registerName(std::uint32_t offset) const override;

    void clockChanged() override;
    Picos stableUntil(std::uint32_t offset, unsigned size) const override;

    // Called with each byte as its last stop bit ends (scheduler.now() is that time).
    void setTransmitSink(std::function<void(std::uint8_t)> sink) { transmitSink_ = std::move(sink); }
    // Queues bytes on the host side of the line.
    void hostSend(std::string_view bytes);
    // Host bytes not yet in the receive buffer, the one on the line included.
    std::size_t hostPending() const { return hostQueue_.size(); }
    // Host bytes that found the receive buffer full.
    std::uint64_t lostBytes() const { return lostBytes_; }
    // The line as ULCON, UBRDIV and MCLK set it now, for a character starting now.
    SerialCharacter lineFormat(std::uint8_t byte = 0) const;

    std::array<Event*, 2> savedEvents() { return {&txDone_, &rxArrival_}; }

private:
    bool fifoMode() const;
    std::size_t capacity() const;
    unsigned rxMode() const;
    unsigned txMode() const;
    bool clocked() const;
    bool transmitterRuns() const;
    bool receiverRuns() const;
    Picos characterTime() const;
    std::uint8_t dataMask() const;

    void serviceTransmitter();
    void serviceReceiver();
    void finishTransmit();
    void finishReceive();
    void updateIrq();
    void drive(IrqSource source, bool condition, bool levelType, RequestLine& line);

    void writeUlcon(std::uint32_t value);
    void writeUcon(std::uint32_t value);
    void writeUfcon(std::uint32_t value);
    void writeUmcon(std::uint32_t value);
    void writeUtxh(std::uint8_t byte);
    std::uint8_t readUrxh();
    std::uint32_t readUfstat() const;
    std::uint32_t readUtrstat() const;
    void notModelled(bool wasSelected, bool isSelected, std::string_view what, bool fault);

    DeviceContext& context_;
    std::string name_;
    ClockGate gate_;
    IrqSource rxSource_;
    IrqSource txSource_;
    std::array<std::string, 11> registerNames_;

    Event txDone_;
    Event rxArrival_;
    std::function<void(std::uint8_t)> transmitSink_;
};

}  // namespace vuzo
