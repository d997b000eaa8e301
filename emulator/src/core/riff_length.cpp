#include "core/riff_length.h"

#include <unistd.h>

#include <array>
#include <cstring>

namespace vuzo {

namespace {

std::uint32_t littleEndian32(const std::uint8_t* bytes) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t{bytes[3]} << 24;
}

bool readAt(int fd, std::uint64_t offset, std::uint8_t* out, std::size_t length) {
    return ::pread(fd, out, length, static_cast<off_t>(offset)) == static_cast<ssize_t>(length);
}

// Chunk sizes a writer that streams leaves in place of the real one.
constexpr std::uint32_t kUnknownSize = 0xFFFFFFFF;
// Enough chunks for any real file: a damaged one cannot make this loop long.
constexpr unsigned kMostChunks = 1000;

}  // namespace

std::optional<std::string> riffDataCut(int fd, std::uint64_t size) {
    std::array<std::uint8_t, 12> header{};
    if (!readAt(fd, 0, header.data(), header.size())) return std::nullopt;
    if (std::memcmp(header.data(), "RIFF", 4) != 0 || std::memcmp(header.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    std::uint64_t offset = header.size();
    for (unsigned n = 0; n < kMostChunks && offset + 8 <= size; ++n) {
        std::array<std::uint8_t, 8> chunk{};
        if (!readAt(fd, offset, chunk.data(), chunk.size())) return std::nullopt;
        const std::uint32_t length = littleEndian32(chunk.data() + 4);
        const std::uint64_t start = offset + 8;
        if (std::memcmp(chunk.data(), "data", 4) == 0) {
            if (length == 0 || length == kUnknownSize || start + length <= size) return std::nullopt;
            return "its header gives " + std::to_string(length) + " bytes of sound but the file holds " +
                   std::to_string(size - start);
        }
        offset = start + length + (length & 1);  // chunks are padded to an even length
    }
    return std::nullopt;
}

}  // namespace vuzo
