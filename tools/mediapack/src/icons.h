// Small line-art icons for the menu and covers, drawn from distance fields
// so they scale to any size.
#pragma once

#include "raster.h"

namespace vuzo::media {

// Each icon fits a square of side `size` centred on (cx, cy).
void drawNoteIcon(GreyCanvas& canvas, double cx, double cy, double size, double grey);
void drawListIcon(GreyCanvas& canvas, double cx, double cy, double size, double grey);
void drawPhotoIcon(GreyCanvas& canvas, double cx, double cy, double size, double grey, double background);

}  // namespace vuzo::media
