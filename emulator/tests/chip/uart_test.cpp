/*
 * Drives the serial port model through its registers and its host side and checks when bytes leave
 * and arrive, to the picosecond, along with status bits, interrupt requests and reports. Bytes
 * written to UTXH pass through the FIFO or holding register to the shifter and reach the sink at
 * the end of their character time; bytes from hostSend come in one per character time and are
 * taken out through URXH. Time stands still until the scheduler is moved, so a burst of writes
 * happens at one instant. Teardown fails a test that leaves a report uncleared.
 */
#include "chip/uart.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/fake_chip.h"
#include "support/stable_until_check.h"

namespace vuzo {
namespace {

using testing::DeviceBench;

// Register offsets, written from the manual independently of the model.
constexpr std::uint32_t ULCON = 0x00;
constexpr std::uint32_t UCON = 0x04;
constexpr std::uint32_t UFCON = 0x08;
constexpr std::uint32_t UMCON = 0x0C;
constexpr std::uint32_t UTRSTAT = 0x10;
constexpr std::uint32_t UERSTAT = 0x14;
constexpr std::uint32_t UFSTAT = 0x18;
constexpr std::uint32_t UMSTAT = 0x1C;
constexpr std::uint32_t UTXH = 0x20;
constexpr std::uint32_t URXH = 0x24;
constexpr std::uint32_t UBRDIV = 0x28;

constexpr std::uint32_t kClkconUart0 = 1u << 8;
// 10 bits of 16 * 34 MCLK cycles at 64 MHz.
constexpr Picos kChar = microseconds(85);

struct Sent {
    Picos time;
    std::uint8_t byte;
    bool operator==(const Sent&) const = default;
};

// Used by the test library to print sent bytes when a comparison fails. The cast makes the byte
// appear as a number rather than a character, and dec is put back because hex would stay set on
// the stream.
std::ostream& operator<<(std::ostream& os, const Sent& s) {
    return os << "{" << s.time << " ps, 0x" << std::hex << int{s.byte} << std::dec << "}";
}

class UartTest : public ::testing::Test {
public:  // for the cases of a table to set the UART up
    // The sink is called as a character ends, so an entry holds the time the byte finished
    // leaving, not the time it was written.
    UartTest() {
        uart.setTransmitSink([this](std::uint8_t b) { sent.push_back({bench.scheduler.now(), b}); });
    }

    void TearDown() override {
        for (const Report& r : bench.diag.reports()) ADD_FAILURE() << "unexpected report: " << r.text;
    }

    // Reading URXH takes a byte and reading UERSTAT clears it, so a call on either changes the
    // state even when the result is dropped.
    std::uint32_t rd(std::uint32_t offset, unsigned size = 4) {
        std::uint32_t value = 0;
        EXPECT_TRUE(uart.read(offset, size, value)) << "offset " << offset;
        return value;
    }
    void wr(std::uint32_t offset, std::uint32_t value, unsigned size = 4) {
        EXPECT_TRUE(uart.write(offset, value, size));
    }
    void at(Picos t) { bench.scheduler.advanceTo(t); }
    Picos now() const { return bench.scheduler.now(); }

    // The console's initialisation: FIFOs on, 8N1, UBRDIV 33 at 64 MHz, polled.
    void consoleSetUp(std::uint32_t ucon = 0x5) {
        wr(UFCON, 0x1);
        wr(UMCON, 0x0);
        wr(ULCON, 0x3);
        wr(UBRDIV, 33);
        // UCON comes last because it switches both directions on, bit 0 for polled reception and
        // bit 2 for polled transmission, and by then the frame format and rate are in place.
        wr(UCON, ucon);
    }
    void send(std::string_view text) {
        // The cast keeps a char above 0x7F from being sign-extended into the register value on
        // platforms where char is signed.
        for (char c : text) wr(UTXH, static_cast<std::uint8_t>(c));
    }
    // Takes the reports the test expects, failing on any other.
    void expectReports(std::initializer_list<Severity> expected) {
        const auto& reports = bench.diag.reports();
        // If the number is wrong this leaves the helper before the clear, so teardown then lists
        // what was really reported.
        ASSERT_EQ(reports.size(), expected.size());
        std::size_t i = 0;
        for (Severity s : expected) {
            EXPECT_EQ(reports[i].severity, s) << reports[i].text;
            EXPECT_NE(reports[i].text.find("UART0"), std::string::npos) << reports[i].text;
            ++i;
        }
        bench.diag.clear();
    }

