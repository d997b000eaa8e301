// The default media pack on disk: one file per picture and song, and the
// manifest that tells the emulator where each goes in RAM.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "media_map.h"
#include "text.h"

namespace vuzo::media {

inline constexpr std::string_view kManifestName = "manifest.txt";

class PackError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file an entry is stored in, relative to the manifest.
std::string packFileName(const MediaEntry& entry);

// Songs on disk are the firmware's sample arrays as they lie in RAM:
// little-endian 16-bit samples, left first.
std::vector<std::uint8_t> encodeSongFile(std::span<const std::int16_t> samples);

// The bytes of one entry's file.
std::vector<std::uint8_t> renderPackFile(const MediaEntry& entry, const std::filesystem::path& fontDirectory);

std::string manifestText();

// Writes the whole pack into `outDir`, replacing an earlier pack there. The
// pack is built in a temporary folder beside it and moved into place only
// when complete, so a failed run leaves either the old pack or none. Refuses
// to replace a folder that holds anything but a pack. Throws PackError.
void writePack(const std::filesystem::path& outDir, const std::filesystem::path& fontDirectory = kDejaVuDirectory);

// As writePack, with the files of some entries (keyed by media name) given
// instead of rendered: a user's own pictures and songs, already converted.
void writePack(const std::filesystem::path& outDir,
               const std::map<std::string, std::vector<std::uint8_t>>& replacements,
               const std::filesystem::path& fontDirectory = kDejaVuDirectory);

}  // namespace vuzo::media
