/*
 * Turns an absolute address into a device and an offset, or into a pointer to memory. Register
 * addresses are resolved through a table with one slot per 16 KB block, board addresses by walking
 * the windows in the order they were attached. A device that answers false becomes a diagnostics
 * fault, and the failed read gives 0. Device writes are logged before they are decoded, while host
 * copies go straight to the byte vectors, past the devices and the log.
 */
#include "bus/bus.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "core/diagnostics.h"
#include "core/scheduler.h"

namespace vuzo {

using namespace memory_map;

Bus::Bus(Scheduler& scheduler, Diagnostics& diag)
    : scheduler_(scheduler),
      diag_(diag),
      rom_(kRomSize, 0xFF),  // erased flash
      ram_(kRamSize, 0),
      internalRam_(kInternalRamSize, 0),
      sfrBlocks_(kSfrSize / kSfrBlockSize, nullptr),
      sfrBases_(kSfrSize / kSfrBlockSize, 0) {}

// The slot is the distance from the start of the area in 16 KB steps: 0x01D18000 gives 0x118000 /
// 0x4000 = 70. One device may be attached at several bases; a second device at the same base
// replaces the first.
void Bus::attachSfr(std::uint32_t base, MmioDevice& device) {
    if (base < kSfrBase || base >= kSfrBase + kSfrSize || base % kSfrBlockSize != 0)
        throw std::invalid_argument("SFR block " + hex32(base) + " outside the register area or misaligned");
    const std::size_t index = (base - kSfrBase) / kSfrBlockSize;
    sfrBlocks_.at(index) = &device;
    sfrBases_.at(index) = base;
}

void Bus::attachWindow(Window window) {
    if (window.size == 0 || window.size % 0x1000 != 0 || window.base % 0x1000 != 0)
        throw std::invalid_argument("device window at " + hex32(window.base) + " must be whole 4 KB pages");
    windows_.push_back(std::move(window));
}

// An address below the area wraps to a huge index in the unsigned subtraction, so the one size
// check catches both sides. On an empty slot `offset` is set too but means nothing: test the
// pointer first.
MmioDevice* Bus::sfrDevice(std::uint32_t address, std::uint32_t& offset) const {
    const std::size_t index = (address - kSfrBase) / kSfrBlockSize;
    if (index >= sfrBlocks_.size()) return nullptr;
    offset = address - sfrBases_[index];
    return sfrBlocks_[index];
}

MmioDevice* Bus::deviceAt(std::uint32_t address, std::uint32_t& offset, bool onlyIfSelected) const {
    if (address >= kSfrBase && address - kSfrBase < kSfrSize) return sfrDevice(address, offset);
    for (const Window& w : windows_) {
        // Comparing the distance with the size, not the address with base + size, keeps a window
        // at the top of the address space from wrapping.
        if (address < w.base || address - w.base >= w.size) continue;
        // A bank that is switched off ends the search: later windows are not tried.
        if (onlyIfSelected && w.selected && !w.selected()) return nullptr;
        offset = address - w.base;
        return w.device;
    }
    return nullptr;
}

bool Bus::readStable(std::uint32_t address, unsigned size, std::uint32_t& value, Picos& until) {
    std::uint32_t offset = 0;
    MmioDevice* device = deviceAt(address, offset, true);
    if (device == nullptr) return false;
    // Asked before the read, because a read with a side effect must not happen here; an `until` no
    // later than now rules it out. A read the device then refuses gives false, without the fault
    // sfrRead() would raise.
    until = device->stableUntil(offset, size);
    if (until <= scheduler_.now()) return false;
    // The device vouches that the read has no side effect.
    return device->read(offset, size, value);
}

void Bus::reportUnmodelled(const char* what, std::uint32_t address, unsigned size, const MmioDevice* device,
                           std::uint32_t value, bool isWrite) {
    std::string text = std::string(isWrite ? "write" : "read") + " of " + std::to_string(size * 8) + " bits at " +
                       hex32(address) + ": " + what;
    if (device != nullptr) text += " in " + std::string(device->name());
    if (isWrite) text += " (value " + hex32(value) + ")";
    diag_.fault(std::move(text));
}

std::uint32_t Bus::sfrRead(std::uint32_t address, unsigned size) {
    std::uint32_t offset = 0;
    MmioDevice* device = sfrDevice(address, offset);
    std::uint32_t value = 0;
    if (device == nullptr) {
        reportUnmodelled("no peripheral block there", address, size, nullptr, 0, false);
    } else if (!device->read(offset, size, value)) {
        reportUnmodelled("unmodelled register", address, size, device, 0, false);
        value = 0;
    }
    return value;
}

void Bus::sfrWrite(std::uint32_t address, std::uint32_t value, unsigned size) {
    // Logged first, so writes that no register takes are in the log too.
    logWrite(address, value, size);
    std::uint32_t offset = 0;
    MmioDevice* device = sfrDevice(address, offset);
    if (device == nullptr) {
        reportUnmodelled("no peripheral block there", address, size, nullptr, value, true);
    } else if (!device->write(offset, value, size)) {
        reportUnmodelled("unmodelled register", address, size, device, value, true);
    }
}

std::uint32_t Bus::windowRead(const Window& window, std::uint32_t address, unsigned size) {
    // A window without a `selected` function counts as enabled. When the bank is off, the device
    // is not touched.
    if (window.selected && !window.selected()) {
        diag_.fault("read at " + hex32(address) + " while " + window.bankName + " is not enabled");
        return 0;
    }
    std::uint32_t value = 0;
    if (!window.device->read(address - window.base, size, value)) {
        reportUnmodelled("nothing decoded there", address, size, window.device, 0, false);
        value = 0;
    }
    return value;
}

void Bus::windowWrite(const Window& window, std::uint32_t address, std::uint32_t value, unsigned size) {
    logWrite(address, value, size);
    if (window.selected && !window.selected()) {
        diag_.fault("write of " + hex32(value) + " at " + hex32(address) + " while " + window.bankName +
                    " is not enabled");
        return;
    }
    if (!window.device->write(address - window.base, value, size))
        reportUnmodelled("nothing decoded there", address, size, window.device, value, true);
}

void Bus::logWrite(std::uint32_t address, std::uint32_t value, unsigned size) {
    if (!logWrites_) return;
    writeLog_.push_back(DeviceWrite{address, value, static_cast<std::uint8_t>(size), pc_ ? *pc_ : 0u,
                                    scheduler_.now()});
}

// The whole range must fit in one memory: 4 bytes at 0x0C7FFFFE start at offset 0x7FFFFE and would
// end at 0x800002, past the 8 MB of RAM, so the answer is null. The 64-bit offset keeps the sum
// from wrapping at 32 bits.
std::uint8_t* Bus::memoryPointer(std::uint32_t address, std::size_t length) {
    auto inside = [&](std::uint32_t base, std::vector<std::uint8_t>& mem) -> std::uint8_t* {
        if (address < base) return nullptr;
        const std::uint64_t offset = address - base;
        if (offset + length > mem.size()) return nullptr;
        return mem.data() + offset;
    };
    if (auto* p = inside(kRamBase, ram_)) return p;
    if (auto* p = inside(kRomBase, rom_)) return p;
    if (auto* p = inside(kInternalRamBase, internalRam_)) return p;
    return nullptr;
}

bool Bus::readMemory(std::uint32_t address, void* out, std::size_t length) const {
    const std::uint8_t* p = const_cast<Bus*>(this)->memoryPointer(address, length);
    if (p == nullptr) return false;
    std::memcpy(out, p, length);
    return true;
}

// ROM counts as writable here; a caller that must respect it, as Bdma::writeUnit() does, checks
// the address first.
bool Bus::writeMemory(std::uint32_t address, const void* data, std::size_t length) {
    std::uint8_t* p = memoryPointer(address, length);
    if (p == nullptr) return false;
    std::memcpy(p, data, length);
    return true;
}

std::string Bus::registerName(std::uint32_t address) const {
    std::uint32_t offset = 0;
    // Named whether or not its chip select is on.
    if (const MmioDevice* d = deviceAt(address, offset, false)) return std::string(d->registerName(offset));
    return {};
}

// A device can sit in several blocks or windows; collecting the pointers first resets each one
// once, register blocks in address order, then windows. The memories keep their contents.
void Bus::resetDevices() {
    std::vector<MmioDevice*> seen;
    for (MmioDevice* d : sfrBlocks_)
        if (d != nullptr && std::find(seen.begin(), seen.end(), d) == seen.end()) seen.push_back(d);
    for (const Window& w : windows_)
        if (std::find(seen.begin(), seen.end(), w.device) == seen.end()) seen.push_back(w.device);
    for (MmioDevice* d : seen) d->reset();
}

}  // namespace vuzo
