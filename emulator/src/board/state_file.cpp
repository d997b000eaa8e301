/*
 * Turns a board's state into a checksummed file and back. Saving packs the state bytes, builds a
 * header from the board and the packed bytes, and writes the whole beside the target before
 * renaming it into place. Loading reads the whole file and tests it from the outside in: magic,
 * lengths, header checksum, format, digests, body size and checksum, then unpacking. Only a file
 * that passes them all reaches Board::loadState, so an earlier refusal has changed nothing on the
 * board.
 */
#include "board/state_file.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "board/s3cev40.h"
#include "core/input_file.h"
#include "core/saved_state.h"

namespace vuzo {

namespace {

// The layout of a file:
//   "VUZOSTAT", u32 format, u32 length of the header fields, the fields,
//   u32 CRC-32 of everything before it, then the deflated body.
// The fields: the emulator's version, then a StateFileHeader.
constexpr char kMagic[8] = {'V', 'U', 'Z', 'O', 'S', 'T', 'A', 'T'};
// 16 bytes: the format sits at offset 8 and the length of the fields at offset 12, where the
// loader reads them.
constexpr std::size_t kFixedHeader = sizeof kMagic + 4 + 4;
// A board's memories and the little else there is fit many times in this.
constexpr std::uint64_t kMostStateBytes = 256 * kMebibyte;
// Bounds the length a file claims for its fields before any offset is worked out from it.
constexpr std::uint64_t kMostHeaderFieldBytes = 64 * 1024;


// zlib takes the length as a uInt, so a longer buffer goes in pieces of at most 1 GiB, each call
// carrying on from the last CRC. Empty data gives 0.
std::uint32_t crcOf(const std::uint8_t* data, std::size_t length) {
    uLong crc = crc32(0L, Z_NULL, 0);
    while (length > 0) {
        const uInt chunk = static_cast<uInt>(std::min<std::size_t>(length, 1u << 30));
        crc = crc32(crc, data, chunk);
        data += chunk;
        length -= chunk;
    }
    return static_cast<std::uint32_t>(crc);
}

// Little-endian on any host: 1 goes out as 01 00 00 00. getU32 is the inverse.
void putU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Reads four bytes unconditionally; the caller must have checked that they are there.
std::uint32_t getU32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// "none", or the first twelve hex digits of a digest.
std::string shortDigest(const std::string& digest) {
    return digest == "none" ? digest : digest.substr(0, 12) + "...";
}

// Called with digests that differ, so at most one of the two is "none".
std::string mismatch(const char* what, const std::string& saved, const std::string& here) {
    if (saved == "none") return std::string("was saved with no ") + what + "; this board has one (" + shortDigest(here) + ")";
    if (here == "none") return std::string("was saved with a ") + what + " (" + shortDigest(saved) + "); this board has none";
    return std::string("was saved with another ") + what + " (SHA-256 " + shortDigest(saved) + "; this one's is " +
           shortDigest(here) + ")";
}

// Assigning through the base copies all the header fields at once and leaves the three of
// StateFileInfo to be set here.
StateFileInfo infoOf(const StateFileHeader& h, std::uint32_t format, std::string version, std::uint64_t bytes) {
    StateFileInfo info;
    static_cast<StateFileHeader&>(info) = h;
    info.format = format;
    info.emulatorVersion = std::move(version);
    info.bytes = bytes;
    return info;
}

}  // namespace

StateFileInfo saveStateFile(Board& board, const std::string& path, std::optional<Picos> scriptFrom) {
    const std::vector<std::uint8_t> body = board.saveState();
    // The bound covers the worst case, so incompressible data fits too. packedSize goes in as the
    // buffer's capacity and comes back as the length used, hence the resize.
    uLongf packedSize = compressBound(static_cast<uLong>(body.size()));
    std::vector<std::uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, body.data(), static_cast<uLong>(body.size()), Z_BEST_SPEED) != Z_OK)
        throw InputError(path + ": cannot pack the board's state");
    packed.resize(packedSize);

    // The initialisers are positional and must follow the order of StateFileHeader's fields. The
    // checksum is over the packed bytes, so the loader can test them before unpacking.
    const StateFileHeader h{board.firmwareDigest(),
                         board.mediaDigest(),
                         board.now(),
                         scriptFrom.value_or(board.now()),
                         board.cpu.instructionsExecuted(),
                         body.size(),
                         packed.size(),
                         crcOf(packed.data(), packed.size())};
    StateWriter fields;
    fields.put(std::string(VUZO_VERSION));
    fields.put(h);

    std::vector<std::uint8_t> file(kMagic, kMagic + sizeof kMagic);
    putU32(file, kStateFormat);
    putU32(file, static_cast<std::uint32_t>(fields.bytes().size()));
    file.insert(file.end(), fields.bytes().begin(), fields.bytes().end());
    // The CRC is computed before its own bytes are appended: it covers the magic, both words and
    // the fields.
    putU32(file, crcOf(file.data(), file.size()));
    file.insert(file.end(), packed.begin(), packed.end());

    // In the target's own directory, so that the rename stays on one file system.
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) throw InputError(path + ": cannot write the state: " + std::strerror(errno));
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        // Closing flushes what is still buffered; a full disk may show only now, so the stream is
        // tested after it.
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            throw InputError(path + ": cannot write the state (disk full?)");
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::remove(temporary.c_str());
        throw InputError(path + ": cannot write the state: " + error.message());
    }
    return infoOf(h, kStateFormat, VUZO_VERSION, file.size());
}

