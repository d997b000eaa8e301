// S3C44B0X system bus configuration, after the Samsung S3C44B0X RISC
// microprocessor user's manual (chapters "Processor core and system bus",
// "Memory controller" and "Unified cache"): three small register blocks whose
// settings have no timing effect in this emulator.
//
// SystemConfig, SYSCFG and NCACHBE0/1. SYSCFG as read here: SE [0] (stall
// enable), CM [2:1] (cache mode: 00 the 8 KB are internal SRAM, 01 half cache,
// 10 reserved, 11 full cache), WE [3] (write buffer), RSE [4] (read stall) and
// DA [5] (data abort). Only CM matters to the board: leaving 00 takes the
// internal SRAM away, which the hook reports. The cache is not modelled
// (warning; accesses keep going to memory), so neither are its LRU and tag
// areas; half-cache mode is treated like full cache, its remaining 4 KB of SRAM
// are not offered. The write buffer and the stall bits only read back.
//
// BusPriority, SBUSCON: FIX [31] and the programmed priorities of LCD_DMA,
// ZDMA, BDMA and nBREQ [7:0] (2 bits each, LCD_DMA in 7..6) read back; the
// current-priority fields S_LCD_DMA..S_nBREQ [15:8] are read-only. Nothing
// arbitrates a bus here, so the current priorities never rotate and always read
// as the programmed ones, in round-robin mode too.
//
// MemoryController, BWSCON .. MRSRB7: read back only. BWSCON's ENDIAN [0] and
// DW0 [2:1] follow the board's pins and are read-only. On this board the
// resident monitor sets the controller up before anything else runs, so reset()
// restores the settings the constructor was given, which the board fills in
// with what its monitor leaves; kMemoryControllerChipReset holds the manual's
// reset values. The manual leaves MRSRB6/7 undefined after reset: 0x20 is used
// (CAS latency 2; WBL, TM, BT and BL each have a single legal value, 0).
//
// All registers are 32-bit only; unimplemented bits read 0.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "bus/mmio_device.h"
#include "core/saved_state.h"

namespace vuzo {

class Diagnostics;

// Saved with the board (see core/saved_state.h).
struct SystemConfigState {
    static constexpr unsigned kVersion = 1;
    std::uint32_t syscfg_ = 0;
    std::uint32_t ncachbe0_ = 0;
    std::uint32_t ncachbe1_ = 0;
    bool operator==(const SystemConfigState&) const = default;
};

class SystemConfig : public MmioDevice, public Saves<SystemConfigState> {
public:
    static constexpr std::uint32_t kBase = 0x01C00000;

    static constexpr std::uint32_t SYSCFG = 0x0;
    static constexpr std::uint32_t NCACHBE0 = 0x4;
    static constexpr std::uint32_t NCACHBE1 = 0x8;

    explicit SystemConfig(Diagnostics& diag);

    std::string_view name() const override { return "system configuration"; }
    bool read(std::uint32_t offset, unsigned size, std::uint32_t& value) override;
    bool write(std::uint32_t offset, std::uint32_t value, unsigned size) override;
    void reset() override;
    std::string_view registerName(std::uint32_t offset) const override;

    // Called when SYSCFG's cache mode changes: true while the 8 KB are SRAM.
    void onCacheModeChanged(std::function<void(bool internalRamVisible)> hook) { cacheModeChanged_ = std::move(hook); }
    bool internalRamVisible() const;

private:
    void setSyscfg(std::uint32_t value);

    Diagnostics& diag_;
    std::function<void(bool)> cacheModeChanged_;
};

struct BusPriorityState {
    static constexpr unsigned kVersion = 1;
    std::uint32_t sbuscon_ = 0;  // the writable bits only
    bool operator==(const BusPriorityState&) const = default;
};

class BusPriority : public MmioDevice, public Saves<BusPriorityState> {
public:
    static constexpr std::uint32_t kBase = 0x01C40000;

    static constexpr std::uint32_t SBUSCON = 0x0;

    BusPriority();

    std::string_view name() const override { return "bus priority"; }
    bool read(std::uint32_t offset, unsigned size, std::uint32_t& value) override;
    bool write(std::uint32_t offset, std::uint32_t value, unsigned size) override;
    void reset() override;
    std::string_view registerName(std::uint32_t offset) const override;
};

struct MemoryControllerSettings {
    std::uint32_t bwscon;
    std::array<std::uint32_t, 8> bankcon;
    std::uint32_t refresh;
    std::uint32_t banksize;
    std::uint32_t mrsrb6;
    std::uint32_t mrsrb7;
    bool operator==(const MemoryControllerSettings&) const = default;
};

inline constexpr MemoryControllerSettings kMemoryControllerChipReset{
    .bwscon = 0x00000000,
    .bankcon = {0x0700, 0x0700, 0x0700, 0x0700, 0x0700, 0x0700, 0x18008, 0x18008},
    .refresh = 0x00AC0000,
    .banksize = 0x0,
    .mrsrb6 = 0x20,
    .mrsrb7 = 0x20,
};

struct MemoryControllerState {
    static constexpr unsigned kVersion = 1;
    MemoryControllerSettings regs_{};
    bool operator==(const MemoryControllerState&) const = default;
};

class MemoryController : public MmioDevice, public Saves<MemoryControllerState> {
public:
    static constexpr std::uint32_t kBase = 0x01C80000;

    static constexpr std::uint32_t BWSCON = 0x00;
    static constexpr std::uint32_t BANKCON0 = 0x04;  // BANKCON1..7 follow at 4-byte steps
    static constexpr std::uint32_t BANKCON7 = 0x20;
    static constexpr std::uint32_t REFRESH = 0x24;
    static constexpr std::uint32_t BANKSIZE = 0x28;
    static constexpr std::uint32_t MRSRB6 = 0x2C;
    static constexpr std::uint32_t MRSRB7 = 0x30;

    explicit MemoryController(const MemoryControllerSettings& atReset = kMemoryControllerChipReset);

    std::string_view name() const override { return "memory controller"; }
    bool read(std::uint32_t offset, unsigned size, std::uint32_t& value) override;
    bool write(std::uint32_t offset, std::uint32_t value, unsigned size) override;
    void reset() override;
    std::string_view registerName(std::uint32_t offset) const override;

private:
    MemoryControllerSettings atReset_;
};

}  // namespace vuzo
