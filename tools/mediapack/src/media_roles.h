// What the player does with each picture and song of its media map, in a
// user's words, so a user who brings their own files knows which name is
// which: the splash, a menu background, a photo, a song's cover, a song.
// Each entry has a role name besides the firmware's name for it (photo1 for
// tokSelvens, song1 for BlackAndYellow), and either names it.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "media_map.h"

namespace vuzo::media {

// "splash, shown at power-on", "photo 2", "cover of song 4 (vivir mi vida)", ...
std::string roleOf(std::string_view name);
// "splash", "menu", "menu1".."menu3", "photo1".."photo4", "cover1".."cover5",
// "song1".."song5"; empty for a name not in the map.
std::string roleNameOf(std::string_view name);

// The entry a user's name stands for: a role name (in any case) or the
// firmware's name (in its own case: BlackAndYellow is song 1, blackAndYellow
// photo 4); null if it is neither.
const MediaEntry* entryNamed(std::string_view name);

// The names of `kind` closest to `name` in spelling (either kind of name, at
// most three), for a user who mistyped one; empty if none is close.
std::vector<std::string> nearestNames(std::string_view name, MediaKind kind);

// One line a media name in map order: role name, firmware name, kind,
// address, size in bytes, role.
void writeMediaTable(std::ostream& out);

}  // namespace vuzo::media
