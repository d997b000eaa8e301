// The fourteen pictures of the default pack, each designed for the screen
// that shows it.
#pragma once

#include <string_view>

#include "raster.h"
#include "text.h"

namespace vuzo::media {

// Renders the picture for a media name of kind image (VELMO2, playMusic,
// starWarsMINI, ...); throws std::invalid_argument for any other name.
GreyCanvas renderPicture(std::string_view name, const TextRenderer& text);

}  // namespace vuzo::media