StateFileInfo loadStateFile(Board& board, const std::string& path) {
    const std::vector<std::uint8_t> file = readInputFile(path, "saved state", kMostStateBytes);
    const auto refuse = [&](const std::string& why) { return InputError(printable(path) + ": " + why); };

    if (file.size() < sizeof kMagic || std::memcmp(file.data(), kMagic, sizeof kMagic) != 0)
        throw refuse("not a saved Vuzo board (no state file header)");
    if (file.size() < kFixedHeader + 4) throw refuse("cut short: it ends inside its header");
    const std::uint32_t format = getU32(file.data() + 8);
    const std::uint32_t fieldBytes = getU32(file.data() + 12);
    if (fieldBytes > kMostHeaderFieldBytes) throw refuse("damaged: its header claims " + std::to_string(fieldBytes) + " bytes");
    // With 100 bytes of fields the header ends at 116, its checksum takes 116 to 119 and the
    // packed body starts at 120.
    const std::size_t headerEnd = kFixedHeader + fieldBytes;
    if (file.size() < headerEnd + 4) throw refuse("cut short: it ends inside its header");
    if (getU32(file.data() + headerEnd) != crcOf(file.data(), headerEnd))
        throw refuse("damaged: its header does not match its checksum");

    std::string version;
    StateFileHeader h;
    try {
        StateReader fields({file.data() + kFixedHeader, fieldBytes}, "header");
        // The version comes first in every format, so a file of another can name its writer.
        fields.get(version);
        // Decided before the other fields are read, since another format may lay them out
        // differently.
        if (format != kStateFormat)
            throw refuse("was saved in state format " + std::to_string(format) + " by vuzo-emu " + printable(version) +
                         "; this vuzo-emu (" + VUZO_VERSION + ") reads format " + std::to_string(kStateFormat));
        fields.get(h);
        if (!fields.atEnd()) throw refuse("damaged: its header is longer than its fields");
    } catch (const StateError&) {
        throw refuse("damaged: its header does not read as one");
    }

    if (h.firmwareDigest != board.firmwareDigest()) throw refuse(mismatch("firmware image", h.firmwareDigest, board.firmwareDigest()));
    if (h.mediaDigest != board.mediaDigest()) throw refuse(mismatch("media pack", h.mediaDigest, board.mediaDigest()));

    // Cannot wrap below zero: the file was found to hold at least headerEnd + 4 bytes.
    const std::uint64_t packedHere = file.size() - headerEnd - 4;
    if (packedHere < h.packedBytes)
        throw refuse("cut short: " + std::to_string(file.size()) + " bytes of the " +
                     std::to_string(headerEnd + 4 + h.packedBytes) + " its header gives");
    if (packedHere > h.packedBytes) throw refuse("damaged: " + std::to_string(packedHere - h.packedBytes) + " bytes follow its end");
    const std::uint8_t* packed = file.data() + headerEnd + 4;
    if (crcOf(packed, h.packedBytes) != h.packedCrc) throw refuse("damaged: the saved board does not match its checksum");
    // Has to come before the buffer below, which is allocated at the size the header claims.
    if (h.bodyBytes > kMostStateBytes) throw refuse("damaged: it claims a board of " + std::to_string(h.bodyBytes) + " bytes");

    std::vector<std::uint8_t> body(h.bodyBytes);
    uLongf unpacked = static_cast<uLongf>(body.size());
    // unpacked returns the length produced, so a body that inflates to fewer bytes than the header
    // gives is refused as well.
    if (uncompress(body.data(), &unpacked, packed, static_cast<uLong>(h.packedBytes)) != Z_OK || unpacked != body.size())
        throw refuse("damaged: the saved board does not unpack");
    try {
        board.loadState(body);
    } catch (const StateError& e) {
        throw refuse(std::string("does not fit this board: ") + e.what());
    }
    return infoOf(h, format, version, file.size());
}

}  // namespace vuzo
