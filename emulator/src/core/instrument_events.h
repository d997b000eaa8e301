// What the board tells the bench instruments (trace files, profiler,
// coverage): a few plain events with their board times, and nothing about
// any file format. The board holds at most one listener of each kind, as a
// plain pointer that is null while nothing is attached, so the devices and
// the CPU loop pay one pointer test for an instrument that is off.
#pragma once

#include <cstdint>

#include "core/time.h"

namespace vuzo {

// A character a UART begins to shift out on its TXD pin, with its line
// format and bit time, so that a listener can draw the waveform itself.
struct SerialCharacter {
    unsigned unit;            // 0: UART0, 1: UART1
    std::uint8_t byte;        // the data bits, already cut to the word length
    unsigned dataBits;        // 5..8
    char parity;              // 'N', 'O', 'E', '1' (forced 1) or '0' (forced 0)
    unsigned stopBits;        // 1 or 2
    std::uint64_t cyclesPerBit;  // MCLK cycles a bit lasts: 16 * (UBRDIV + 1)
    std::uint32_t mclkHz;
    Picos start;              // the start bit's leading edge
};

// A channel slot the IIS interface begins to send: one half of IISLRCK's
// period, with the sample it shifts out on IISDO during it.
struct IisSlot {
    bool left;
    std::int16_t sample;
    unsigned bitsPerChannel;   // 8 or 16
    unsigned bitClocks;        // IISCLK periods in the slot (half the bit clock's fs)
    bool msbJustified;         // else the IIS format: the MSB one IISCLK after IISLRCK changes
    bool leftWhileHigh;        // IISLRCK high for the left channel
    Picos start;
    Picos duration;
};

class SignalProbe {
public:
    virtual ~SignalProbe() = default;
    // The levels of an I/O port's pins (0 = port A .. 6 = port G) changed.
    virtual void portLevels(unsigned port, std::uint32_t levels, Picos time) = 0;
    // The seven-segment latch was written.
    virtual void latchWritten(std::uint8_t value, Picos time) = 0;
    virtual void serialCharacter(const SerialCharacter& character) = 0;
    virtual void iisSlot(const IisSlot& slot) = 0;
};

class ExecutionProbe {
public:
    virtual ~ExecutionProbe() = default;
    // The block at `address` of `instructions` instructions runs `repeat`
    // times in a row from board time `time` (more than once where a busy
    // wait is applied at once: a loop of several blocks reports each of
    // them once, in the loop's order, with the count of iterations). Times
    // never go back; the board time until the next event belongs to this
    // block.
    virtual void blockExecuted(std::uint32_t address, std::uint32_t instructions, std::uint64_t repeat,
                               Picos time) = 0;
    // A debugger stopped the block reported last after its first `ran`
    // instructions (the rest runs as a block of its own when the run resumes).
    virtual void blockCut(std::uint32_t address, std::uint32_t instructions, std::uint32_t ran) = 0;
    // The core entered an exception at `handler`; `resumeAddress` is where
    // the handler's ordinary return takes execution back to.
    virtual void exceptionEntered(std::uint32_t handler, std::uint32_t resumeAddress, Picos time) = 0;
};

}  // namespace vuzo
