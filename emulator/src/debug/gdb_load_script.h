// A gdb script that puts the player on a board through any GDB server (a
// JTAG probe's on a real S3CEV40, or the emulator's own): it loads the image
// and every file of a media pack at its address with `restore`, takes the
// ELF's symbols for debugging, and enters main the way the monitor does (SVC
// mode, IRQ and FIQ masked). The debugger must be connected to the board,
// and the board halted, before the script runs.
#pragma once

#include <string>

namespace vuzo {

struct FirmwareImage;
class MediaPack;

// Throws InputError if the image cannot be loaded (see checkLoadable) or a
// path cannot be written in a gdb command: gdb's `restore` ends a file name
// at the first blank and knows no quoting, so paths with blanks, quotes,
// backslashes or control characters are refused rather than split.
std::string gdbLoadScript(const FirmwareImage& image, const MediaPack* media);

}  // namespace vuzo
