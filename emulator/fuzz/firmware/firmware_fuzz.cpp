// The firmware loader: the input as the ELF (its symbols, read through
// libelf) and as the raw image beside it.
#include "board/firmware_image.h"
#include "fuzz_files.h"
#include "fuzz_targets.h"

void vuzo::fuzz::fuzzFirmware(const std::uint8_t* data, std::size_t size) {
    writeInput("vuzo.bin", data, size);
    try {
        FirmwareImage::load(writeInput("vuzo.elf", data, size));
    } catch (const InputError&) {
    }
}