    DeviceBench bench;
    Uart uart{bench.context, "UART0", ClockGate::Uart0, IrqSource::URXD0, IrqSource::UTXD0};
    std::vector<Sent> sent;
};

TEST_F(UartTest, RegistersResetToTheManualsValuesAndReadBackMasked) {
    struct Case {
        std::uint32_t offset;
        std::uint32_t reset;
        // UFCON's value also leaves out bits 1 and 2, which empty the FIFOs and then clear
        // themselves.
        std::uint32_t written;
        std::uint32_t readBack;
    };
    // Written values avoid the modes the model does not implement.
    const Case cases[] = {
        {ULCON, 0x00, 0xFFFFFFBF, 0x3F},  {UFCON, 0x00, 0xFFFFFFF9, 0xF1}, {UMCON, 0x00, 0xFFFFFFEF, 0x01},
        {UBRDIV, 0x00, 0xFFFFFFFF, 0xFFFF}, {UCON, 0x00, 0xFFFFFF45, 0x345},
    };
    for (const Case& c : cases) EXPECT_EQ(rd(c.offset), c.reset) << uart.registerName(c.offset);
    EXPECT_EQ(rd(UTRSTAT), 0x6u);
    EXPECT_EQ(rd(UERSTAT), 0x0u);
    EXPECT_EQ(rd(UFSTAT), 0x0u);
    EXPECT_EQ(rd(UMSTAT), 0x0u);

    for (const Case& c : cases) {
        wr(c.offset, c.written);
        EXPECT_EQ(rd(c.offset), c.readBack) << uart.registerName(c.offset);
    }
    uart.reset();
    for (const Case& c : cases) EXPECT_EQ(rd(c.offset), c.reset) << uart.registerName(c.offset);
}

TEST_F(UartTest, RegisterNamesCarryTheUartNumberAndAccessSizesAreChecked) {
    EXPECT_EQ(uart.registerName(UFSTAT), "UFSTAT0");
    EXPECT_EQ(uart.registerName(UBRDIV), "UBRDIV0");
    EXPECT_EQ(uart.registerName(0x2C), "");
    std::uint32_t value = 0;
    EXPECT_FALSE(uart.read(0x2C, 4, value));
    EXPECT_FALSE(uart.write(0x2C, 0, 4));
    EXPECT_FALSE(uart.read(ULCON, 1, value));
    // The two data registers take 1 or 4 bytes but not 2, while ULCON refuses a single byte.
    EXPECT_FALSE(uart.write(UTXH, 'a', 2));
    EXPECT_FALSE(uart.read(URXH, 2, value));

    consoleSetUp();
    wr(UTXH, 0x1234'5641, 4);  // a 32-bit store: the low byte is sent
    wr(UTXH, 'B', 1);
    at(2 * kChar);
    EXPECT_EQ(sent, (std::vector<Sent>{{kChar, 'A'}, {2 * kChar, 'B'}}));

    uart.hostSend("xy");
    at(4 * kChar);
    EXPECT_EQ(rd(URXH, 4), std::uint32_t{'x'});
    EXPECT_EQ(rd(URXH, 1), std::uint32_t{'y'});
}

// A character takes start + data + parity + stop bits of 16 * (UBRDIV + 1)
// MCLK cycles; bytes written together leave back to back.
TEST_F(UartTest, CharacterTimeFollowsFrameFormatDivisorAndMclk) {
    struct Case {
        const char* frame;
        std::uint32_t mclk;
        std::uint32_t ulcon;
        std::uint32_t ubrdiv;
        Picos character;
        std::uint8_t dataMask;  // the line carries only the word length's bits
    };
    // At 16 * 34 = 544 cycles a bit lasts 8.5 us: 5N1 is 1 + 5 + 1 = 7 bits or 59.5 us, and 8E2 is
    // 12 bits or 102 us. A forced parity bit takes up line time like a computed one, so the 6-bit
    // case has 1 + 6 + 1 + 2 = 10 bits. At 8 MHz a bit is 16 * 4 = 64 cycles of 125 ns, 8 us.
    const Case cases[] = {
        {"8N1 UBRDIV 33", 64'000'000, 0x03, 33, microseconds(85), 0xFF},
        {"5N1", 64'000'000, 0x00, 33, nanoseconds(59'500), 0x1F},
        {"7O1", 64'000'000, 0x22, 33, microseconds(85), 0x7F},
        {"8E2", 64'000'000, 0x2F, 33, microseconds(102), 0xFF},
        {"6N2 forced 1", 64'000'000, 0x35, 33, nanoseconds(85'000), 0x3F},
        {"8N1 at 8 MHz, UBRDIV 3", 8'000'000, 0x03, 3, microseconds(80), 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        DeviceBench b;
        b.clocks.hz = c.mclk;
        Uart u{b.context, "UART0", ClockGate::Uart0, IrqSource::URXD0, IrqSource::UTXD0};
        std::vector<Sent> out;
        u.setTransmitSink([&](std::uint8_t byte) { out.push_back({b.scheduler.now(), byte}); });
        ASSERT_TRUE(u.write(UFCON, 1, 4));
        ASSERT_TRUE(u.write(ULCON, c.ulcon, 4));
        ASSERT_TRUE(u.write(UBRDIV, c.ubrdiv, 4));
        ASSERT_TRUE(u.write(UCON, 0x5, 4));
        b.scheduler.advanceTo(microseconds(7));
        for (std::uint8_t byte : {0x41, 0x42, 0xFF}) ASSERT_TRUE(u.write(UTXH, byte, 4));
        b.scheduler.advanceTo(microseconds(7) + 3 * c.character - 1);
        EXPECT_EQ(out.size(), 2u);
        b.scheduler.advanceTo(microseconds(7) + 3 * c.character);
        const std::vector<Sent> expected{
            {microseconds(7) + c.character, static_cast<std::uint8_t>(0x41 & c.dataMask)},
            {microseconds(7) + 2 * c.character, static_cast<std::uint8_t>(0x42 & c.dataMask)},
            {microseconds(7) + 3 * c.character, c.dataMask}};
        EXPECT_EQ(out, expected);
        EXPECT_TRUE(b.diag.reports().empty());
    }
}

TEST_F(UartTest, FastWriterFillsTheFifoAndSeesTheFullBit) {
    consoleSetUp();
    send("0123456789abcdefg");  // '0' goes straight to the shifter, 16 fill the FIFO
    EXPECT_EQ(rd(UFSTAT), 0x200u) << "full, and the 4-bit count wraps to 0";
    send("X");
    expectReports({Severity::Warning});  // written while full: lost

    at(kChar - 1);
    EXPECT_EQ(rd(UFSTAT), 0x200u);
    at(kChar);
    // As '0' left, '1' moved to the shifter, so 15 remain: the count in bits 4 to 7 reads F and
    // the full flag, bit 9, is gone.
    EXPECT_EQ(rd(UFSTAT), 0x0F0u);
    at(17 * kChar);
    EXPECT_EQ(rd(UFSTAT), 0x0u);
    std::string text;
    for (const Sent& s : sent) text += static_cast<char>(s.byte);
    EXPECT_EQ(text, "0123456789abcdefg");
    EXPECT_EQ(sent.back().time, 17 * kChar);
}

// uart0_putchar's loop: wait while UFSTAT bit 9 is set, then write UTXH.
TEST_F(UartTest, PollingWriterStreamsOneCharacterEvery85Microseconds) {
    consoleSetUp();
    const std::string text = "Vuzo console line long enough to fill the FIFO\r\n";
    bool sawFull = false;
    for (char c : text) {
        while (rd(UFSTAT) & 0x200) {
            sawFull = true;
            // The extra picosecond makes the polls drift against the character edges, so the full
            // bit has to be right at times between edges as well.
            bench.advance(microseconds(1) + 1);  // a busy loop: odd steps
        }
        wr(UTXH, static_cast<std::uint8_t>(c));
        bench.advance(nanoseconds(300));
    }
    at(now() + text.size() * kChar);
    EXPECT_TRUE(sawFull);
    ASSERT_EQ(sent.size(), text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        EXPECT_EQ(sent[i].byte, static_cast<std::uint8_t>(text[i])) << i;
        if (i > 0) {
            // The loop writes far faster than the line sends, so the FIFO does not run dry and the
            // gap is exactly one character even where the writer had to wait.
            EXPECT_EQ(sent[i].time - sent[i - 1].time, kChar) << i;
        }
    }
}

TEST_F(UartTest, UtrstatTellsBufferAndTransmitterEmpty) {
    consoleSetUp();
    // Bit 0 tells that a received byte is waiting, bit 1 that the transmit buffer is empty and bit
    // 2 that the shifter is idle too.
    EXPECT_EQ(rd(UTRSTAT), 0x6u);
    send("a");
    EXPECT_EQ(rd(UTRSTAT), 0x2u) << "in the shifter: buffer empty, transmitter busy";
    send("b");
    EXPECT_EQ(rd(UTRSTAT), 0x0u);
    at(kChar);
    EXPECT_EQ(rd(UTRSTAT), 0x2u);
    // 'b' left the buffer at kChar, but the transmitter does not count as empty until that
    // character has ended.
    at(2 * kChar - 1);
    EXPECT_EQ(rd(UTRSTAT), 0x2u);
    at(2 * kChar);
    EXPECT_EQ(rd(UTRSTAT), 0x6u);

    uart.hostSend("r");
    at(3 * kChar);
    EXPECT_EQ(rd(UTRSTAT), 0x7u);
    rd(URXH);
    EXPECT_EQ(rd(UTRSTAT), 0x6u);
}

TEST_F(UartTest, HostInputArrivesOnePerCharacterTimeAtTheCurrentRate) {
    consoleSetUp();
    at(microseconds(10));
    uart.hostSend("abc");
    // A byte counts as pending until its character has fully arrived, so the one already on its
    // way is included.
    EXPECT_EQ(uart.hostPending(), 3u);
    at(microseconds(10) + kChar - 1);
    EXPECT_EQ(rd(UFSTAT) & 0xF, 0u);
    at(microseconds(10) + kChar);
    EXPECT_EQ(rd(UFSTAT) & 0xF, 1u);
    EXPECT_EQ(uart.hostPending(), 2u);
    at(microseconds(10) + 3 * kChar);
    EXPECT_EQ(rd(UFSTAT), 0x3u);
    EXPECT_EQ(uart.hostPending(), 0u);
    EXPECT_EQ(rd(URXH), std::uint32_t{'a'});
    EXPECT_EQ(rd(URXH), std::uint32_t{'b'});
    EXPECT_EQ(rd(URXH), std::uint32_t{'c'});
    EXPECT_EQ(rd(UFSTAT), 0x0u);
    EXPECT_EQ(rd(URXH), std::uint32_t{'c'}) << "an empty buffer reads its last byte again";

    // Twice the rate: UBRDIV 16 gives 16 * 17 cycles a bit, 42.5 us a character.
    wr(UBRDIV, 16);
    const Picos t = now();
    uart.hostSend("de");
    at(t + 2 * nanoseconds(42'500));
    EXPECT_EQ(rd(UFSTAT), 0x2u);
}

TEST_F(UartTest, BytesNobodyReadsOverrunTheFullFifo) {
    consoleSetUp();
    std::string input;
    for (int i = 0; i < 20; ++i) input += static_cast<char>('A' + i);
    uart.hostSend(input);
    at(16 * kChar);
    EXPECT_EQ(rd(UFSTAT), 0x100u) << "full, count wraps to 0";
    EXPECT_EQ(uart.lostBytes(), 0u);
    at(20 * kChar);
    EXPECT_EQ(uart.lostBytes(), 4u);
    EXPECT_EQ(uart.hostPending(), 0u);
    EXPECT_EQ(rd(UERSTAT), 0x1u);
    EXPECT_EQ(rd(UERSTAT), 0x0u) << "cleared by reading";
    std::string received;
    while (rd(UTRSTAT) & 0x1) received += static_cast<char>(rd(URXH));
    // An overrun drops the byte that has just arrived, not the oldest, so the first 16 come out in
    // order.
    EXPECT_EQ(received, input.substr(0, 16));
    EXPECT_EQ(bench.irq.pulseCount(IrqSource::UERR01), 0) << "error interrupt not enabled";
}

TEST_F(UartTest, FifoResetBitsEmptyOneFifoAndClearThemselves) {
    consoleSetUp();
    wr(UCON, 0x1);  // receive only, so written bytes stay in the transmit FIFO
    send("hello");
    uart.hostSend("abc");
    at(3 * kChar);
    // Five bytes wait to be sent (bits 4 to 7) and three are received (bits 0 to 3). With the
    // transmitter off none of the five went to the shifter.
    EXPECT_EQ(rd(UFSTAT), 0x53u);

    // 0x4 empties the transmit FIFO and 0x2 the receive FIFO. 0x1 has to be written along with
    // them, or the FIFOs would be switched off.
    wr(UFCON, 0x1 | 0x4);
    EXPECT_EQ(rd(UFSTAT), 0x03u);
    EXPECT_EQ(rd(UFCON), 0x1u);
    wr(UFCON, 0x1 | 0x2);
    EXPECT_EQ(rd(UFSTAT), 0x00u);
    EXPECT_EQ(rd(UFCON), 0x1u);

    wr(UCON, 0x5);
    at(10 * kChar);
    EXPECT_TRUE(sent.empty());
}

TEST_F(UartTest, TransmitFifoResetLetsTheCharacterInTheShifterFinish) {
    consoleSetUp();
    send("abc");
    at(kChar / 2);
    wr(UFCON, 0x5);
    at(10 * kChar);
    EXPECT_EQ(sent, (std::vector<Sent>{{kChar, 'a'}}));
}

TEST_F(UartTest, NonFifoModeHasOneByteHoldingRegisters) {
    wr(UFCON, 0x0);
    wr(ULCON, 0x3);
    wr(UBRDIV, 33);
    wr(UCON, 0x5);
    send("ab");  // 'a' into the shifter, 'b' waits in the holding register
    EXPECT_EQ(rd(UTRSTAT), 0x0u);
    EXPECT_EQ(rd(UFSTAT), 0x0u) << "the FIFO is bypassed";
    send("c");
    expectReports({Severity::Warning});
    at(kChar);
    EXPECT_EQ(rd(UTRSTAT), 0x2u);
    at(5 * kChar);
    EXPECT_EQ(sent, (std::vector<Sent>{{kChar, 'a'}, {2 * kChar, 'b'}}));

    const Picos t = now();
    uart.hostSend("xy");
    at(t + kChar);
    EXPECT_EQ(rd(UTRSTAT) & 0x1, 0x1u);
    at(t + 2 * kChar);
    // 'y' arrived while 'x' was still unread. The holding register keeps the older byte, just as
    // the full FIFO does.
    EXPECT_EQ(uart.lostBytes(), 1u);
    EXPECT_EQ(rd(UERSTAT), 0x1u);
    EXPECT_EQ(rd(URXH), std::uint32_t{'x'});
    EXPECT_EQ(rd(UTRSTAT) & 0x1, 0x0u);
}

TEST_F(UartTest, GateOffStopsBothDirectionsUntilItIsBackOn) {
    consoleSetUp();
    const std::uint32_t clkcon = bench.clocks.clkcon;
    send("ab");
    uart.hostSend("z");
    at(microseconds(40));
    bench.clocks.set(64'000'000, clkcon & ~kClkconUart0);
    at(milliseconds(10));
    EXPECT_TRUE(sent.empty());
    // Registers can still be read with the gate off. 'b' waits in the FIFO, while 'z', cut off in
    // mid-character, is still counted on the host side.
    EXPECT_EQ(rd(UFSTAT), 0x10u);
    EXPECT_EQ(uart.hostPending(), 1u);

    // Another UART's gate does not matter.
    bench.clocks.set(64'000'000, clkcon & ~(kClkconUart0 << 1));
    const Picos on = now();
    at(on + 2 * kChar);
    // 'a' had 45 us left; the host's 'z' is sent again in full.
    EXPECT_EQ(sent, (std::vector<Sent>{{on + microseconds(45), 'a'}, {on + microseconds(45) + kChar, 'b'}}));
    EXPECT_EQ(rd(UFSTAT), 0x1u);
    EXPECT_EQ(rd(URXH), std::uint32_t{'z'});
}

TEST_F(UartTest, DisabledReceiverLeavesBytesOnTheHostSide) {
    consoleSetUp();
    wr(UCON, 0x4);  // transmit only
    uart.hostSend("hi");
    at(milliseconds(1));
    EXPECT_EQ(uart.hostPending(), 2u);
    EXPECT_EQ(rd(UFSTAT), 0x0u);

    wr(UCON, 0x5);
    const Picos t = now();
    // The first byte needs a whole character from the moment the receiver is enabled; the time it
    // spent waiting at the host counts for nothing.
    at(t + kChar - 1);
    EXPECT_EQ(rd(UFSTAT), 0x0u);
    at(t + 2 * kChar);
    EXPECT_EQ(rd(UFSTAT), 0x2u);
    EXPECT_EQ(uart.hostPending(), 0u);

    // Disabled in the middle of a character: it is sent again in full.
    uart.hostSend("!");
    at(t + 2 * kChar + kChar / 2);
    wr(UCON, 0x4);
    // Switching off and on within one instant is enough to throw away the half character received,
    // so '!' arrives a full kChar from here, not half of one.
    wr(UCON, 0x5);
    const Picos again = now();
    at(again + kChar - 1);
    EXPECT_EQ(rd(UFSTAT), 0x2u);
    at(again + kChar);
    EXPECT_EQ(rd(UFSTAT), 0x3u);
}

TEST_F(UartTest, CharacterInFlightFinishesAtTheOldRate) {
    struct Case {
        const char* change;
        std::uint32_t mclk;
        std::uint32_t ubrdiv;
        Picos nextCharacter;
    };
    // 'a' and 'x' are under way when the rate changes and still end at 85 us; 'b' and 'y' take the
    // new time. At 32 MHz a cycle is 31.25 ns, so UBRDIV 33 gives 10 * 544 * 31.25 ns = 170 us and
    // UBRDIV 16 gives 10 * 272 * 31.25 ns = 85 us.
    const Case cases[] = {
        {"UBRDIV 16", 64'000'000, 16, nanoseconds(42'500)},
        {"MCLK 32 MHz", 32'000'000, 33, microseconds(170)},
        {"MCLK 32 MHz, UBRDIV 16", 32'000'000, 16, microseconds(85)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        sent.clear();
        uart.reset();
        consoleSetUp();
        const Picos t = now();
        send("ab");
        uart.hostSend("xy");
        at(t + microseconds(40));
        wr(UBRDIV, c.ubrdiv);
        bench.clocks.set(c.mclk, bench.clocks.clkcon);
        at(t + kChar + c.nextCharacter);
        EXPECT_EQ(sent, (std::vector<Sent>{{t + kChar, 'a'}, {t + kChar + c.nextCharacter, 'b'}}));
        // Both host bytes are in at the same moment as 'b' ends, so the receiver changes its rate
        // by the same rule as the transmitter.
        EXPECT_EQ(rd(UFSTAT), 0x2u);
        rd(URXH);
        rd(URXH);
        // The clock belongs to the bench and is not part of the UART's reset, so it is put back
        // here for the next case.
        bench.clocks.set(64'000'000, bench.clocks.clkcon);
        at(now() + milliseconds(1));
    }
}

TEST_F(UartTest, ReceiveRequestPulsesWhenTheFifoReachesItsTriggerLevel) {
    consoleSetUp();  // trigger level 4, pulse type
    uart.hostSend("abcdef");
    at(3 * kChar);
    EXPECT_EQ(bench.irq.pulseCount(IrqSource::URXD0), 0);
    at(4 * kChar);
    EXPECT_EQ(bench.irq.pulseCount(IrqSource::URXD0), 1);
    at(6 * kChar);
    EXPECT_EQ(bench.irq.pulseCount(IrqSource::URXD0), 1);
    // Three reads leave 3 of the 6 bytes, so 'g' crosses the level from below again. The pulse
    // marks that crossing; bytes five and six raised none.
    for (int i = 0; i < 3; ++i) rd(URXH);
    uart.hostSend("g");  // back to 4
    at(7 * kChar);
    EXPECT_EQ(bench.irq.pulseCount(IrqSource::URXD0), 2);

    wr(UFCON, 0x1 | 0x2 | 0x20);  // empty, trigger level 12
    // Sent at 7 character times, so the eleventh byte is in at 18 and the twelfth, which reaches
    // the new level, at 19.
    uart.hostSend("0123456789AB");
    at(18 * kChar);
    EXPECT_EQ(bench.irq.pulseCount(IrqSource::URXD0), 2);
    at(19 * kChar);
    EXPECT_EQ(bench.irq.pulseCount(IrqSource::URXD0), 3);
    EXPECT_FALSE(bench.irq.level(IrqSource::URXD0));
}

TEST_F(UartTest, LevelTypeReceiveRequestHoldsWhileTheFifoIsAtTrigger) {
    consoleSetUp();
    // Bit 8 of UCON makes the receive request a level that follows the count: one read, from 4
    // down to 3, drops it, and no pulses are sent.
    wr(UCON, 0x105);
    uart.hostSend("abcd");
    at(3 * kChar);
    EXPECT_FALSE(bench.irq.level(IrqSource::URXD0));
    at(4 * kChar);
    EXPECT_TRUE(bench.irq.level(IrqSource::URXD0));
    rd(URXH);
    EXPECT_FALSE(bench.irq.level(IrqSource::URXD0));
    EXPECT_EQ(bench.irq.pulseCount(IrqSource::URXD0), 0);
}

TEST_F(UartTest, NonFifoReceiveRequestsEveryByte) {
    wr(UBRDIV, 33);
    wr(ULCON, 0x3);
    wr(UCON, 0x5);
    uart.hostSend("abc");
    for (int i = 1; i <= 3; ++i) {
        at(i * kChar);
        EXPECT_EQ(bench.irq.pulseCount(IrqSource::URXD0), i);
        // Empties the holding register in time; left unread, the byte would make the next one an
        // overrun.
        rd(URXH);
    }
}

TEST_F(UartTest, TransmitRequestPulsesWhenTheFifoFallsToItsTriggerLevel) {
    consoleSetUp();
    wr(UFCON, 0x41);  // transmit trigger level 4
    // Switching the transmitter on with an empty FIFO has already given a pulse, so the counts
    // below are taken relative to this one.
    const int before = bench.irq.pulseCount(IrqSource::UTXD0);
    send("0123456789");  // '0' in the shifter, nine in the FIFO
    at(4 * kChar);  // five left
    EXPECT_EQ(bench.irq.pulseCount(IrqSource::UTXD0), before);
    at(5 * kChar);  // four left
    EXPECT_EQ(bench.irq.pulseCount(IrqSource::UTXD0), before + 1);
    at(12 * kChar);
    EXPECT_EQ(bench.irq.pulseCount(IrqSource::UTXD0), before + 1);
    EXPECT_EQ(bench.irq.pulseCount(IrqSource::URXD0), 0);
}

TEST_F(UartTest, TransmitRequestWithEmptyTriggerFollowsEachByteIntoTheShifter) {
    struct Case {
        const char* mode;
        std::uint32_t ufcon;
    };
    for (const Case& c : {Case{"FIFO, trigger empty", 0x1}, Case{"holding register", 0x0}}) {
        SCOPED_TRACE(c.mode);
        uart.reset();
        sent.clear();
        // The counts are cleared before UCON is written, because enabling the transmitter with an
        // empty buffer is itself the first pulse to be counted.
        bench.irq = {};
        wr(UFCON, c.ufcon);
        wr(ULCON, 0x3);
        wr(UBRDIV, 33);
        wr(UCON, 0x5);
        EXPECT_EQ(bench.irq.pulseCount(IrqSource::UTXD0), 1) << "enabled with an empty buffer";
        const Picos t = now();
        send("ab");  // 'a' passes through to the shifter at once, 'b' waits
        EXPECT_EQ(bench.irq.pulseCount(IrqSource::UTXD0), 2);
        at(t + kChar);
        EXPECT_EQ(bench.irq.pulseCount(IrqSource::UTXD0), 3);
        at(t + 3 * kChar);
        EXPECT_EQ(bench.irq.pulseCount(IrqSource::UTXD0), 3);
        at(t + milliseconds(1));
    }
}

TEST_F(UartTest, LevelTypeTransmitRequestHoldsWhileTheBufferIsEmpty) {
    consoleSetUp(0x205);
    EXPECT_TRUE(bench.irq.level(IrqSource::UTXD0));
    // 'a' goes on to the shifter and 'b' stays in the FIFO, which drops the request. Only the
    // buffer matters here: at kChar the level rises again although 'b' is still being sent.
    send("ab");
    EXPECT_FALSE(bench.irq.level(IrqSource::UTXD0));
    at(kChar);
    EXPECT_TRUE(bench.irq.level(IrqSource::UTXD0));
    wr(UCON, 0x1);  // transmitter off: no request
    EXPECT_FALSE(bench.irq.level(IrqSource::UTXD0));
    EXPECT_EQ(bench.irq.pulseCount(IrqSource::UTXD0), 0);
}

TEST_F(UartTest, OverrunRaisesTheSharedErrorSourceWhenEnabled) {
    consoleSetUp();
    wr(UCON, 0x45);
    uart.hostSend(std::string(18, '*'));
    at(16 * kChar);
    EXPECT_EQ(bench.irq.pulseCount(IrqSource::UERR01), 0);
    // The seventeenth byte is the first to find the FIFO full. Bit 6 of UCON enables the
    // interrupt, and both lost bytes pulse it although UERSTAT is not read in between.
    at(17 * kChar);
    EXPECT_EQ(bench.irq.pulseCount(IrqSource::UERR01), 1);
    at(18 * kChar);
    EXPECT_EQ(bench.irq.pulseCount(IrqSource::UERR01), 2);
    EXPECT_EQ(uart.lostBytes(), 2u);
}

TEST_F(UartTest, UnmodelledModesAreReported) {
    struct Case {
        const char* what;
        std::uint32_t offset;
        std::uint32_t value;
        Severity severity;
    };
    // Each UCON value selects one unmodelled mode and leaves the rest polled, so exactly one
    // report is due. 0x6 is receive field 2 with transmit field 1, and 0x9 is the reverse.
    const Case cases[] = {
        {"infra-red", ULCON, 0x43, Severity::Fault},
        {"receive BDMA", UCON, 0x6, Severity::Fault},
        {"transmit BDMA", UCON, 0x9, Severity::Fault},
        {"send break", UCON, 0x15, Severity::Fault},
        {"loop-back", UCON, 0x25, Severity::Fault},
        {"auto flow control", UMCON, 0x10, Severity::Fault},
        {"receive time-out", UCON, 0x85, Severity::Warning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uart.reset();
        wr(c.offset, c.value);
        const auto& reports = bench.diag.reports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].severity, c.severity);
        EXPECT_NE(reports[0].text.find(c.what), std::string::npos) << reports[0].text;
        EXPECT_NE(reports[0].text.find("not modelled"), std::string::npos) << reports[0].text;
        wr(c.offset, c.value);  // already selected: said once
        EXPECT_EQ(reports.size(), 1u);
        bench.diag.clear();
    }
    uart.reset();
}

TEST_F(UartTest, DmaModeNeitherSendsNorReceives) {
    consoleSetUp();
    // 0xA puts both directions in DMA mode. Selecting those modes is reported, as the test above
    // checks, so the reports are cleared to leave this test to the data.
    wr(UCON, 0xA);
    bench.diag.clear();
    send("a");
    uart.hostSend("b");
    at(milliseconds(1));
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(uart.hostPending(), 1u);
}

TEST_F(UartTest, SecondUartUsesItsOwnGateAndSources) {
    Uart uart1{bench.context, "UART1", ClockGate::Uart1, IrqSource::URXD1, IrqSource::UTXD1};
    std::vector<Sent> sent1;
    uart1.setTransmitSink([&](std::uint8_t b) { sent1.push_back({now(), b}); });
    ASSERT_TRUE(uart1.write(UFCON, 0x0, 4));
    ASSERT_TRUE(uart1.write(ULCON, 0x3, 4));
    ASSERT_TRUE(uart1.write(UBRDIV, 33, 4));
    ASSERT_TRUE(uart1.write(UCON, 0x5, 4));
    EXPECT_EQ(uart1.registerName(UCON), "UCON1");
    EXPECT_EQ(bench.irq.pulseCount(IrqSource::UTXD1), 1);
    EXPECT_EQ(bench.irq.pulseCount(IrqSource::UTXD0), 0);

    bench.clocks.set(64'000'000, bench.clocks.clkcon & ~kClkconUart0);
    ASSERT_TRUE(uart1.write(UTXH, 'q', 1));
    uart1.hostSend("w");
    at(kChar);
    EXPECT_EQ(sent1, (std::vector<Sent>{{kChar, 'q'}}));
    EXPECT_EQ(bench.irq.pulseCount(IrqSource::URXD1), 1);
    EXPECT_EQ(bench.irq.pulseCount(IrqSource::URXD0), 0);

    bench.clocks.set(64'000'000, bench.clocks.clkcon & ~(kClkconUart0 << 1));
    ASSERT_TRUE(uart1.write(UTXH, 'r', 1));
    at(milliseconds(1));
    EXPECT_EQ(sent1.size(), 1u);
}

TEST_F(UartTest, EachRegisterSaysHowLongItsValueStays) {
    struct Case {
        const char* what;
        std::function<void(UartTest&)> setUp;
        Picos utrstat, ufstat;  // the answers, relative to the set-up's end
    };
    // The two status registers can change at different edges. With three bytes to send, UFSTAT's
    // count drops at the first edge, but the buffer is not empty until the last byte moves to the
    // shifter at the second, so UTRSTAT holds for two characters.
    const Case cases[] = {
        {"after reset", [](UartTest&) {}, kNever, kNever},
        {"three bytes to send: one in the shifter, two queued",
         [](UartTest& t) {
             t.consoleSetUp();
             t.send("abc");
         },
         2 * kChar, kChar},
        {"the last byte in the shifter",
         [](UartTest& t) {
             t.consoleSetUp();
             t.send("a");
         },
         kChar, kNever},
        {"two bytes arriving",
         [](UartTest& t) {
             t.consoleSetUp();
             t.uart.hostSend("xy");
         },
         kChar, kChar},
        {"one byte in, another arriving",
         [](UartTest& t) {
             t.consoleSetUp();
             t.uart.hostSend("xy");
             // The second byte is 1 us into its character. The ready bit is already set and stays
             // so, while the count will go from 1 to 2.
             t.at(t.now() + kChar + microseconds(1));
         },
         kNever, kChar - microseconds(1)},
        {"bytes arriving into a full FIFO",
         [](UartTest& t) {
             t.consoleSetUp();
             t.uart.hostSend(std::string(20, 'z'));
             // With 16 bytes in, the later ones are lost and show in UERSTAT alone, so neither
             // status register here moves again.
             t.at(t.now() + 16 * kChar + microseconds(1));
         },
         kNever, kNever},
        {"in non-FIFO mode, a byte queued behind the shifter",
         [](UartTest& t) {
             t.wr(ULCON, 0x3);
             t.wr(UBRDIV, 33);
             t.wr(UCON, 0x5);
             t.send("ab");
         },
         kChar, kNever},
    };
    for (const Case& c : cases) {
        for (std::uint32_t reg : {UTRSTAT, UFSTAT, ULCON, UCON, UBRDIV}) {
            bench.scheduler.reset();
            uart.reset();
            c.setUp(*this);
            const Picos end = now();
            const Picos answer = reg == UTRSTAT ? c.utrstat : reg == UFSTAT ? c.ufstat : kNever;
            // The table's times are relative to the end of the set-up, so that is added here,
            // except to kNever, which has to keep its own value.
            testing::checkStableUntil(bench, uart, reg, answer == kNever ? kNever : end + answer,
                                      std::string(c.what) + ", " + std::string(uart.registerName(reg)));
        }
    }
    for (std::uint32_t reg : {URXH, UERSTAT, UTXH}) EXPECT_EQ(uart.stableUntil(reg, 4), 0) << reg << ": the read acts";
    EXPECT_EQ(uart.stableUntil(UTRSTAT, 1), 0) << "a read that is reported";
}

}  // namespace
}  // namespace vuzo
