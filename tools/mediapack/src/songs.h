// The five songs of the default pack, one original tune each.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vuzo::media {

// Renders the song for a media name of kind song (BlackAndYellow,
// marchaImperial, ...): kSongFrames frames of interleaved left and right
// 16-bit samples. Throws std::invalid_argument for any other name.
std::vector<std::int16_t> renderSong(std::string_view name);

}  // namespace vuzo::media
