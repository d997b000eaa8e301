#include "media_roles.h"

#include <array>
#include <cstdio>
#include <utility>

#include "bmp4.h"

namespace vuzo::media {

namespace {

// The pictures that are not covers, by the screen that shows them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kScreens{{
    {"VELMO2", "splash, shown at power-on"},
    {"velmoPrincipal", "main menu, no item highlighted; song list background"},
    {"playMusic", "main menu, item 1 (songs) highlighted"},
    {"albunes", "main menu, item 2 (song list) highlighted"},
    {"verFotos", "main menu, item 3 (photos) highlighted"},
    {"tokSelvens", "photo 1"},
    {"starWars", "photo 2"},
    {"dunmarPerlak", "photo 3"},
    {"blackAndYellow", "photo 4"},
}};

}  // namespace

std::string roleOf(std::string_view name) {
    for (const auto& [screen, role] : kScreens)
        if (screen == name) return std::string(role);
    for (std::size_t i = 0; i < kCatalogue.size(); ++i) {
        const CatalogueSong& song = kCatalogue[i];
        const std::string number = std::to_string(i + 1);
        if (song.cover == name) return "cover of song " + number + " (" + std::string(song.title) + ")";
        if (song.samples == name) return "song " + number + ": " + std::string(song.title) + ", " + std::string(song.author);
    }
    return "not used by the player";
}

void writeMediaTable(std::ostream& out) {
    char line[160];
    std::snprintf(line, sizeof line, "%-19s %-5s %-10s %7s  %s\n", "NAME", "KIND", "ADDRESS", "BYTES", "ROLE");
    out << line;
    for (const MediaEntry& entry : kMediaMap) {
        const std::string name(entry.name);
        const bool image = entry.kind == MediaKind::Image;
        std::snprintf(line, sizeof line, "%-19s %-5s 0x%08x %7zu  %s\n", name.c_str(), image ? "image" : "song",
                      static_cast<unsigned>(entry.address), image ? kBmp4FileSize : kSongBytes, roleOf(name).c_str());
        out << line;
    }
}

}  // namespace vuzo::media
