// The board's address decoding, as the CPU sees it: the three memories (ROM,
// SDRAM, the chip's internal SRAM) and the windows of memory-mapped devices,
// the chip's special function registers and the board's devices in their
// banks. The CPU maps the memories directly into Unicorn and sends every
// access inside a device window here. Accesses that hit no register are
// reported through Diagnostics; every device write can be logged in order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bus/mmio_device.h"
#include "core/time.h"

namespace vuzo {

class Diagnostics;
class Scheduler;

namespace memory_map {
inline constexpr std::uint32_t kRomBase = 0x00000000;
inline constexpr std::uint32_t kRomSize = 2u << 20;
inline constexpr std::uint32_t kSfrBase = 0x01C00000;
inline constexpr std::uint32_t kSfrSize = 0x00400000;
inline constexpr std::uint32_t kRamBase = 0x0C000000;
inline constexpr std::uint32_t kRamSize = 8u << 20;
inline constexpr std::uint32_t kInternalRamBase = 0x10000000;
inline constexpr std::uint32_t kInternalRamSize = 8u << 10;
// Special function register blocks are aligned to 16 KB.
inline constexpr std::uint32_t kSfrBlockSize = 0x4000;
}  // namespace memory_map

struct DeviceWrite {
    std::uint32_t address;
    std::uint32_t value;
    std::uint8_t size;
    std::uint32_t pc;
    Picos time;
};

class Bus {
public:
    // A device window in one of the external banks (the board's devices):
    // decoded only while `selected` says the bank's chip select is active.
    struct Window {
        std::uint32_t base;
        std::uint32_t size;
        MmioDevice* device;
        std::function<bool()> selected;
        std::string bankName;
    };

    Bus(Scheduler& scheduler, Diagnostics& diag);

    std::vector<std::uint8_t>& rom() { return rom_; }
    std::vector<std::uint8_t>& ram() { return ram_; }
    std::vector<std::uint8_t>& internalRam() { return internalRam_; }

    // A chip block at `base` (inside the SFR area, aligned to its 16 KB block).
    void attachSfr(std::uint32_t base, MmioDevice& device);
    // A board device in an external bank; `size` a multiple of 4 KB.
    void attachWindow(Window window);
    const std::vector<Window>& windows() const { return windows_; }

    // Accesses from the CPU, by absolute address.
    std::uint32_t sfrRead(std::uint32_t address, unsigned size);
    void sfrWrite(std::uint32_t address, std::uint32_t value, unsigned size);
    std::uint32_t windowRead(const Window& window, std::uint32_t address, unsigned size);
    void windowWrite(const Window& window, std::uint32_t address, std::uint32_t value, unsigned size);

    // A device register read for a busy-wait detector: the value a CPU read
    // of `size` bytes at `address` would give now, and until when it holds
    // (MmioDevice::stableUntil). False, with nothing read, where the register
    // is not decoded or its read could change something (until <= now).
    bool readStable(std::uint32_t address, unsigned size, std::uint32_t& value, Picos& until);

    // Host access to memory (loader, harness): false if [address, +length)
    // is not all inside one memory.
    bool readMemory(std::uint32_t address, void* out, std::size_t length) const;
    bool writeMemory(std::uint32_t address, const void* data, std::size_t length);
    std::uint8_t* memoryPointer(std::uint32_t address, std::size_t length);

    void setWriteLogging(bool on) { logWrites_ = on; }
    const std::vector<DeviceWrite>& writeLog() const { return writeLog_; }
    void clearWriteLog() { writeLog_.clear(); }

    // PC of the basic block being executed, for the write log and reports.
    void setPcSource(const std::uint32_t* pc) { pc_ = pc; }

    // Name of the register at an absolute address, "" if unknown.
    std::string registerName(std::uint32_t address) const;

    void resetDevices();

private:
    MmioDevice* sfrDevice(std::uint32_t address, std::uint32_t& offset) const;
    // The device whose register lies at `address` (a window's only while its
    // chip select is on, if `onlyIfSelected`); null where there is none.
    MmioDevice* deviceAt(std::uint32_t address, std::uint32_t& offset, bool onlyIfSelected) const;
    void logWrite(std::uint32_t address, std::uint32_t value, unsigned size);
    void reportUnmodelled(const char* what, std::uint32_t address, unsigned size, const MmioDevice* device,
                          std::uint32_t value, bool isWrite);

    Scheduler& scheduler_;
    Diagnostics& diag_;
    std::vector<std::uint8_t> rom_;
    std::vector<std::uint8_t> ram_;
    std::vector<std::uint8_t> internalRam_;
    std::vector<MmioDevice*> sfrBlocks_;  // one entry per 16 KB block of the SFR area
    std::vector<std::uint32_t> sfrBases_;
    std::vector<Window> windows_;
    bool logWrites_ = false;
    std::vector<DeviceWrite> writeLog_;
    const std::uint32_t* pc_ = nullptr;
};

}  // namespace vuzo
