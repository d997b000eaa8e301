/*
 * Three register blocks keep what the guest writes, cut down to the bits each register implements,
 * and hand it back on reads; an access that is not 32 bits wide, or whose offset matches no
 * register, returns false and changes nothing. SYSCFG alone acts beyond its own storage: its
 * writes and its reset both pass through setSyscfg, which compares cache modes and reports a
 * change to the hook. SBUSCON and BWSCON are partly composed, the first when read, the second when
 * written.
 */
#include "chip/bus_config.h"

#include "core/diagnostics.h"

namespace vuzo {

namespace {

constexpr std::uint32_t kSyscfgBits = 0x3F;
constexpr unsigned kCacheModeShift = 1;
constexpr std::uint32_t kCacheModeBits = 0x3u << kCacheModeShift;

// SBUSCON: FIX [31] and the programmed priorities [7:0] are writable; [15:8] mirror [7:0].
constexpr std::uint32_t kSbusconWritable = 0x800000FF;

// BWSCON: ENDIAN [0] and DW0 [2:1] come from pins, bit 3 is reserved.
constexpr std::uint32_t kBwsconWritable = 0xFFFFFFF0;
// Bit 3 is in neither this mask nor the writable one, so it is 0 after any write of BWSCON.
constexpr std::uint32_t kBwsconPins = 0x7;
constexpr std::uint32_t kBankconBits = 0x7FFF;     // Tacs .. PMC
constexpr std::uint32_t kBankcon67Bits = 0x1FFFF;  // MT [16:15] on top
constexpr std::uint32_t kRefreshBits = 0xFF07FF;   // REFEN, TREFMD, Trp, Trc, Tchr, refresh counter
constexpr std::uint32_t kBanksizeBits = 0x17;      // SCLKEN [4], BK76MAP [2:0]
constexpr std::uint32_t kMrsrBits = 0x3FF;         // WBL, TM, CL, BT, BL

}  // namespace

// --- SystemConfig ---

SystemConfig::SystemConfig(Diagnostics& diag) : diag_(diag) { reset(); }

void SystemConfig::reset() {
    // Going through setSyscfg rather than assigning the field lets the hook hear that the SRAM is
    // back when a reset leaves a cache mode. If the mode was 00 already, as during construction,
    // nothing is reported.
    setSyscfg(0x01);
    ncachbe0_ = 0;
    ncachbe1_ = 0;
}

std::string_view SystemConfig::registerName(std::uint32_t offset) const {
    switch (offset) {
        case SYSCFG: return "SYSCFG";
        case NCACHBE0: return "NCACHBE0";
        case NCACHBE1: return "NCACHBE1";
        default: return {};
    }
}

bool SystemConfig::internalRamVisible() const { return (syscfg_ & kCacheModeBits) == 0; }

void SystemConfig::setSyscfg(std::uint32_t value) {
    // Taken before the store, since it needs the old mode. Going from 0x01 to 0x07 gives 0x06 &
    // 0x06 = 6, a change; going from 0x01 to 0x09 gives 0x08 & 0x06 = 0, so only the stored value
    // moves.
    const std::uint32_t changed = (syscfg_ ^ value) & kCacheModeBits;
    syscfg_ = value & kSyscfgBits;
    if (!changed) return;
    if (!internalRamVisible())
        diag_.warning("SYSCFG " + hex32(syscfg_) + " switches the cache on; the cache is not modelled");
    // Called after the store, so a hook that asks internalRamVisible() gets the new answer. A
    // switch between two cache modes also lands here and reports false again.
    if (cacheModeChanged_) cacheModeChanged_(internalRamVisible());
}

bool SystemConfig::read(std::uint32_t offset, unsigned size, std::uint32_t& value) {
    if (size != 4) return false;
    switch (offset) {
        case SYSCFG: value = syscfg_; return true;
        case NCACHBE0: value = ncachbe0_; return true;
        case NCACHBE1: value = ncachbe1_; return true;
        default: return false;
    }
}

bool SystemConfig::write(std::uint32_t offset, std::uint32_t value, unsigned size) {
    if (size != 4) return false;
    switch (offset) {
        case SYSCFG: setSyscfg(value & kSyscfgBits); return true;
        case NCACHBE0: ncachbe0_ = value; return true;
        case NCACHBE1: ncachbe1_ = value; return true;
        default: return false;
    }
}

// --- BusPriority ---

BusPriority::BusPriority() { reset(); }

// The mask drops the mirrored byte, leaving 0x8000001B in the state; read() rebuilds 0x80001B1B
// from it.
void BusPriority::reset() { sbuscon_ = 0x80001B1B & kSbusconWritable; }

std::string_view BusPriority::registerName(std::uint32_t offset) const {
    return offset == SBUSCON ? "SBUSCON" : std::string_view{};
}

bool BusPriority::read(std::uint32_t offset, unsigned size, std::uint32_t& value) {
    if (size != 4 || offset != SBUSCON) return false;
    // The low byte is copied to [15:8] on each read, so the two fields cannot disagree and the
    // saved state needs only one of them.
    value = sbuscon_ | ((sbuscon_ & 0xFF) << 8);
    return true;
}

bool BusPriority::write(std::uint32_t offset, std::uint32_t value, unsigned size) {
    if (size != 4 || offset != SBUSCON) return false;
    sbuscon_ = value & kSbusconWritable;
    return true;
}

// --- MemoryController ---

MemoryController::MemoryController(const MemoryControllerSettings& atReset) : atReset_(atReset) { regs_ = atReset; }

void MemoryController::reset() { regs_ = atReset_; }

std::string_view MemoryController::registerName(std::uint32_t offset) const {
    static constexpr std::array<std::string_view, 13> kNames{
        "BWSCON",   "BANKCON0", "BANKCON1", "BANKCON2", "BANKCON3", "BANKCON4", "BANKCON5",
        "BANKCON6", "BANKCON7", "REFRESH",  "BANKSIZE", "MRSRB6",   "MRSRB7",
    };
    // The names are in register order, one per word: offset 0x24 gives index 9, REFRESH. Unaligned
    // offsets and those past 0x30 have no name.
    if (offset % 4 != 0 || offset / 4 >= kNames.size()) return {};
    return kNames[offset / 4];
}

bool MemoryController::read(std::uint32_t offset, unsigned size, std::uint32_t& value) {
    if (size != 4) return false;
    if (offset >= BANKCON0 && offset <= BANKCON7 && offset % 4 == 0) {
        value = regs_.bankcon[(offset - BANKCON0) / 4];
        return true;
    }
    switch (offset) {
        case BWSCON: value = regs_.bwscon; return true;
        case REFRESH: value = regs_.refresh; return true;
        case BANKSIZE: value = regs_.banksize; return true;
        case MRSRB6: value = regs_.mrsrb6; return true;
        case MRSRB7: value = regs_.mrsrb7; return true;
        default: return false;
    }
}

bool MemoryController::write(std::uint32_t offset, std::uint32_t value, unsigned size) {
    if (size != 4) return false;
    if (offset >= BANKCON0 && offset <= BANKCON7 && offset % 4 == 0) {
        const unsigned bank = (offset - BANKCON0) / 4;
        // Banks 6 and 7 keep two more bits than the others: offset 0x1C gives (0x1C - 0x04) / 4 =
        // 6, so the 17-bit mask applies.
        regs_.bankcon[bank] = value & (bank >= 6 ? kBankcon67Bits : kBankconBits);
        return true;
    }
    switch (offset) {
        // The pin bits come from the reset settings, not from the current value or the guest's.
        // With 0x2 in them at reset, writing 0x11111115 stores 0x11111112.
        case BWSCON: regs_.bwscon = (value & kBwsconWritable) | (atReset_.bwscon & kBwsconPins); return true;
        case REFRESH: regs_.refresh = value & kRefreshBits; return true;
        case BANKSIZE: regs_.banksize = value & kBanksizeBits; return true;
        case MRSRB6: regs_.mrsrb6 = value & kMrsrBits; return true;
        case MRSRB7: regs_.mrsrb7 = value & kMrsrBits; return true;
        default: return false;
    }
}

}  // namespace vuzo
