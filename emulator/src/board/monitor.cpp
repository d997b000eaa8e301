/*
 * Prepares RAM and the core's registers as the program expects to find them at its entry, and
 * later looks up its exception handlers. Booting lays out RAM first and then sets the core to the
 * load address with a stack for each mode. The handler table starts out zeroed, and handlerFor
 * reads it from memory at each call, so it sees whatever the program has stored there since.
 */
#include "board/monitor.h"

#include <cstring>

#include "board/firmware_image.h"
#include "board/media_pack.h"
#include "bus/bus.h"
#include "core/diagnostics.h"
#include "cpu/arm_cpu.h"

namespace vuzo {

using namespace monitor_map;

std::string Monitor::tableWordName(std::uint32_t address) {
    static constexpr const char* exceptionWords[] = {"pISR_RESET", "pISR_UNDEF", "pISR_SWI", "pISR_PABORT",
                                                     "pISR_DABORT", "reserved",  "pISR_IRQ", "pISR_FIQ"};
    // The eight exception words come first and the interrupt sources follow: byte offset 0x18 is
    // index 6, pISR_IRQ, and index 8 is source 0. An address below the table wraps to a large
    // index and is shown as a plain number.
    const std::uint32_t index = (address - kHandlerTable) / 4;
    if (index < 8) return exceptionWords[index];
    if (index < 8 + kIrqSourceCount) return "pISR_" + std::string(irqSourceName(static_cast<IrqSource>(index - 8)));
    return hex32(address);
}

void checkLoadable(const FirmwareImage& image) {
    // The limit is the first address past the image's area, so an image ending exactly there still
    // fits.
    if (kLoadAddress + image.bytes.size() > kImageLimit)
        throw InputError(image.binPath + ": " + std::to_string(image.bytes.size()) + " bytes do not fit between " +
                         hex32(kLoadAddress) + " and the media at " + hex32(kImageLimit));
    const auto main = image.symbols.find("main");
    if (!main) throw InputError(image.elfPath + ": has no symbol 'main'");
    if (main->address != kLoadAddress)
        throw InputError(image.elfPath + ": main is at " + hex32(main->address) + ", not at the load address " +
                         hex32(kLoadAddress));
}

void Monitor::layOutRam(std::span<std::uint8_t> ram, const FirmwareImage* image, const MediaPack* media) {
    // The fill comes first because the image, the media and the table are then written over it.
    for (std::size_t i = 0; i + 4 <= ram.size(); i += 4) std::memcpy(&ram[i], &kRamFillPattern, 4);
    const auto put = [&](std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
        // Nothing is written unless all of it fits. The size is tested before the subtraction,
        // which would otherwise wrap: in 100 bytes of RAM, 10 bytes fit at offsets up to 90.
        if (address < memory_map::kRamBase || bytes.size() > ram.size() ||
            address - memory_map::kRamBase > ram.size() - bytes.size())
            return false;
        std::memcpy(&ram[address - memory_map::kRamBase], bytes.data(), bytes.size());
        return true;
    };
    if (image != nullptr) {
        checkLoadable(*image);
        put(kLoadAddress, image->bytes);
    }
    // Media are placed only together with an image.
    if (image != nullptr && media != nullptr) {
        for (const MediaEntry& entry : media->entries()) {
            if (!put(entry.address, entry.bytes))
                throw InputError(media->manifestPath() + ":" + std::to_string(entry.line) + ": " + entry.name +
                                 " does not fit in RAM at " + hex32(entry.address));
        }
    }
    // The monitor's own table starts empty.
    put(kHandlerTable, std::vector<std::uint8_t>(0x100, 0));
}

void Monitor::boot(const FirmwareImage& image, const MediaPack* media) {
    // A refused image or entry throws before the core is touched, though RAM has been filled by
    // then.
    layOutRam(bus_.ram(), &image, media);
    enterAtLoadAddress();
}

void Monitor::bootEmpty() {
    layOutRam(bus_.ram(), nullptr, nullptr);
    enterAtLoadAddress();
}

void Monitor::enterAtLoadAddress() {
    cpu_.resetCore(kLoadAddress);
    cpu_.setBankedReg(arm_mode::kIrq, 13, kIrqStackTop);
    cpu_.setBankedReg(arm_mode::kFiq, 13, kFiqStackTop);
    cpu_.setBankedReg(arm_mode::kAbort, 13, kAbortStackTop);
    cpu_.setBankedReg(arm_mode::kUndefined, 13, kUndefinedStackTop);
    // System and user mode share one r13, so this sets the user stack.
    cpu_.setBankedReg(arm_mode::kSystem, 13, kUserStackTop);
    // Written through the current mode, which is supervisor after an ARM reset, so it must follow
    // resetCore.
    cpu_.setReg(13, kSupervisorStackTop);
    cpu_.setReg(14, 0);  // main never returns; a return would fetch from the ROM's reset vector
}

std::optional<std::uint32_t> Monitor::handlerFor(ArmException exception, std::optional<IrqSource> source) {
    // A source has a word of its own, source 3 at kSourceWords + 12; without one, the exception's
    // vector is the offset into the table.
    const std::uint32_t word = source ? kSourceWords + 4 * static_cast<std::uint32_t>(*source)
                                      : kHandlerTable + entryOf(exception).vector;
    std::uint32_t handler = 0;
    bus_.readMemory(word, &handler, 4);
    const bool inRam = handler >= memory_map::kRamBase && handler - memory_map::kRamBase < memory_map::kRamSize;
    // Zero means that no handler was stored. The address must also be a multiple of four, as ARM
    // instructions are, so a Thumb address with bit 0 set is refused.
    if (handler == 0 || !inRam || (handler & 3) != 0) {
        diag_.fault(std::string(exceptionName(exception)) + (source ? " from " + std::string(irqSourceName(*source)) : "") +
                    ": no handler in " + tableWordName(word) + " (" + hex32(word) + " holds " + hex32(handler) + ")");
        return std::nullopt;
    }
    return handler;
}

}  // namespace vuzo
