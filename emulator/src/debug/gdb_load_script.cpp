/*
 * Builds the text of a gdb command script and returns it as a string. The image is checked first
 * and each path is vetted as it is streamed, so a refused image or path throws before the caller
 * gets a partial script. The script restores the image, then the media entries, and sets the mode
 * and pc last, just before it continues.
 */
#include "debug/gdb_load_script.h"

#include <filesystem>
#include <sstream>

#include "board/firmware_image.h"
#include "board/media_pack.h"
#include "board/monitor.h"
#include "core/diagnostics.h"

namespace vuzo {

namespace {

// The CPSR main is entered with: SVC mode, IRQ and FIQ masked, ARM state.
constexpr std::uint32_t kEntryModeBits = 0xD3;

std::string commandPath(const std::string& path) {
    const std::string absolute = std::filesystem::absolute(path).lexically_normal().string();
    // The bytes are read as unsigned, so a UTF-8 byte such as 0xC3 is not taken for a negative
    // value below the blank.
    for (unsigned char c : absolute) {
        if (c <= ' ' || c == 0x7F || c == '"' || c == '\'' || c == '\\')
            throw InputError(absolute +
                             ": gdb cannot name this file in a command (it holds a blank, a quote, a backslash or a "
                             "control character); move it to a plain path");
    }
    return absolute;
}

}  // namespace

std::string gdbLoadScript(const FirmwareImage& image, const MediaPack* media) {
    checkLoadable(image);
    std::ostringstream out;
    out << "# Puts the Vuzo player on an S3CEV40 board: loads the image and the media into\n"
           "# RAM and starts the player at main. Connect to the board's GDB server first,\n"
           "# with the board halted, e.g.\n"
           "#   gdb-multiarch -ex 'target extended-remote localhost:3333' -x vuzo-load.gdb\n"
           "set confirm off\n"
           "set pagination off\n"
           "set architecture armv4t\n"
           "set endian little\n"
           "symbol-file "
        << commandPath(image.elfPath) << "\n"
        << "restore " << commandPath(image.binPath) << " binary " << hex32(monitor_map::kLoadAddress) << "\n";
    if (media != nullptr) {
        for (const MediaEntry& entry : media->entries())
            out << "restore " << commandPath(entry.path) << " binary " << hex32(entry.address) << "\n";
    }
    // Replaces the low eight bits alone: 0x60000010 becomes 0x600000d3, with the condition flags
    // kept.
    out << "set $cpsr = ($cpsr & ~0xff) | 0x" << std::hex << kEntryModeBits << std::dec << "\n"
        << "set $pc = main\n"
           "continue\n";
    return out.str();
}

}  // namespace vuzo
