// What the player does with each picture and song of its media map, in a
// user's words, so a user who brings their own files knows which name is
// which: the splash, a menu background, a photo, a song's cover, a song.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "media_map.h"

namespace vuzo::media {

// "splash, shown at power-on", "photo 2", "cover of song 4 (vivir mi vida)", ...
std::string roleOf(std::string_view name);

// One line a media name in map order: name, kind, address, size in bytes, role.
void writeMediaTable(std::ostream& out);

}  // namespace vuzo::media
