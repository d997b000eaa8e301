// The designs behind renderPicture, grouped by the screen that shows them.
#pragma once

#include "raster.h"
#include "text.h"

namespace vuzo::media {

// Splash and main menu (picture_screens.cpp). `highlighted` is the menu item
// 1..3 the background marks, 0 for none.
GreyCanvas renderSplash(const TextRenderer& text);
GreyCanvas renderMenuBackground(const TextRenderer& text, int highlighted);

// Song covers (picture_covers.cpp), by catalogue index 0..4.
GreyCanvas renderCover(const TextRenderer& text, int song);

// Photos (picture_photos.cpp).
GreyCanvas renderMountainSunset();
GreyCanvas renderPlanetStarfield();
GreyCanvas renderSeascape();
GreyCanvas renderCityAtNight();

}  // namespace vuzo::media
