// The media the board's monitor places in RAM before it enters main: the
// pictures and songs the firmware knows only by their addresses. A manifest,
// a text file, names one file a line:
//
//     <kind> <name> <address> <file>
//
// kind `image` (a wallpaper: exactly 38,518 bytes) or `song` (16-bit samples:
// a positive even number of bytes, at an even address); name the firmware's
// constant for it (a C identifier, once in a pack); address in hexadecimal
// with 0x; file relative to the manifest's folder (no spaces). Blank lines and
// lines whose first non-blank character is # are ignored.
//
// Every entry lies in RAM between the firmware image's area (below
// 0x0C080000) and the monitor's stacks and table (from 0x0C7F0000), and no two
// overlap. Any problem throws InputError with one message:
// "MANIFEST:LINE: what is wrong", or "MANIFEST: what is wrong" for the
// manifest as a whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vuzo {

struct MediaEntry {
    enum class Kind { Image, Song };

    Kind kind;
    std::string name;
    std::uint32_t address;
    std::string path;  // the file as opened: the manifest's folder joined with the name in it
    unsigned line;     // in the manifest
    std::vector<std::uint8_t> bytes;

    std::uint32_t lastAddress() const { return address + static_cast<std::uint32_t>(bytes.size()) - 1; }
};

class MediaPack {
public:
    static constexpr std::size_t kImageBytes = 38'518;  // 118-byte header and 320 x 240 pixels of 4 bits

    // Reads the manifest and every file it names; throws InputError.
    static MediaPack load(const std::string& manifestPath);

    const std::string& manifestPath() const { return manifestPath_; }
    const std::vector<MediaEntry>& entries() const { return entries_; }
    // The entry of that name, or nullptr.
    const MediaEntry* find(std::string_view name) const;

private:
    std::string manifestPath_;
    std::vector<MediaEntry> entries_;
};

}  // namespace vuzo
