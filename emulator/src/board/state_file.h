// A saved board as a file (vuzo-emu --save-state, --load-state): a header
// that names the emulator that wrote it, the digests of the firmware image
// and media pack it ran, the board time and instruction count, and a
// checksum; then the board's saved state (Board::saveState), compressed.
//
// Loading refuses, with one message naming the file and the board left as
// it was: a missing or unreadable file, one that is not a state file, one
// cut short or damaged (the header's and the body's checksums), one of
// another format version, and one saved with another firmware image or
// media pack (the message says which, with both digests).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/time.h"

namespace vuzo {

class Board;

inline constexpr std::uint32_t kStateFormat = 1;

// What a state file's header holds besides its format and the emulator's version.
struct StateFileHeader {
    std::string firmwareDigest;
    std::string mediaDigest;
    Picos boardTime = 0;
    // A script run from the state runs its steps from this time on: the
    // earlier ones are in the state. A script's save-state at T keeps what
    // every step at T did (T + 1 ps); any other save, board time.
    Picos scriptFrom = 0;
    std::uint64_t instructions = 0;
    std::uint64_t bodyBytes = 0;    // the saved board, unpacked
    std::uint64_t packedBytes = 0;  // ... and as the file holds it
    std::uint32_t packedCrc = 0;
};

struct StateFileInfo : StateFileHeader {
    std::uint32_t format = kStateFormat;
    std::string emulatorVersion;
    std::uint64_t bytes = 0;  // of the file
};

// Writes `board` (between runs) to `path`, through a temporary file so that
// a file of that name is always whole; `scriptFrom` defaults to board time.
// Throws InputError naming the file.
StateFileInfo saveStateFile(Board& board, const std::string& path, std::optional<Picos> scriptFrom = {});

// Loads `path` into `board`, which must have the same image and media
// loaded. Throws InputError naming the file and what is wrong with it.
StateFileInfo loadStateFile(Board& board, const std::string& path);

}  // namespace vuzo
