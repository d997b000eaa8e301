// What the board's resident monitor does for the firmware, done by the
// emulator instead of by ROM code: it loads the image and the media pack into
// RAM, sets up the exception stacks, stops the watchdog and enters
// `main` in supervisor mode. Afterwards it routes every exception and every
// interrupt through its table of handler addresses at the top of RAM: the
// core enters the exception's mode as usual and continues at the address held
// in the matching table word (for a vectored IRQ, the source's own word).
//
// RAM is filled with kRamFillPattern before anything is loaded, as memory
// that nobody has written is not zero on a real board. The pattern is an
// undefined instruction, so a jump into unwritten memory traps at once. The
// monitor clears its own table: a table word that still holds 0 when its
// exception happens is reported as "no handler" and ends the run.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "chip/interrupt_source.h"
#include "cpu/exceptions.h"

namespace vuzo {

class ArmCpu;
class Bus;
class Diagnostics;
struct FirmwareImage;
class MediaPack;

namespace monitor_map {
inline constexpr std::uint32_t kLoadAddress = 0x0C060000;
inline constexpr std::uint32_t kHandlerTable = 0x0C7FFF00;
inline constexpr std::uint32_t kSourceWords = kHandlerTable + 0x20;  // word of source bit b at +4b
// Stacks grow down from just below the table, clear of the image and the media.
inline constexpr std::uint32_t kIrqStackTop = 0x0C7FF000;
inline constexpr std::uint32_t kFiqStackTop = 0x0C7FD000;
inline constexpr std::uint32_t kAbortStackTop = 0x0C7FC000;
inline constexpr std::uint32_t kUndefinedStackTop = 0x0C7FB000;
inline constexpr std::uint32_t kSupervisorStackTop = 0x0C7FA000;
inline constexpr std::uint32_t kUserStackTop = 0x0C7F0000;
inline constexpr std::uint32_t kImageLimit = 0x0C080000;  // the first picture lies here
// From here up RAM holds the mode stacks and the table, kept clear of the
// media; the system-mode stack, which the firmware does not use, grows below.
inline constexpr std::uint32_t kMonitorAreaBase = 0x0C7F0000;
}  // namespace monitor_map

inline constexpr std::uint32_t kRamFillPattern = 0xE7F0DEF0;  // permanently undefined in ARM state

// Throws InputError unless `image` fits below the media and starts with main.
void checkLoadable(const FirmwareImage& image);

class Monitor {
public:
    Monitor(Bus& bus, ArmCpu& cpu, Diagnostics& diag) : bus_(bus), cpu_(cpu), diag_(diag) {}

    // Fills RAM, loads the image and the media (if any) and leaves the core
    // at `main`. Throws InputError if the image does not fit where it must go.
    void boot(const FirmwareImage& image, const MediaPack* media = nullptr);
    // Everything boot() does but loading: the stacks, the empty table and the
    // core in SVC mode at the load address, where RAM still holds the fill
    // pattern. A debugger (or a probe on a real board) loads the program.
    void bootEmpty();

    // The vector resolver for the CPU.
    std::optional<std::uint32_t> handlerFor(ArmException exception, std::optional<IrqSource> source);

    static std::string tableWordName(std::uint32_t address);

    // What boot() (or, with no image, bootEmpty()) leaves in SDRAM: the fill
    // pattern, the image and the media, and the empty table.
    static void layOutRam(std::span<std::uint8_t> ram, const FirmwareImage* image, const MediaPack* media);

private:
    void enterAtLoadAddress();

    Bus& bus_;
    ArmCpu& cpu_;
    Diagnostics& diag_;
};

}  // namespace vuzo
