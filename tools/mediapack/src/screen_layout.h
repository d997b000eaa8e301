// What the firmware draws over a picture, so that the designs leave those
// places quiet.
#pragma once

namespace vuzo::media::layout {

// lcd_draw_box(10, 115, 310, 230, BLACK, 5) on the menu, the song list and
// the song screen: a frame of 5 lines from this rectangle inwards.
constexpr int kFrameLeft = 10;
constexpr int kFrameTop = 115;
constexpr int kFrameRight = 310;
constexpr int kFrameBottom = 230;
constexpr int kFrameWidth = 5;
// Inside the frame, inclusive on both ends.
constexpr int kPanelLeft = kFrameLeft + kFrameWidth;
constexpr int kPanelTop = kFrameTop + kFrameWidth;
constexpr int kPanelRight = kFrameRight - kFrameWidth;
constexpr int kPanelBottom = kFrameBottom - kFrameWidth;

// The menu items, in the doubled font (16x32 cells, opaque white) at x = 20.
constexpr int kMenuTextX = 20;
constexpr int kMenuCellWidth = 16;
constexpr int kMenuCellHeight = 32;
constexpr int kMenuRowY[3] = {120, 150, 180};
constexpr int kMenuTextLength[3] = {18, 13, 9};  // "Escuchar Musica!! ", "Ver Canciones", "Ver Fotos"

}  // namespace vuzo::media::layout
