// The UART0 console: output formatting, line input with its echo, and the
// number parsers, through the emulated serial port.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "support/firmware_fixture.h"

namespace vuzo::testing {
namespace {

constexpr std::uint32_t kScratch = 0x0C700000;  // free RAM above the media

class Console : public FirmwareTest {
protected:
    void SetUp() override {
        FirmwareTest::SetUp();
        bootToMainLoop();
        mark_ = board().console.size();
    }
    // What the console showed since the last look.
    std::string sent() {
        runFor(milliseconds(20));
        std::string s = board().console.textSince(mark_);
        mark_ = board().console.size();
        return s;
    }
    std::uint32_t putString(const std::string& s) {
        std::vector<std::uint8_t> bytes(s.begin(), s.end());
        bytes.push_back(0);
        board().writeBytes(kScratch, bytes);
        return kScratch;
    }
    std::string stringAt(std::uint32_t address) {
        std::string s;
        for (char c; (c = static_cast<char>(board().read8(address))) != 0; ++address) s.push_back(c);
        return s;
    }
    // Types `input` and calls a reading operation, which must return.
    std::uint32_t typeAndCall(const std::string& input, const std::string& function,
                              std::initializer_list<std::uint32_t> args = {}) {
        board().console.type(input);
        return call(function, args, seconds(2));
    }
    std::size_t mark_ = 0;
};

TEST_F(Console, PutintPrintsSignedDecimalWithoutPadding) {
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, "0"}, {-5, "-5"}, {7, "7"}, {1234567890, "1234567890"}, {INT_MAX, "2147483647"},
        {INT_MIN, "-2147483648"}, {-100, "-100"}};
    for (const auto& [value, text] : cases) {
        call("uart0_putint", {static_cast<std::uint32_t>(value)});
        EXPECT_EQ(sent(), text);
    }
}

TEST_F(Console, PuthexPrintsLowerCaseWithoutPrefixOrLeadingZeros) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "0"}, {0xFFFFFFFF, "ffffffff"}, {0x1D00000, "1d00000"}, {0xA, "a"}, {0x0C060000, "c060000"}};
    for (const auto& [value, text] : cases) {
        call("uart0_puthex", {value});
        EXPECT_EQ(sent(), text);
    }
}

TEST_F(Console, LineFeedsGoOutAsCarriageReturnLineFeedButCarriageReturnsAlone) {
    call("uart0_puts", {putString("a\nb")});
    EXPECT_EQ(sent(), "a\r\nb");
    call("uart0_puts", {putString("x\ry")});
    EXPECT_EQ(sent(), "x\ry");
    call("uart0_putchar", {'\n'});
    EXPECT_EQ(sent(), "\r\n");
}

TEST_F(Console, OutputWaitsForTheFifoAtTheLineRate) {
    // 200 characters at UBRDIV0 = 33: 10 bits each at 64 MHz / (16 * 34).
    const std::string text(200, 'x');
    const std::uint32_t s = putString(text);
    const Picos start = board().now();
    call("uart0_puts", {s});
    const Picos took = board().now() - start;
    EXPECT_EQ(sent(), text);
    const Picos perChar = microseconds(85);
    // The call returns once the last character is in the 16-byte FIFO.
    EXPECT_GE(took, perChar * (200 - 17));
    EXPECT_LE(took, perChar * (200 - 14));
    const auto& bytes = board().console.received();
    EXPECT_EQ(bytes[bytes.size() - 1].time - bytes[bytes.size() - 2].time, perChar);
}

TEST_F(Console, GetsStoresTheLineWithoutTheCarriageReturnAndEchoes) {
    const std::uint32_t buf = kScratch + 0x100;
    typeAndCall("hello\r", "uart0_gets", {buf});
    EXPECT_EQ(stringAt(buf), "hello");
    EXPECT_EQ(sent(), "hello\r");

    typeAndCall("\r", "uart0_gets", {buf});
    EXPECT_EQ(stringAt(buf), "");
    EXPECT_EQ(sent(), "\r");

    // A line feed is kept and echoed as CR LF; a backspace is kept, and erased only on the terminal.
    typeAndCall("1\n2\b3\r", "uart0_gets", {buf});
    EXPECT_EQ(stringAt(buf), "1\n2\b3");
    EXPECT_EQ(sent(), "1\r\n2\b \b3\r");
}

TEST_F(Console, GetsNeverStoresPastTheBufferAndDropsTheRestOfALongLine) {
    const std::uint32_t buf = kScratch + 0x1000;
    std::vector<std::uint8_t> canary(64, 0xA5);
    board().writeBytes(buf + 256, canary);
    std::string line;
    for (int i = 0; i < 300; ++i) line.push_back(static_cast<char>('a' + i % 26));
    typeAndCall(line + "\r", "uart0_gets", {buf});
    EXPECT_EQ(stringAt(buf), line.substr(0, 255));
    EXPECT_EQ(board().readBytes(buf + 256, 64), canary);
    // The next line starts clean: the surplus was read and dropped.
    typeAndCall("next\r", "uart0_gets", {buf});
    EXPECT_EQ(stringAt(buf), "next");
}

TEST_F(Console, ABurstThatFillsTheReceiveFifoIsStillRead) {
    // Typed while nobody reads: 16 characters fill the FIFO, the rest are lost by the UART.
    board().console.type("abcdefghijklmnopqrst");
    runFor(milliseconds(5));
    EXPECT_EQ(board().uart0.lostBytes(), 4u);
    const std::uint32_t buf = kScratch + 0x100;
    board().console.type("\r");
    call("uart0_gets", {buf}, seconds(1));
    EXPECT_EQ(stringAt(buf), "abcdefghijklmnop");
}

TEST_F(Console, GetintParsesAsTheConsoleDefinesIt) {
    const std::pair<const char*, std::int32_t> cases[] = {
        {"-12\r", -12}, {"-\r", 0}, {"\r", 0}, {"1a\r", 59}, {"+5\r", -45}, {"12\b3\r", 803},
        {"4294967295\r", -1}, {"2147483647\r", INT_MAX}};
    for (const auto& [input, value] : cases)
        EXPECT_EQ(static_cast<std::int32_t>(typeAndCall(input, "uart0_getint")), value) << "line " << input;
}

TEST_F(Console, GethexParsesAsTheConsoleDefinesIt) {
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"ff\r", 255}, {"FF\r", 255}, {"0x\r", 72}, {"0x1F\r", 18463}, {"\r", 0}, {"123456789\r", 0x23456789},
        {"DeadBeef\r", 0xDEADBEEF}};
    for (const auto& [input, value] : cases) EXPECT_EQ(typeAndCall(input, "uart0_gethex"), value) << "line " << input;
}

TEST_F(Console, GetcharEchoesAndReturnsEachCharacter) {
    EXPECT_EQ(typeAndCall("Z", "uart0_getchar"), static_cast<std::uint32_t>('Z'));
    EXPECT_EQ(typeAndCall("\b", "uart0_getchar"), 8u);
    EXPECT_EQ(sent(), "Z\b \b");
}

}  // namespace
}  // namespace vuzo::testing
