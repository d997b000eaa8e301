// A WAV (RIFF) file cut short: its header announces more sound than the file
// holds. libsndfile then reads what is there and says nothing, as if the
// file had always been that short, so the readers ask this first.
// Shared by the emulator and the media tool, like input_file.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vuzo {

// For a RIFF/WAVE file open on `fd` (`size` bytes long), "its header gives N
// bytes of sound but the file holds M" when the data chunk runs past the
// end; nothing for a whole file or one that is not RIFF. Reads with pread:
// the descriptor's offset is left as it was.
std::optional<std::string> riffDataCut(int fd, std::uint64_t size);

}  // namespace vuzo
