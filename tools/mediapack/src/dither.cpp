/*
 * Reduces a grey canvas to palette indices 0..15 in one pass over its rows. Tone pixels take in
 * the error carried to them and pass their own rounding error on; the rest are only rounded. Two
 * row buffers hold the error and trade places after each row.
 */
#include "dither.h"

#include <algorithm>
#include <cmath>

namespace vuzo::media {

// Levels lie 17 apart, since 15 * 17 = 255, so 130 gives 8 (136). The clamp matters because
// carried error can push a tone value outside 0..255.
std::uint8_t nearestLevel(double grey) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(grey, 0.0, 255.0) / 17.0));
}

IndexImage quantise(const GreyCanvas& canvas) {
    const int w = canvas.width(), h = canvas.height();
    IndexImage out{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h)};
    // Error carried to the current and the next row, one slot per column.
    std::vector<double> current(w, 0.0), next(w, 0.0);
    for (int y = 0; y < h; ++y) {
        // Serpentine order stops the diffusion from drawing diagonal worms.
        const bool leftToRight = (y % 2) == 0;
        const int step = leftToRight ? 1 : -1;
        for (int i = 0; i < w; ++i) {
            const int x = leftToRight ? i : w - 1 - i;
            const std::size_t at = static_cast<std::size_t>(y) * w + x;
            if (!canvas.isTone(x, y)) {
                out.index[at] = nearestLevel(canvas.at(x, y));
                continue;
            }
            const double wanted = canvas.at(x, y) + current[x];
            const std::uint8_t level = nearestLevel(wanted);
            out.index[at] = level;
            const double error = wanted - level * 17.0;

            struct Share {
                int dx, dy;
                double weight;
            };
            const Share shares[] = {{step, 0, 7}, {-step, 1, 3}, {0, 1, 5}, {step, 1, 1}};
            // Weights are rescaled over the neighbours that can take error: at the end of a row
            // amid tone only 3 and 5 remain, giving 3/8 and 5/8. With no taker the error is
            // dropped, which also avoids dividing by zero.
            double total = 0;
            for (const Share& s : shares) {
                const int nx = x + s.dx, ny = y + s.dy;
                if (nx >= 0 && nx < w && ny < h && canvas.isTone(nx, ny)) total += s.weight;
            }
            if (total == 0) continue;
            for (const Share& s : shares) {
                const int nx = x + s.dx, ny = y + s.dy;
                if (nx < 0 || nx >= w || ny >= h || !canvas.isTone(nx, ny)) continue;
                (s.dy == 0 ? current : next)[nx] += error * s.weight / total;
            }
        }
        std::swap(current, next);
        std::fill(next.begin(), next.end(), 0.0);
    }
    return out;
}

}  // namespace vuzo::media
