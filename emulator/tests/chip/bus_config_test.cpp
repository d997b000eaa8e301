/*
 * Reads and writes the registers of the system configuration, bus priority and memory controller
 * models directly, with no bus between. Most cases write a word and compare what reads back, since
 * fields may be unimplemented, read-only or fixed by pins. The system configuration also has
 * effects outside its register: a change of cache mode calls a hook and can leave a warning in the
 * diagnostics. The memory controller is tested both with its default settings and with a set
 * handed to its constructor, to which a reset must return.
 */
#include "chip/bus_config.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/diagnostics.h"
#include "core/scheduler.h"

namespace vuzo {
namespace {

// The value starts as a recognisable pattern, so a device that accepts the read but stores nothing
// does not pass for a register holding zero.
std::uint32_t rd(MmioDevice& device, std::uint32_t offset) {
    std::uint32_t value = 0xDEADBEEF;
    EXPECT_TRUE(device.read(offset, 4, value)) << device.name() << " " << device.registerName(offset);
    return value;
}

void wr(MmioDevice& device, std::uint32_t offset, std::uint32_t value) {
    EXPECT_TRUE(device.write(offset, value, 4)) << device.name() << " " << device.registerName(offset);
}

class BusConfigTest : public ::testing::Test {
protected:
    // Declared in order of dependence: the diagnostics need the scheduler, and the system
    // configuration needs the diagnostics.
    Scheduler scheduler;
    Diagnostics diag{scheduler};
    SystemConfig sysconfig{diag};
    BusPriority priority;
    MemoryController memory;
};

TEST_F(BusConfigTest, ResetValuesAndReadBackMaskedToImplementedBits) {
    struct Case {
        MmioDevice& device;
        std::uint32_t offset;
        std::uint32_t reset;
        // What reads back after writing all ones. For BANKSIZE that is 0x17, so bit 3 and
        // everything above bit 4 are dropped.
        std::uint32_t allOnesReadBack;
    };
    const Case cases[] = {
        {sysconfig, SystemConfig::SYSCFG, 0x00000001, 0x0000003F},
        {sysconfig, SystemConfig::NCACHBE0, 0x00000000, 0xFFFFFFFF},
        {sysconfig, SystemConfig::NCACHBE1, 0x00000000, 0xFFFFFFFF},
        {priority, BusPriority::SBUSCON, 0x80001B1B, 0x8000FFFF},
        {memory, MemoryController::BWSCON, 0x00000000, 0xFFFFFFF0},
        {memory, MemoryController::BANKCON0, 0x00000700, 0x00007FFF},
        {memory, MemoryController::BANKCON0 + 5 * 4, 0x00000700, 0x00007FFF},
        {memory, MemoryController::BANKCON0 + 6 * 4, 0x00018008, 0x0001FFFF},
        {memory, MemoryController::BANKCON7, 0x00018008, 0x0001FFFF},
        {memory, MemoryController::REFRESH, 0x00AC0000, 0x00FF07FF},
        {memory, MemoryController::BANKSIZE, 0x00000000, 0x00000017},
        {memory, MemoryController::MRSRB6, 0x00000020, 0x000003FF},
        {memory, MemoryController::MRSRB7, 0x00000020, 0x000003FF},
    };
    for (const Case& c : cases) {
        // Several rows share a device, so each begins with a reset to remove what the previous row
        // wrote.
        c.device.reset();
        EXPECT_EQ(rd(c.device, c.offset), c.reset) << c.device.registerName(c.offset);
        wr(c.device, c.offset, 0xFFFFFFFF);
        EXPECT_EQ(rd(c.device, c.offset), c.allOnesReadBack) << c.device.registerName(c.offset);
        wr(c.device, c.offset, 0);
        EXPECT_EQ(rd(c.device, c.offset), 0u) << c.device.registerName(c.offset);
    }
}

TEST_F(BusConfigTest, RefusesOffsetsWithoutARegister) {
    std::uint32_t value = 0;
    EXPECT_FALSE(sysconfig.read(0xC, 4, value));
    EXPECT_FALSE(priority.read(0x4, 4, value));
    EXPECT_FALSE(memory.read(0x34, 4, value));
    // The write is refused for its offset, which is not on a word boundary; the one below is
    // refused for its width, as a single byte at a valid offset.
    EXPECT_FALSE(memory.write(0x06, 0, 4));
    EXPECT_FALSE(sysconfig.write(SystemConfig::SYSCFG, 0, 1));
}

TEST_F(BusConfigTest, SbusconCurrentPrioritiesMirrorTheProgrammedOnes) {
    // The firmware's write: fixed priorities, LCD DMA first.
    wr(priority, BusPriority::SBUSCON, 0x8000001B);
    EXPECT_EQ(rd(priority, BusPriority::SBUSCON), 0x80001B1Bu);
    // The read-only fields ignore what is written to them.
    wr(priority, BusPriority::SBUSCON, 0x0000FFE4);
    // The low byte 0xE4 is copied into bits 15:8, where the written 0xFF is ignored. Bit 31 is
    // writable and goes to 0.
    EXPECT_EQ(rd(priority, BusPriority::SBUSCON), 0x0000E4E4u);
}

TEST_F(BusConfigTest, CacheModeChangesReachTheHook) {
    std::vector<bool> calls;
    // The mode is in bits 2:1, and the hook is told whether the internal RAM is visible, which is
    // so only for mode 00.
    sysconfig.onCacheModeChanged([&](bool internalRamVisible) { calls.push_back(internalRamVisible); });

    wr(sysconfig, SystemConfig::SYSCFG, 0x0);  // the firmware's write: SE off, cache mode stays 00
    wr(sysconfig, SystemConfig::SYSCFG, 0x8);  // write buffer only
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(diag.reports().empty());

    wr(sysconfig, SystemConfig::SYSCFG, 0x6);  // full cache
    wr(sysconfig, SystemConfig::SYSCFG, 0x2);  // half cache: still no SRAM on offer
    wr(sysconfig, SystemConfig::SYSCFG, 0x0);
    // The hook runs on each change of mode, even from full to half cache where its argument stays
    // false. The two modes that use the cache leave one warning each; going back to 0 adds none.
    EXPECT_EQ(calls, (std::vector<bool>{false, false, true}));
    EXPECT_TRUE(sysconfig.internalRamVisible());
    ASSERT_EQ(diag.reports().size(), 2u);
    EXPECT_EQ(diag.reports()[0].severity, Severity::Warning);

    wr(sysconfig, SystemConfig::SYSCFG, 0x6);
    sysconfig.reset();
    EXPECT_EQ(calls.back(), true) << "reset gives the SRAM back";
    EXPECT_FALSE(diag.hasFaults());
}

TEST_F(BusConfigTest, MemoryControllerResetsToTheSettingsItWasGiven) {
    MemoryControllerSettings board = kMemoryControllerChipReset;
    board.bwscon = 0x11111112;  // DW0 = 01 from the boot-width pins
    board.bankcon[6] = 0x18000;
    board.refresh = 0x009C0459;
    board.banksize = 0x16;
    MemoryController configured(board);

    EXPECT_EQ(rd(configured, MemoryController::BWSCON), 0x11111112u);
    EXPECT_EQ(rd(configured, MemoryController::BANKCON0 + 6 * 4), 0x18000u);
    EXPECT_EQ(rd(configured, MemoryController::REFRESH), 0x009C0459u);
    EXPECT_EQ(rd(configured, MemoryController::BANKSIZE), 0x16u);

    // ENDIAN and DW0 follow the pins, whatever is written.
    wr(configured, MemoryController::BWSCON, 0x22222225);
    EXPECT_EQ(rd(configured, MemoryController::BWSCON), 0x22222222u);
    wr(configured, MemoryController::REFRESH, 0);
    // The reset must bring back the settings passed in, not the chip defaults, under which REFRESH
    // would read 0x00AC0000.
    configured.reset();
    EXPECT_EQ(rd(configured, MemoryController::BWSCON), 0x11111112u);
    EXPECT_EQ(rd(configured, MemoryController::REFRESH), 0x009C0459u);
}

}  // namespace
}  // namespace vuzo
