/*
 * Turns media names into role names and descriptions and back by searching small constant tables.
 * A name is tried first among the screen pictures, then in the song catalogue, where an entry's
 * position supplies the number. Lookup of a typed name and spelling suggestions both walk the
 * media map and ask for each entry's role name. Every map entry therefore has to appear in one of
 * the two tables: one in neither would get an empty role name, which an empty input would match.
 */
#include "media_roles.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <utility>

#include "bmp4.h"

namespace vuzo::media {

namespace {

struct Screen {
    std::string_view media;
    std::string_view roleName;
    std::string_view role;
};

// The pictures that are not covers, by the screen that shows them.
constexpr std::array<Screen, 9> kScreens{{
    {"VELMO2", "splash", "splash, shown at power-on"},
    {"velmoPrincipal", "menu", "main menu, no item highlighted; song list background"},
    {"playMusic", "menu1", "main menu, item 1 (songs) highlighted"},
    {"albunes", "menu2", "main menu, item 2 (song list) highlighted"},
    {"verFotos", "menu3", "main menu, item 3 (photos) highlighted"},
    {"tokSelvens", "photo1", "photo 1"},
    {"starWars", "photo2", "photo 2"},
    {"dunmarPerlak", "photo3", "photo 3"},
    {"blackAndYellow", "photo4", "photo 4"},
}};

std::string lower(std::string_view text) {
    std::string out(text);
    // tolower is undefined for negative values, so a char above 127 has to go through unsigned
    // char first.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Levenshtein distance, ignoring case: a capital is not a typing mistake
// worth a suggestion less.
std::size_t distance(std::string_view a, std::string_view b) {
    const std::string x = lower(a), y = lower(b);
    // One row of the edit table is enough. Before pass i, row[j] is the cost of turning the first
    // i - 1 letters of x into the first j of y.
    std::vector<std::size_t> row(y.size() + 1);
    for (std::size_t j = 0; j <= y.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= x.size(); ++i) {
        // Keeps the previous row's value at j - 1, which the pass has already overwritten in row[j
        // - 1]. It prices a substitution, or a free match: "sng1" against "song1" ends at 1, for
        // the one inserted letter.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= y.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[y.size()];
}

}  // namespace

std::string roleOf(std::string_view name) {
    for (const Screen& screen : kScreens)
        if (screen.media == name) return std::string(screen.role);
    for (std::size_t i = 0; i < kCatalogue.size(); ++i) {
        const CatalogueSong& song = kCatalogue[i];
        const std::string number = std::to_string(i + 1);
        if (song.cover == name) return "cover of song " + number + " (" + std::string(song.title) + ")";
        if (song.samples == name) return "song " + number + ": " + std::string(song.title) + ", " + std::string(song.author);
    }
    return "not used by the player";
}

std::string roleNameOf(std::string_view name) {
    for (const Screen& screen : kScreens)
        if (screen.media == name) return std::string(screen.roleName);
    for (std::size_t i = 0; i < kCatalogue.size(); ++i) {
        if (kCatalogue[i].cover == name) return "cover" + std::to_string(i + 1);
        if (kCatalogue[i].samples == name) return "song" + std::to_string(i + 1);
    }
    return {};
}

const MediaEntry* entryNamed(std::string_view name) {
    // Only the role name is compared without case, so "PHOTO1" finds tokSelvens. The pointer
    // returned leads into the constant map and stays valid for the whole run.
    for (const MediaEntry& entry : kMediaMap)
        if (entry.name == name || lower(roleNameOf(entry.name)) == lower(name)) return &entry;
    return nullptr;
}

std::vector<std::string> nearestNames(std::string_view name, MediaKind kind) {
    std::vector<std::pair<std::size_t, std::string>> scored;
    for (const MediaEntry& entry : kMediaMap) {
        if (entry.kind != kind) continue;
        for (const std::string& candidate : {roleNameOf(entry.name), std::string(entry.name)})
            scored.emplace_back(distance(name, candidate), candidate);
    }
    // Equal scores keep map order, with an entry's role name ahead of its firmware name, so the
    // cut to three names is repeatable.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Close enough to be a slip of the keyboard: a third of the name, at least two letters.
    const std::size_t limit = std::max<std::size_t>(2, name.size() / 3);
    // A 4-letter name allows 2 edits and a 12-letter one 4. Only candidates tied with the best
    // score are kept, which relies on the sort having put that score in front.
    std::vector<std::string> nearest;
    for (const auto& [score, candidate] : scored)
        if (score <= limit && score == scored.front().first && nearest.size() < 3) nearest.push_back(candidate);
    return nearest;
}

void writeMediaTable(std::ostream& out) {
    char line[160];
    std::snprintf(line, sizeof line, "%-7s %-19s %-5s %-10s %7s  %s\n", "NAME", "FIRMWARE NAME", "KIND", "ADDRESS",
                  "BYTES", "ROLE");
    out << line;
    for (const MediaEntry& entry : kMediaMap) {
        const std::string name(entry.name);
        const bool image = entry.kind == MediaKind::Image;
        // The address fills ten characters, "0x" and eight digits, to line up with the heading's
        // %-10s column.
        std::snprintf(line, sizeof line, "%-7s %-19s %-5s 0x%08x %7zu  %s\n", roleNameOf(name).c_str(), name.c_str(),
                      image ? "image" : "song", static_cast<unsigned>(entry.address),
                      image ? kBmp4FileSize : kSongBytes, roleOf(name).c_str());
        out << line;
    }
}

}  // namespace vuzo::media
