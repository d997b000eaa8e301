// sys_init as the chip sees it: the registers it leaves, the order in which
// it writes them, and the handler table it fills.
#include <gtest/gtest.h>

#include <utility>

#include "support/firmware_fixture.h"

namespace vuzo::testing {
namespace {

// Runs sys_init on the emulated board and judges it by what it leaves behind: register values, the
// bus's write log, the core's status and the handler words in memory. Only the test that walks the
// log looks at order; the others look at the state after the call. Every test calls sys_init
// itself. Symbol addresses from the image serve as the expected values for the handler table and
// for getmem.
constexpr std::uint32_t WTCON = 0x01D30000, INTMSK = 0x01E0000C, LOCKTIME = 0x01D8000C, PLLCON = 0x01D80000,
                        CLKSLOW = 0x01D80008, CLKCON = 0x01D80004, SBUSCON = 0x01C40000, SYSCFG = 0x01C00000,
                        I_PMST = 0x01E00014, I_PSLV = 0x01E00010, INTMOD = 0x01E00008, EXTINTPND = 0x01D20054,
                        I_ISPC = 0x01E00024, INTCON = 0x01E00000, UBRDIV0 = 0x01D00028;

class SystemInit : public FirmwareTest {
protected:
    std::uint32_t reg(std::uint32_t address) { return board().bus.sfrRead(address, 4); }
};

TEST_F(SystemInit, MclkVariableAndRealClockFollowThePll) {
    EXPECT_EQ(word("mclk"), 8'000'000u);
    call("sys_init");
    EXPECT_EQ(word("mclk"), 64'000'000u);
    // The variable is only the firmware's own record; this asks the emulated clock, so the two
    // cannot drift apart unnoticed.
    EXPECT_EQ(board().clock.mclkHz(), 64'000'000u);
}

TEST_F(SystemInit, LeavesTheRegistersAsDescribed) {
    call("sys_init");
    // These are final values. CLKCON ends as 0x580 although the order test sees 0x480 written
    // first, so a later write adds 0x100.
    const std::pair<std::uint32_t, std::uint32_t> expected[] = {
        {INTMSK, 0xFFFFFFFF}, {INTMOD, 0}, {INTCON, 0x1}, {CLKCON, 0x580}, {SYSCFG, 0}, {WTCON, 0},
        {PLLCON, 0x38021}, {LOCKTIME, 0xFFF}, {CLKSLOW, 0x8}, {UBRDIV0, 33}, {I_PMST, 0x1F1B},
        {I_PSLV, 0x1B1B1B1B},
    };
    for (const auto& [address, value] : expected) EXPECT_EQ(reg(address), value) << "register at " << hex32(address);
    // Only bit 31 and the low five bits are compared; the rest of the register is left open.
    EXPECT_EQ(reg(SBUSCON) & 0x8000001Fu, 0x8000001Bu);
    // Nothing pending but the console's transmitter, which requests whenever its FIFO empties.
    EXPECT_EQ(board().intc.pending() & ~(1u << 3), 0u);
    // Supervisor mode, IRQ open in the core, FIQ closed.
    EXPECT_EQ(board().cpu.cpsr() & 0xDF, 0x53u);
}

TEST_F(SystemInit, WritesTheChipInThePrescribedOrder) {
    call("sys_init");
    const std::pair<std::uint32_t, std::uint32_t> expected[] = {
        {WTCON, 0}, {INTMSK, 0xFFFFFFFF}, {LOCKTIME, 0xFFF}, {PLLCON, 0x38021}, {CLKSLOW, 0x8}, {CLKCON, 0x480},
        {SBUSCON, 0x8000001B}, {SYSCFG, 0}, {I_PMST, 0x1F1B}, {I_PSLV, 0x1B1B1B1B}, {INTMOD, 0},
        {EXTINTPND, 0xFFFFFFFF}, {I_ISPC, 0xFFFFFFFF}, {INTCON, 0x1},
        // port_init: data, then configuration, then pull-ups, port by port
        {0x01D20004, 0xFFFFFFFF}, {0x01D20000, 0xFE}, {0x01D2000C, 0xFFFFFFFF}, {0x01D20008, 0x14F},
        {0x01D20014, 0xFFFFFFFF}, {0x01D20010, 0x55555555}, {0x01D20018, 0xFFFFFFFF},
        {0x01D20020, 0xFFFFFFFF}, {0x01D2001C, 0x5555}, {0x01D20024, 0xFFFFFFFF},
        {0x01D2002C, 0xFFFFFFFF}, {0x01D20028, 0x15555}, {0x01D20030, 0xFFFFFFFF},
        {0x01D20038, 0xFFFFFFFF}, {0x01D20034, 0x2555}, {0x01D2003C, 0xFFFFFFFF},
        {0x01D20044, 0xFFFFFFFF}, {0x01D20040, 0x5555}, {0x01D20048, 0xFFFFFFFF},
        {0x01D2004C, 0x7}, {0x01D20050, 0x22222222},
    };
    const auto& log = board().bus.writeLog();
    // The log is matched from its first entry, so one write too many shifts all the entries after
    // it. This check keeps the loop from reading past a short log.
    ASSERT_GE(log.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(log[i].address, expected[i].first) << "write " << i;
        EXPECT_EQ(log[i].value, expected[i].second) << "write " << i << " to " << hex32(log[i].address);
        EXPECT_EQ(log[i].size, 4) << "write " << i;
    }
    // Then the console: its clocks, pins and line settings, the divisor computed from the new clock.
    bool sawDivisor = false;
    for (std::size_t i = std::size(expected); i < log.size(); ++i)
        if (log[i].address == UBRDIV0) sawDivisor = log[i].value == 33;
    EXPECT_TRUE(sawDivisor);
}

TEST_F(SystemInit, FillsEveryHandlerWordButResetAndReserved) {
    // In address order from 0x0C7FFF04, one word each. The null entry at index 4 stands for the
    // reserved word at 0x0C7FFF14 and keeps the later names in place: "ADC", index 7, is at
    // 0x0C7FFF20.
    const char* words[] = {"UNDEF", "SWI", "PABORT", "DABORT", nullptr, "IRQ", "FIQ",
                           "ADC", "RTC", "UTXD1", "UTXD0", "SIO", "IIC", "URXD1", "URXD0", "TIMER5", "TIMER4",
                           "TIMER3", "TIMER2", "TIMER1", "TIMER0", "UERR01", "WDT", "BDMA1", "BDMA0", "ZDMA1",
                           "ZDMA0", "TICK", "PB", "ETHERNET", "TOUCHPAD", "KEYPAD", "USB"};
    call("sys_init");
    EXPECT_EQ(board().read32(0x0C7FFF00), 0u) << "pISR_RESET is the monitor's";
    EXPECT_EQ(board().read32(0x0C7FFF14), 0u) << "the reserved word is the monitor's";
    for (std::size_t i = 0; i < std::size(words); ++i) {
        if (words[i] == nullptr) continue;
        const std::uint32_t address = 0x0C7FFF04 + 4 * static_cast<std::uint32_t>(i);
        EXPECT_EQ(board().read32(address), addressOf(std::string("isr_") + words[i] + "_dummy"))
            << "pISR_" << words[i] << " at " << hex32(address);
    }
}

TEST_F(SystemInit, GetmemRoundsSizesUpToWordsFromTheImageEnd) {
    call("sys_init");
    const std::uint32_t end = addressOf("_image_end");
    // A size of 0 returns the current end without moving it, which the second call proves.
    EXPECT_EQ(call("getmem", {0}), end);
    EXPECT_EQ(call("getmem", {0}), end);
    const std::pair<std::uint32_t, std::uint32_t> steps[] = {{1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 8}, {8, 8}, {9, 12}};
    std::uint32_t expected = end;
    for (const auto& [size, advance] : steps) {
        // The address returned is the one before the advance. The seven steps add 44 bytes, so the
        // closing getmem(0) gives the image end plus 44.
        EXPECT_EQ(call("getmem", {size}), expected) << "getmem(" << size << ")";
        expected += advance;
    }
    EXPECT_EQ(call("getmem", {0}), expected);
}

}  // namespace
}  // namespace vuzo::testing
