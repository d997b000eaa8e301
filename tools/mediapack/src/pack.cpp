/*
 * Builds the media pack in memory, writes it to a temporary folder beside the target and then
 * renames that folder into place. Replacements and the target are checked first, then each
 * remaining entry is rendered on its own thread, and the results are collected in media map order.
 * That order ties the jobs, the byte buffers and the file names together by index. The manifest's
 * first line has a second use: it is how a later run recognises a folder it may replace.
 */
#include "pack.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <set>
#include <sstream>

#include "bmp4.h"
#include "dither.h"
#include "pictures.h"
#include "songs.h"

namespace vuzo::media {

namespace fs = std::filesystem;

namespace {

// The manifest's first line; also how an earlier pack is recognised.
constexpr std::string_view kManifestSignature = "# Vuzo media pack";

std::string hexAddress(std::uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", address);
    return text;
}

std::string systemError(const std::string& what, const fs::path& path, int error) {
    return what + " " + path.string() + ": " + std::strerror(error);
}

void writeFile(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw PackError(systemError("cannot create", path, errno));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream buffers its output, so a full disk may show only when close flushes it. The check
    // has to come after.
    out.close();
    if (!out) throw PackError(systemError("cannot write", path, errno));
}

std::set<std::string> packFileNames() {
    std::set<std::string> names{std::string(kManifestName)};
    for (const MediaEntry& entry : kMediaMap) names.insert(packFileName(entry));
    return names;
}

// An empty folder, or one that holds exactly an earlier pack's files, may be
// replaced; anything else is somebody's data.
bool mayReplace(const fs::path& dir) {
    // Names are compared with the current map. A pack with some media files missing still
    // qualifies, provided its manifest begins with the signature; a single foreign name or a
    // subfolder disqualifies the folder.
    const std::set<std::string> ours = packFileNames();
    bool empty = true;
    for (const fs::directory_entry& item : fs::directory_iterator(dir)) {
        empty = false;
        if (!item.is_regular_file() || !ours.contains(item.path().filename().string())) return false;
    }
    if (empty) return true;
    // Only as much as the signature: a huge file there is not read whole.
    std::ifstream manifest(dir / kManifestName, std::ios::binary);
    std::string first(kManifestSignature.size(), '\0');
    manifest.read(first.data(), static_cast<std::streamsize>(first.size()));
    // A missing manifest, or one shorter than the signature, leaves the stream in a failed state
    // and so gives false.
    return manifest && first == kManifestSignature;
}

fs::path makeTemporaryFolder(const fs::path& parent, const std::string& stem) {
    // mkdtemp overwrites the six X's in place, hence the mutable string. The folder is made in the
    // target's own parent so that the later rename stays within one file system.
    std::string pattern = (parent / ("." + stem + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw PackError(systemError("cannot create a folder in", parent, errno));
    return pattern;
}

// Puts `fresh` where `target` is. With an earlier pack there, the two are
// exchanged in one step where the file system allows it, so the target is
// never missing; `fresh` then holds the old pack.
void moveIntoPlace(const fs::path& fresh, const fs::path& target, bool targetExists) {
    if (!targetExists) {
        if (std::rename(fresh.c_str(), target.c_str()) != 0)
            throw PackError(systemError("cannot move the pack to", target, errno));
        return;
    }
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) return;
    // These three codes mean that the exchange itself is not supported. Any other error is a real
    // failure and ends the attempt with the old pack still in place.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        throw PackError(systemError("cannot replace the pack in", target, errno));
    // No exchange here: move the old pack aside first, and back on failure.
    const fs::path aside = makeTemporaryFolder(target.parent_path(), target.filename().string() + ".old");
    // The folder was made only to obtain an unused name; removing it frees that name for the old
    // pack.
    fs::remove(aside);
    if (std::rename(target.c_str(), aside.c_str()) != 0)
        throw PackError(systemError("cannot move the old pack out of", target, errno));
    if (std::rename(fresh.c_str(), target.c_str()) != 0) {
        // Moving the old pack back may change errno, so the cause of the failure is saved first.
        const int error = errno;
        std::rename(aside.c_str(), target.c_str());
        throw PackError(systemError("cannot move the pack to", target, error));
    }
    // Gives the old pack the name `fresh`, the same outcome as the exchange, so the caller's one
    // cleanup serves both routes.
    std::rename(aside.c_str(), fresh.c_str());
}

}  // namespace

std::string packFileName(const MediaEntry& entry) {
    return std::string(entry.name) + (entry.kind == MediaKind::Image ? ".bmp" : ".pcm");
}

std::vector<std::uint8_t> encodeSongFile(std::span<const std::int16_t> samples) {
    std::vector<std::uint8_t> out(samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Conversion to unsigned keeps the two's complement bits: -2 becomes 0xFFFE and is stored
        // as FE FF, whatever the host's byte order.
        const auto bits = static_cast<std::uint16_t>(samples[i]);
        out[2 * i] = static_cast<std::uint8_t>(bits & 0xFF);
        out[2 * i + 1] = static_cast<std::uint8_t>(bits >> 8);
    }
    return out;
}

std::vector<std::uint8_t> renderPackFile(const MediaEntry& entry, const fs::path& fontDirectory) {
    if (entry.kind == MediaKind::Song) return encodeSongFile(renderSong(entry.name));
    // FreeType faces are not shared between threads, so each picture has its own.
    const TextRenderer text(fontDirectory);
    return encodeBmp4(quantise(renderPicture(entry.name, text)));
}

std::string manifestText() {
    std::ostringstream out;
    out << kManifestSignature << ", made by vuzo-media: 14 pictures (4-bit BMP, 320x240) and 5 songs"
        << " (16-bit stereo, 15625 frames/s)\n";
    out << "# <kind> <name> <address> <file>\n";
    for (const MediaEntry& entry : kMediaMap)
        out << (entry.kind == MediaKind::Image ? "image" : "song") << ' ' << entry.name << ' '
            << hexAddress(entry.address) << ' ' << packFileName(entry) << '\n';
    return out.str();
}

void writePack(const fs::path& outDir, const fs::path& fontDirectory) { writePack(outDir, {}, fontDirectory); }

void writePack(const fs::path& outDir, const std::map<std::string, std::vector<std::uint8_t>>& replacements,
               const fs::path& fontDirectory) {
    // Replacements are checked before the file system is touched. Sizes must match exactly, 400000
    // bytes for a song, since they are stored as given, without padding or trimming.
    for (const auto& [name, bytes] : replacements) {
        const auto entry = std::find_if(kMediaMap.begin(), kMediaMap.end(),
                                        [&](const MediaEntry& e) { return e.name == name; });
        if (entry == kMediaMap.end()) throw PackError("the pack has no entry called " + name);
        if (bytes.size() != (entry->kind == MediaKind::Image ? kBmp4FileSize : kSongBytes))
            throw PackError("the file given for " + name + " has the wrong size");
    }
    if (outDir.empty()) throw PackError("no output folder given");
    // Made absolute because a bare "out" has no parent path, and the temporary folder needs one.
    fs::path target = fs::absolute(outDir).lexically_normal();
    if (target.filename().empty()) target = target.parent_path();  // "out/" names "out"
    const fs::path parent = target.parent_path();

    std::error_code error;
    const bool targetExists = fs::exists(target, error);
    if (targetExists && !fs::is_directory(target)) throw PackError(target.string() + " exists and is not a folder");
    if (targetExists && !mayReplace(target))
        throw PackError(target.string() + " holds files that are not a media pack; not replacing it");
    fs::create_directories(parent, error);
    if (error) throw PackError("cannot create folder " + parent.string() + ": " + error.message());

    // Render everything before touching the disk: a rendering failure then
    // leaves nothing behind. The fonts first, so that a missing one costs no
    // song rendered for nothing.
    const bool drawsPictures = std::any_of(kMediaMap.begin(), kMediaMap.end(), [&](const MediaEntry& e) {
        return e.kind == MediaKind::Image && !replacements.contains(std::string(e.name));
    });
    try {
        // Constructed only to see whether the fonts load, then discarded. A run in which every
        // picture is replaced skips this and needs no fonts.
        if (drawsPictures) const TextRenderer fonts(fontDirectory);
    } catch (const std::exception& e) {
        throw PackError(std::string("cannot render the pack: ") + e.what());
    }
    std::vector<std::future<std::vector<std::uint8_t>>> jobs;
    for (const MediaEntry& entry : kMediaMap) {
        const auto given = replacements.find(std::string(entry.name));
        if (given != replacements.end()) {
            // A given file becomes an already finished job, so jobs[i] still belongs to
            // kMediaMap[i].
            std::promise<std::vector<std::uint8_t>> ready;
            ready.set_value(given->second);
            jobs.push_back(ready.get_future());
            continue;
        }
        // The references stay good while the threads run: entry is an element of a constant table,
        // and the function does not return before its jobs end.
        jobs.push_back(std::async(std::launch::async, [&entry, &fontDirectory] {
            return renderPackFile(entry, fontDirectory);
        }));
    }
    std::vector<std::vector<std::uint8_t>> files;
    try {
        // get rethrows whatever the rendering threw on its thread, so a failure surfaces here,
        // before any file exists.
        for (auto& job : jobs) files.push_back(job.get());
    } catch (const std::exception& e) {
        // Futures already consumed by get are no longer valid, and waiting on one would be
        // undefined. The others are left to finish before the error is reported.
        for (auto& job : jobs)
            if (job.valid()) job.wait();
        throw PackError(std::string("cannot render the pack: ") + e.what());
    }

    const fs::path fresh = makeTemporaryFolder(parent, target.filename().string() + ".new");
    try {
        for (std::size_t i = 0; i < kMediaMap.size(); ++i) writeFile(fresh / packFileName(kMediaMap[i]), files[i]);
        const std::string manifest = manifestText();
        writeFile(fresh / kManifestName,
                  std::span(reinterpret_cast<const std::uint8_t*>(manifest.data()), manifest.size()));
        // mkdtemp makes the folder private; a pack is for everyone to read.
        fs::permissions(fresh, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
        moveIntoPlace(fresh, target, targetExists);
    } catch (...) {
        // Uses the error-code form so that a failed cleanup cannot replace the exception being
        // passed on.
        fs::remove_all(fresh, error);
        throw;
    }
    // After an exchange the temporary folder holds the old pack.
    fs::remove_all(fresh, error);
}

}  // namespace vuzo::media
