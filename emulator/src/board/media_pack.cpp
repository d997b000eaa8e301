/*
 * Reads a manifest line by line and builds a pack in which every entry has passed all the checks.
 * Each line is split into words, its fields are checked, its file is read whole, and then its
 * address range is tested against RAM, the reserved areas and the entries accepted before it. The
 * first problem throws, so a caller gets a complete pack or none.
 */
#include "board/media_pack.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "board/firmware_image.h"
#include "board/monitor.h"
#include "bus/bus.h"
#include "core/diagnostics.h"

namespace vuzo {

namespace {

// A manifest names a few dozen files at most; this is ample.
constexpr std::uint64_t kMaxManifestBytes = kMebibyte;

// The casts to unsigned char are needed because the ctype functions are undefined for negative
// values, which a plain char above 0x7F may have.
bool isIdentifier(const std::string& s) {
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
    for (const char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

bool parseAddress(const std::string& s, std::uint32_t& address) {
    // Ten characters leave at most eight digits after the prefix, so the value cannot overflow 32
    // bits. At least one digit is required, and on failure the caller's address is left untouched.
    if (s.size() < 3 || s.size() > 10 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) return false;
    std::uint32_t value = 0;
    for (std::size_t i = 2; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(s[i])));
        if (!std::isxdigit(c)) return false;
        // Each digit shifts the earlier ones up by four bits: "0x1f" gives 1, then 1 * 16 + 15 =
        // 31.
        value = value * 16 + static_cast<std::uint32_t>(std::isdigit(c) ? c - '0' : c - 'a' + 10);
    }
    address = value;
    return true;
}

std::string hexRange(std::uint64_t first, std::uint64_t last) {
    char text[48];
    std::snprintf(text, sizeof text, "0x%08" PRIx64 "..0x%08" PRIx64, first, last);
    return text;
}

// Media go between the image's area and the monitor's stacks and table.
constexpr std::uint64_t kRamFirst = memory_map::kRamBase;
// The last byte of RAM, not one past it: ranges in this file include both ends.
constexpr std::uint64_t kRamLast = memory_map::kRamBase + memory_map::kRamSize - 1;

}  // namespace

MediaPack MediaPack::load(const std::string& manifestPath) {
    const std::vector<std::uint8_t> text = readInputFile(manifestPath, "manifest", kMaxManifestBytes);
    const std::filesystem::path folder = std::filesystem::path(manifestPath).parent_path();

    MediaPack pack;
    pack.manifestPath_ = manifestPath;
    std::istringstream lines(std::string(text.begin(), text.end()));
    std::string lineText;
    // Blank and comment lines are counted too, so the number in a message matches the one an
    // editor shows.
    for (unsigned lineNumber = 1; std::getline(lines, lineText); ++lineNumber) {
        // Every call throws, so the code after a check can rely on its having passed.
        const auto fail = [&](const std::string& what) {
            // The line's words go into the message: a control byte among them is shown, not sent.
            throw InputError(printable(manifestPath + ":" + std::to_string(lineNumber) + ": " + what));
        };
        std::istringstream words(lineText);
        std::vector<std::string> fields;
        for (std::string word; words >> word;) fields.push_back(word);
        // A # counts only at the start of the first word; after the four fields it is a fifth word
        // and the line is refused.
        if (fields.empty() || fields[0][0] == '#') continue;
        if (fields.size() != 4)
            fail("expected 4 fields \"<kind> <name> <address> <file>\", found " + std::to_string(fields.size()));

        MediaEntry entry;
        entry.line = lineNumber;
        const std::string& kind = fields[0];
        if (kind == "image") {
            entry.kind = MediaEntry::Kind::Image;
        } else if (kind == "song") {
            entry.kind = MediaEntry::Kind::Song;
        } else {
            fail("unknown kind \"" + kind + "\" (image or song)");
        }
        entry.name = fields[1];
        if (!isIdentifier(entry.name)) fail("name \"" + entry.name + "\" is not a C identifier");
        // The entry itself joins the pack only at the end of the loop, so this finds earlier lines
        // and never the current one.
        if (const MediaEntry* earlier = pack.find(entry.name))
            fail(entry.name + " is already named at line " + std::to_string(earlier->line));
        if (!parseAddress(fields[2], entry.address))
            fail("bad address \"" + fields[2] + "\" (hexadecimal, as 0x0c080000)");

        // An absolute path in the manifest replaces the folder, as std::filesystem joins paths
        // that way.
        entry.path = (folder / fields[3]).string();
        // Nothing larger fits in RAM; the checks below say what does.
        if (InputFile file(entry.path, memory_map::kRamSize); !file.readAll(entry.bytes))
            fail(entry.name + ": cannot read " + entry.path + ": " + file.why());
        const std::size_t size = entry.bytes.size();
        if (entry.kind == MediaEntry::Kind::Image && size != kImageBytes)
            fail(entry.name + ": " + entry.path + " has " + std::to_string(size) + " bytes; an image has exactly " +
                 std::to_string(kImageBytes));
        if (entry.kind == MediaEntry::Kind::Song && (size == 0 || size % 2 != 0))
            fail(entry.name + ": " + entry.path + " has " + std::to_string(size) +
                 " bytes; a song has a positive even number of bytes");
        if (entry.kind == MediaEntry::Kind::Song && entry.address % 2 != 0)
            fail(entry.name + ": a song of 16-bit samples starts at an even address, not " + hex32(entry.address));

        // The sum is done in 64 bits so that a range running past 0xFFFFFFFF is seen as too high
        // instead of wrapping to a low address. The size checks above have ruled out an empty
        // file, so size - 1 cannot wrap either.
        const std::uint64_t first = entry.address;
        const std::uint64_t last = first + size - 1;
        const std::string where = entry.name + " at " + hexRange(first, last);
        if (first < kRamFirst || last > kRamLast)
            fail(where + " is not in RAM (" + hexRange(kRamFirst, kRamLast) + ")");
        if (first < monitor_map::kImageLimit)
            fail(where + " overlaps the firmware image's area below " + hex32(monitor_map::kImageLimit));
        if (last >= monitor_map::kMonitorAreaBase)
            fail(where + " overlaps the monitor's stacks and table from " + hex32(monitor_map::kMonitorAreaBase));
        // Two ranges with inclusive ends overlap when each starts no later than the other ends. An
        // entry ending at 0x0C0903FF and another starting at 0x0C090400 touch but do not overlap.
        for (const MediaEntry& other : pack.entries_) {
            if (first <= other.lastAddress() && other.address <= last)
                fail(where + " overlaps " + other.name + " at " + hexRange(other.address, other.lastAddress()) +
                     " (line " + std::to_string(other.line) + ")");
        }
        // The move empties the local entry, so it has to come after the last check that uses its
        // name or bytes.
        pack.entries_.push_back(std::move(entry));
    }
    return pack;
}

const MediaEntry* MediaPack::find(std::string_view name) const {
    for (const MediaEntry& e : entries_)
        if (e.name == name) return &e;
    return nullptr;
}

}  // namespace vuzo
