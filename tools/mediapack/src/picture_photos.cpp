// The four photos: procedural scenes in continuous tone, rendered at twice
// the screen's resolution and averaged down, which antialiases every edge.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "noise.h"
#include "picture_designs.h"

namespace vuzo::media {

namespace {

constexpr double kPi = std::numbers::pi;
// Each screen pixel is covered by 2 x 2 samples. Raising this value smooths edges further, but
// painting time and memory grow with its square.
constexpr int kScale = 2;
constexpr int kW = kScreenWidth * kScale;
constexpr int kH = kScreenHeight * kScale;

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
double mix(double a, double b, double t) { return a + (b - a) * t; }
// The cubic is flat at both ends, so blends start and stop without a visible kink: a quarter of
// the way gives 0.16, half way gives 0.5. The two edges must differ, because their difference is
// the divisor.
double smoothstep(double edge0, double edge1, double v) {
    const double t = clamp01((v - edge0) / (edge1 - edge0));
    return t * t * (3 - 2 * t);
}

// A supersampled scene; coordinates are screen pixels (fractional), so the
// scene code does not care about the supersampling.
class Scene {
public:
    // Widening before the multiplication keeps the sample count out of int arithmetic. Every
    // sample starts at 0, which is black.
    Scene() : tone_(static_cast<std::size_t>(kW) * kH, 0.0) {}

    // Assigns every sample, so it has to run before anything that adds to the scene or draws over
    // part of it; a later call would wipe those out.
    template <typename Fn>
    void paint(Fn&& toneAt) {
        for (int sy = 0; sy < kH; ++sy)
            for (int sx = 0; sx < kW; ++sx) tone_[index(sx, sy)] = toneAt(toScreen(sx), toScreen(sy));
    }
    // Sample of the scene at screen coordinates, clamped to its edges.
    double sample(double x, double y) const {
        // Truncation undoes toScreen: sample 7 sits at 3.75, and 3.75 * 2 = 7.5 gives 7 again.
        // Coordinates outside the picture repeat its border samples, so callers may shift a lookup
        // without checking it.
        const int sx = std::clamp(static_cast<int>(x * kScale), 0, kW - 1);
        const int sy = std::clamp(static_cast<int>(y * kScale), 0, kH - 1);
        return tone_[index(sx, sy)];
    }
    // Unchecked, unlike sample: callers must stay within 0..kW-1 and 0..kH-1.
    double& at(int sx, int sy) { return tone_[index(sx, sy)]; }
    // Gives the centre of a sample, so samples 0 and 1 land at 0.25 and 0.75, evenly placed inside
    // pixel 0.
    static double toScreen(int s) { return (s + 0.5) / kScale; }

    // Adds a soft round light (a star, a lamp) of peak `gain`.
    void addGlow(double x, double y, double radius, double gain) {
        // Four radii out the Gaussian has dropped to exp(-8), about 0.0003 of its peak, so the
        // cut-off square leaves no visible edge. The upper bounds are exclusive, hence the + 1. A
        // light wholly outside the picture gives an empty range and draws nothing.
        const int x0 = std::max(0, static_cast<int>((x - 4 * radius) * kScale));
        const int x1 = std::min(kW, static_cast<int>((x + 4 * radius) * kScale) + 1);
        const int y0 = std::max(0, static_cast<int>((y - 4 * radius) * kScale));
        const int y1 = std::min(kH, static_cast<int>((y + 4 * radius) * kScale) + 1);
        for (int sy = y0; sy < y1; ++sy)
            for (int sx = x0; sx < x1; ++sx) {
                const double dx = toScreen(sx) - x, dy = toScreen(sy) - y;
                // Adds without clamping, so overlapping lights build up and a tone may exceed 255
                // until toCanvas limits it. One radius from the centre the light still has 0.61 of
                // its gain.
                at(sx, sy) += gain * std::exp(-(dx * dx + dy * dy) / (2 * radius * radius));
            }
    }

    GreyCanvas toCanvas() const {
        GreyCanvas canvas;
        canvas.shade({0, 0, kScreenWidth, kScreenHeight}, [this](double x, double y) {
            const int px = static_cast<int>(x), py = static_cast<int>(y);
            double sum = 0;
            for (int dy = 0; dy < kScale; ++dy)
                for (int dx = 0; dx < kScale; ++dx) sum += tone_[index(px * kScale + dx, py * kScale + dy)];
            // The clamp comes after the averaging, so a sample brighter than white still counts in
            // full: 400, 0, 0, 0 gives 100, where clamping each sample first would give 64.
            return std::clamp(sum / (kScale * kScale), 0.0, 255.0);
        });
        return canvas;
    }

private:
    static std::size_t index(int sx, int sy) { return static_cast<std::size_t>(sy) * kW + sx; }
    std::vector<double> tone_;
};

// Height of a ridge line at x: broad fractal hills with sharper peaks.
double ridgeHeight(double x, double base, double amplitude, double scale, std::uint32_t seed) {
    // The second noise coordinate is fixed, which makes the ridge a function of x alone: the same
    // arguments give the same outline wherever it is asked for, reflections included.
    const double hills = fractalNoise(x / scale, 0.5, 6, seed);
    // Folding the noise at zero turns each smooth zero crossing into a pointed crest.
    const double peaks = 1.0 - std::abs(valueNoise(x / (scale * 0.6), 3.5, seed + 7));
    // y grows downwards, so subtracting raises the ridge. Where both noises are 0, a base of 150
    // and an amplitude of 62 put it at 150 - 0.65 * 62, about 110.
    return base - amplitude * (0.55 * hills + 0.65 * peaks);
}

// ---- Mountains at sunset, over a lake --------------------------------------

struct Pine {
    // base is the y of the foot and the tip lies at base - height; all three are in screen pixels.
    double x, base, height;
};

bool insidePine(const Pine& p, double x, double y) {
    if (y > p.base || y < p.base - p.height) return false;
    if (std::abs(x - p.x) < p.height * 0.03) return true;  // trunk
    // Five tiers of drooping branches, wider towards the ground, ragged.
    const double crown = (y - (p.base - p.height)) / (p.height * 0.88);
    // crown runs from 0 at the tip to 1 at 88% of the height, so below that only the trunk is
    // left.
    if (crown > 1) return false;
    const double tiers = crown * 5;
    const double within = tiers - std::floor(tiers);
    // within restarts at 0 in every tier, which cuts the width back to 45% and makes the saw-tooth
    // outline. For a pine 62 px high the half width grows to about 14 px at the end of the third
    // tier and drops to about 6 px where the fourth begins.
    const double halfWidth = p.height * (0.05 + 0.3 * crown) * (0.45 + 0.55 * within);
    return std::abs(x - p.x) < halfWidth * (0.9 + 0.2 * valueNoise(x / 1.5, y / 1.5, 77));
}

}  // namespace

// Sky and land are plain functions of position, so the lake can evaluate them again at mirrored
// coordinates instead of reading samples back. The shore and pines are drawn afterwards and
// therefore have no reflection.
GreyCanvas renderMountainSunset() {
    Scene scene;
    const double horizon = 176, sunX = 204, sunY = 113, sunR = 14;
    const std::uint32_t seed = 4201;
    struct Range {
        double base, amplitude, scale, tone, mist;
    };
    // Ordered from far to near, because land lets each later range cover the earlier ones. Tones
    // darken towards the viewer and mist thins out.
    const Range ranges[] = {{150, 62, 95, 158, 50}, {162, 48, 70, 112, 45}, {170, 34, 48, 68, 35}, {177, 14, 30, 26, 12}};
    const Pine pines[] = {{22, 238, 62}, {44, 240, 46}, {300, 240, 56}, {284, 240, 38}};

    auto sky = [&](double x, double y) {
        // Ripples can push a mirrored y slightly past the horizon. The clamp holds the tone there
        // and keeps the base of the power within 0..1.
        const double t = clamp01(y / horizon);
        // The exponent keeps the upper sky dark: half way down the tone is about 73, where a
        // linear blend would give about 121.
        double tone = mix(18, 225, std::pow(t, 1.9));
        // Stretching the vertical distance makes the glow wider than it is tall.
        const double d = std::hypot(x - sunX, (y - sunY) * 1.4);
        tone += 70 * std::exp(-d / 60) + 35 * std::exp(-d / 160);
        // Long clouds, dark against the sky, lit at their edges near the sun.
        const double c = fractalNoise(x / 110, y / 13, 5, seed + 11);
        // Three factors must all be above zero for a cloud to show: enough noise, a fade-in
        // between y 10 and 40, and a fade-out between 95 and 125, which leaves the air near the
        // horizon clear.
        const double density = smoothstep(0.05, 0.4, c) * smoothstep(10, 40, y) * (1 - smoothstep(95, 125, y));
        const double lit = 230 * std::exp(-d / 90) + 45;
        return mix(tone, lit * (0.75 + 0.35 * c), density * 0.85);
    };
    auto land = [&](double x, double y, double base) {
        double tone = base;
        // The disc replaces the sky before the ranges are tried, so ridges can hide part of the
        // sun.
        if (std::hypot(x - sunX, y - sunY) < sunR) tone = 255;
        for (const Range& r : ranges) {
            // The tone also serves as the seed offset that gives each range its own outline, so
            // changing a tone reshapes that ridge as well.
            const double top = ridgeHeight(x, r.base, r.amplitude, r.scale, seed + static_cast<std::uint32_t>(r.tone));
            if (y >= top) {
                // Mist is thickest at the horizon and falls to about a third 12 px higher: for the
                // farthest range from 50 to 18.
                const double mist = r.mist * std::exp(-(horizon - y) / 12);
                const double texture = 10 * fractalNoise(x / 9, y / 6, 3, seed + 3);
                // Ridges facing the low sun catch a rim of light.
                const double rim = 70 * std::exp(-(y - top) / 2.0) * std::exp(-std::abs(x - sunX) / 110) *
                                   (r.tone / 160);
                // Texture and rim scale with the range's tone, so the nearest range, at 26 / 160,
                // stays almost a flat silhouette.
                tone = r.tone + mist + texture * (r.tone / 160) + rim;
            }
        }
        return tone;
    };
    scene.paint([&](double x, double y) {
        if (y < horizon) {
            return land(x, y, sky(x, y));
        }
        // The lake mirrors the scene, broken up by small ripples.
        const double depth = y - horizon;
        // The swing grows towards the viewer, from 0.6 px at the horizon to 2.6 px at a depth of
        // 40.
        const double ripple = (0.6 + depth * 0.05) * std::sin(depth * 1.3 + 4 * valueNoise(x / 25, depth / 3, seed + 5));
        // Without a ripple, y = 200 lies 24 px below the horizon and looks up y = 152, 24 px above
        // it.
        const double mx = x + ripple * 1.5, my = horizon - depth - ripple * 0.8;
        double tone = land(mx, my, sky(mx, my)) * 0.72 + 6;
        // The sun's path widens as it approaches: its width parameter is 10 px at the horizon and
        // 30 px at a depth of 40. The noise threshold breaks it into separate glints.
        const double glitter = std::exp(-std::pow((x - sunX) / (10 + depth * 0.5), 2)) *
                               smoothstep(0.25, 0.6, valueNoise(x / 2.5, y * 1.4, seed + 9));
        tone += 150 * glitter * std::exp(-depth / 45);
        return tone;
    });
    // A dark shore with pines in front.
    for (int sy = 0; sy < kH; ++sy)
        for (int sx = 0; sx < kW; ++sx) {
            const double x = Scene::toScreen(sx), y = Scene::toScreen(sy);
            // Two mounds raise the shore under the two groups of pines. The pines' bases lie below
            // this line, so their feet merge into the dark ground.
            const double shore = 229 - 10 * std::exp(-std::pow((x - 30) / 45, 2)) -
                                 8 * std::exp(-std::pow((x - 295) / 35, 2)) + 4 * fractalNoise(x / 20, 1.5, 3, seed + 21);
            bool dark = y > shore;
            // A sample is either dark or untouched; the soft outline of branches comes from
            // averaging the samples in toCanvas.
            for (const Pine& p : pines) dark = dark || insidePine(p, x, y);
            if (dark) scene.at(sx, sy) = 8 + 6 * valueNoise(x / 3, y / 3, seed + 30);
        }
    return scene.toCanvas();
}

// ---- A ringed planet among the stars ---------------------------------------

GreyCanvas renderPlanetStarfield() {
    Scene scene;
    const std::uint32_t seed = 1138;
    const double cx = 200, cy = 132, r = 78;
    // The vector's length is almost exactly 1, so its dot product with a surface normal can be
    // used directly as the brightness. Negative y points up and positive z points towards the
    // viewer.
    const double lx = -0.62, ly = -0.48, lz = 0.62;  // light from the upper left
    const double tilt = -0.28, ringFlat = 0.24;

    // Space: black with a faint band of nebula.
    scene.paint([&](double x, double y) {
        // The band follows the line y = 0.55 x + 30 and fades to either side of it.
        const double band = std::exp(-std::pow((0.55 * x - y + 30) / 85, 2));
        const double n = fractalNoise(x / 60, y / 60, 6, seed);
        return 70 * band * smoothstep(-0.1, 0.6, n) + 6 * band;
    });
    // Stars, a few of them bright enough to bloom.
    Random random(seed);
    // Each star takes three random numbers in a fixed order, so an extra draw inside the loop
    // would move all the stars after the first. Stars go in before the planet and moon, which then
    // cover those behind them.
    for (int i = 0; i < 420; ++i) {
        const double x = random.uniform(0, kScreenWidth), y = random.uniform(0, kScreenHeight);
        const double m = random.uniform();
        // The cube makes most stars faint: m = 0.5 gives only 84, while m = 0.97 gives 238 before
        // the boost for bright stars.
        const double brightness = 60 + 195 * m * m * m;
        scene.addGlow(x, y, m > 0.97 ? 1.2 : 0.45, brightness * (m > 0.97 ? 1.4 : 1.0));
    }

    // Rotates the point onto the ring's own axes, undoes the flattening and measures the distance
    // in planet radii. The result is the ring's opacity, 0 outside the ring. front is set on every
    // path and means the lower half, which passes before the planet.
    auto ringAt = [&](double x, double y, bool& front) {
        const double dx = x - cx, dy = y - cy;
        const double u = dx * std::cos(tilt) + dy * std::sin(tilt);
        const double v = -dx * std::sin(tilt) + dy * std::cos(tilt);
        const double rho = std::hypot(u, v / ringFlat) / r;
        front = v > 0;
        if (rho < 1.3 || rho > 2.15) return 0.0;
        double density = 0.55 + 0.3 * std::sin(rho * 47) + 0.15 * std::sin(rho * 131);
        if (rho > 1.74 && rho < 1.81) density *= 0.1;  // the gap
        density *= smoothstep(1.3, 1.38, rho) * (1 - smoothstep(2.05, 2.15, rho));
        return clamp01(density);
    };

    for (int sy = 0; sy < kH; ++sy)
        for (int sx = 0; sx < kW; ++sx) {
            const double x = Scene::toScreen(sx), y = Scene::toScreen(sy);
            const double nx = (x - cx) / r, ny = (y - cy) / r;
            const double rr = nx * nx + ny * ny;
            bool front = false;
            const double ring = ringAt(x, y, front);
            // The tone peaks at an angle of -2.4 radians, the upper left on a y-down screen, and
            // falls from 205 there to 123 on the opposite side.
            const double ringTone = 205 * (0.8 + 0.2 * std::cos(std::atan2(y - cy, x - cx) + 2.4));
            double& tone = scene.at(sx, sy);
            if (rr < 1.0) {
                // The third component of the unit sphere's normal. It exists only inside the disc,
                // which the test on rr ensures.
                const double nz = std::sqrt(1.0 - rr);
                // The unlit side is held at 0, which also keeps a negative base out of the
                // fractional power below.
                const double light = std::max(0.0, nx * lx + ny * ly + nz * lz);
                // Cloud bands along the tilted latitude.
                const double lat = (-nx * std::sin(tilt) + ny * std::cos(tilt));
                // Noise shifts the phase of the sine, so the bands waver instead of running as
                // straight stripes.
                const double bands = 0.5 + 0.5 * std::sin(lat * 15 + 2.2 * fractalNoise(nx * 2.5, lat * 9, 5, seed + 3));
                const double albedo = 0.5 + 0.45 * bands;
                double planet = 250 * albedo * std::pow(light, 0.85) + 45 * std::pow(1 - nz, 3) * light;
                // The ring's shadow across the planet.
                bool dummy = false;
                // Looks up the ring 10 px right and 26 px down, so the shadow appears that far up
                // and left of the ring. Both halves of the ring cast it, so the front flag is
                // ignored.
                const double shadow = ringAt(x + 10, y + 26, dummy);
                planet *= 1 - 0.55 * shadow;
                tone = planet;
                // The back half is skipped here, which is what hides it behind the planet. At 0.9
                // even the densest part lets a little of the surface through.
                if (front) tone = mix(tone, ringTone, ring * 0.9);
            } else {
                // Atmosphere glow just off the lit limb.
                const double limb = std::sqrt(rr) - 1.0;
                const double facing = std::max(0.0, (nx * lx + ny * ly) / std::sqrt(rr));
                // limb * r is the distance from the edge in pixels, so the glow fades within a few
                // pixels. It is added, which keeps stars near the planet visible.
                tone += 70 * std::exp(-limb * r / 2.5) * facing;
                tone = mix(tone, ringTone, ring * 0.9);
            }
        }

    // A small cratered moon.
    const double mx = 58, my = 62, mr = 15;
    for (int sy = 0; sy < kH; ++sy)
        for (int sx = 0; sx < kW; ++sx) {
            const double x = Scene::toScreen(sx), y = Scene::toScreen(sy);
            const double nx = (x - mx) / mr, ny = (y - my) / mr, rr = nx * nx + ny * ny;
            if (rr >= 1.0) continue;
            const double nz = std::sqrt(1 - rr);
            const double light = std::max(0.0, nx * lx + ny * ly + nz * lz);
            const double craters = fractalNoise(nx * 3 + 10, ny * 3, 4, seed + 8);
            // The 4 leaves the unlit part nearly black but opaque, so stars do not shine through
            // the moon.
            scene.at(sx, sy) = 225 * (0.65 + 0.3 * craters) * light + 4;
        }
    return scene.toCanvas();
}

// ---- The sea, a beach and a lighthouse --------------------------------------

GreyCanvas renderSeascape() {
    Scene scene;
    const std::uint32_t seed = 88;
    const double horizon = 104;

    // The sand, surf, foam and foot of the rock all take the waterline from here, so they stay
    // aligned when it changes.
    auto shoreAt = [&](double x) { return 192 + 7 * std::sin(x / 47 + 0.8) + 3 * fractalNoise(x / 20, 0.3, 3, seed); };
    // The headland rises from the sea towards the right edge.
    auto rockTop = [&](double x) {
        // The ground climbs from about y 110 at x = 198 to about 66 at x = 262, passing 88 half
        // way, with noise on top.
        return 110 - 44 * smoothstep(198, 262, x) + 5 * fractalNoise(x / 11, 2.5, 4, seed + 4);
    };
    // The foot moves from just under the horizon down to just above the beach. At the left end the
    // top may lie below this bottom; then the range is empty and the rock simply has not begun.
    auto rockBottom = [&](double x) { return mix(horizon + 4, shoreAt(x) - 4, smoothstep(196, 280, x)); };

    scene.paint([&](double x, double y) {
        if (y < horizon) {
            double tone = mix(118, 225, std::pow(y / horizon, 0.9));
            // Cumulus: bright tops, greyer bellies.
            const double c = fractalNoise(x / 70, y / 30, 6, seed + 1);
            const double density = smoothstep(-0.05, 0.25, c) * smoothstep(6, 26, y) * (1 - smoothstep(72, 98, y));
            const double below = fractalNoise(x / 70, (y + 6) / 30, 6, seed + 1);  // cloud above: shadowed
            const double cloud = 252 - 80 * smoothstep(0.0, 0.35, below - c + 0.1) - 20 * smoothstep(40, 80, y);
            return mix(tone, cloud, density);
        }
        const double shore = shoreAt(x);
        if (y < shore) {
            // Waves foreshortened towards the horizon.
            const double depth = 36.0 / (y - horizon + 1.2);
            // Depth is inversely proportional to the distance below the horizon, which packs the
            // waves together far away: from y 109 to 110 it changes by 0.8, from 144 to 145 by
            // only 0.02. The 1.2 in the divisor limits it at the horizon itself.
            const double px = (x - 160) * depth / 36.0, pz = depth;
            const double swell = std::sin(pz * 7 + 2.5 * fractalNoise(px * 0.6, pz * 1.5, 3, seed + 3));
            const double h = 0.6 * fractalNoise(px * 1.3, pz * 5.0, 5, seed + 2) + 0.35 * swell;
            double tone = 84 + 90 * std::exp(-(y - horizon) / 18) + 60 * h;
            // Only crests with h above 0.28 turn white, and the last factor suppresses them near
            // the horizon: 0.22 at 2 px below it, 0.95 at 24 px.
            tone += 110 * smoothstep(0.28, 0.55, h) * (1 - std::exp(-(y - horizon) / 8));
            // Surf where the water meets the sand.
            const double surf = std::exp(-(shore - y) / 3.0) * (0.6 + 0.4 * valueNoise(x / 4, y / 2, seed + 6));
            return mix(tone, 245, surf);
        }
        // Sand: wet and dark near the water, dry and bright beyond, grainy.
        const double wet = std::exp(-(y - shore) / 9);
        const double grain = 14 * valueNoise(x * 1.3, y * 1.3, seed + 7) + 10 * fractalNoise(x / 25, y / 8, 3, seed + 8);
        // Nine pixels from the water wet has dropped to 0.37, which gives about 185 before the
        // grain, between 140 at the edge and 212 when dry.
        return mix(212, 140, wet) + grain - 25 * smoothstep(215, 240, y);
    });

    // A rocky headland with a lighthouse on it.
    for (int sy = 0; sy < kH; ++sy)
        for (int sx = 0; sx < kW; ++sx) {
            const double x = Scene::toScreen(sx), y = Scene::toScreen(sy);
            const double top = rockTop(x), bottom = rockBottom(x);
            if (x > 196 && y >= top && y < bottom) {
                // Lit from the left, with faint strata and darker towards the water.
                const double lit = smoothstep(-0.3, 0.5, fractalNoise(x / 16, y / 10, 5, seed + 9));
                const double strata = 8 * std::sin((y + 0.3 * x) / 2.2 + 3 * valueNoise(x / 20, y / 20, seed + 10));
                // Replaces the sea or sky already painted there; the last term darkens the rock by
                // up to 28 at its foot.
                scene.at(sx, sy) = 40 + 60 * lit + strata - 28 * smoothstep(top, bottom, y);
            } else if (x > 196 && y >= bottom && y < bottom + 2.5 && y < shoreAt(x)) {
                // Broken foam where the waves meet the foot of the rock.
                const double foam = smoothstep(-0.1, 0.5, valueNoise(x / 4, y / 3, seed + 11));
                // Blends with the waves already in the sample, so gaps in the foam show water. The
                // test against shoreAt keeps it off the sand.
                scene.at(sx, sy) = mix(scene.at(sx, sy), 240, foam * 0.8);
            }
            // The tower tapers and carries two dark bands.
            const double towerBase = 80, towerTop = 40, towerX = 272;
            // The tower reaches 2 px below its nominal base to sit firmly in the rock, and is
            // drawn after the rock so that it covers it.
            if (y >= towerTop && y < towerBase + 2) {
                const double t = (y - towerTop) / (towerBase - towerTop);
                const double half = 5.5 + 3.5 * t;
                if (std::abs(x - towerX) < half) {
                    // With a height of 40 px the bands cover y 52 to 58 and 68 to 74.
                    const bool band = (t > 0.3 && t < 0.45) || (t > 0.7 && t < 0.85);
                    // Shades the cylinder from full tone at its left edge to 0.55 at its right,
                    // matching the light on the rock.
                    const double side = 1 - 0.45 * smoothstep(-half, half, x - towerX);
                    scene.at(sx, sy) = (band ? 45 : 245) * side;
                }
            }
            // Lamp room and cap.
            if (y >= 33 && y < 40 && std::abs(x - towerX) < 5) scene.at(sx, sy) = 250;
            // The half width grows from 2.5 at y = 29 to 6.5 at y = 33, which makes a cone.
            if (y >= 29 && y < 33 && std::abs(x - towerX) < 6.5 - (33 - y)) scene.at(sx, sy) = 30;
            // A ledge wider than the tower's top, drawn last so that it covers the tower there.
            if (y >= 40 && y < 41.5 && std::abs(x - towerX) < 7.5) scene.at(sx, sy) = 30;
        }
    // Added once the loop is done, because the assignments in it would erase the light.
    scene.addGlow(272, 36.5, 6, 60);

    // Gulls, far off.
    const Point gulls[] = {{70, 40}, {88, 48}, {120, 34}};
    for (const Point& g : gulls)
        for (int sy = 0; sy < kH; ++sy)
            for (int sx = 0; sx < kW; ++sx) {
                const double x = Scene::toScreen(sx), y = Scene::toScreen(sy);
                const double dx = x - g.x;
                if (std::abs(dx) > 6) continue;
                // Each wing is an arch that starts at the body, rises 2.5 px about 3.3 px out and
                // comes part of the way down again at the tip.
                const double wing = g.y - 2.5 * std::sin(std::abs(dx) / 6 * kPi * 0.9);
                if (std::abs(y - wing) < 0.75) scene.at(sx, sy) = 40;
            }
    return scene.toCanvas();
}

// ---- A city at night by the river -------------------------------------------

GreyCanvas renderCityAtNight() {
    Scene scene;
    const std::uint32_t seed = 5150;
    const double waterline = 186;

    // Sky: deep at the top, glowing over the city.
    scene.paint([&](double x, double y) {
        // Half way down to the waterline the tone is still only about 19, so the glow stays close
        // to the roofs. Whatever is painted below the waterline is replaced by the river at the
        // end.
        return mix(4, 96, std::pow(clamp01(y / waterline), 2.6)) + 5 * fractalNoise(x / 80, y / 30, 3, seed);
    });
    // One generator feeds the stars and then the buildings, so changing the number of stars also
    // rebuilds the skyline.
    Random random(seed);
    for (int i = 0; i < 110; ++i) {
        const double x = random.uniform(0, kScreenWidth), y = random.uniform(0, 90);
        scene.addGlow(x, y, 0.45, 40 + 120 * random.uniform());
    }
    // The moon with its halo.
    const double moonX = 64, moonY = 42, moonR = 14;
    // The halo goes first; the disc then overwrites it and any stars behind the moon.
    scene.addGlow(moonX, moonY, 22, 45);
    for (int sy = 0; sy < kH; ++sy)
        for (int sx = 0; sx < kW; ++sx) {
            const double x = Scene::toScreen(sx), y = Scene::toScreen(sy);
            if (std::hypot(x - moonX, y - moonY) < moonR)
                scene.at(sx, sy) = 232 + 18 * fractalNoise((x - moonX) / 5, (y - moonY) / 5, 3, seed + 1);
        }

    // Three rows of buildings, far to near, each darker with brighter windows.
    struct Row {
        double tone, minHeight, maxHeight, windowChance, windowTone;
    };
    const Row rows[] = {{58, 34, 78, 0.22, 120}, {30, 40, 100, 0.32, 180}, {10, 22, 120, 0.42, 238}};
    for (const Row& row : rows) {
        // Starting up to 20 px off the left edge lets the picture cut through the first building.
        double x = random.uniform(-20, 0);
        while (x < kScreenWidth) {
            const double width = random.uniform(16, 42);
            const double height = random.uniform(row.minHeight, row.maxHeight);
            const double top = waterline - height;
            const bool spire = random.uniform() < 0.18;
            const bool stepped = random.uniform() < 0.3;
            const double chance = row.windowChance * random.uniform(0.5, 1.5);
            // A seed per building gives each its own pattern of lit windows.
            const std::uint32_t windowSeed = static_cast<std::uint32_t>(random.next());
            // Starts 30 px above the roof to leave room for the 22 px spire.
            for (int sy = std::max(0, static_cast<int>((top - 30) * kScale)); sy < waterline * kScale; ++sy)
                for (int sx = std::max(0, static_cast<int>(x * kScale)); sx < std::min<double>(kW, (x + width) * kScale);
                     ++sx) {
                    const double px = Scene::toScreen(sx), py = Scene::toScreen(sy);
                    const double local = px - x;
                    double roof = top;
                    // The outer quarters of a stepped building are lower by 12% of its height, 12
                    // px for one of 100 px.
                    if (stepped && (local < width * 0.25 || local > width * 0.75)) roof = top + height * 0.12;
                    const bool onSpire = spire && std::abs(local - width / 2) < 0.8 && py >= top - 22;
                    // Skipped samples keep the sky or the farther row behind them.
                    if (py < roof && !onSpire) continue;
                    double tone = row.tone;
                    // Windows: 2x3 px lights on a 5x7 px grid.
                    const double wx = std::fmod(local - 2.5, 5.0), wy = std::fmod(py - roof - 4, 7.0);
                    // The lower limits on local and py also keep both fmod operands positive; the
                    // other limits leave a margin of plain wall.
                    if (!onSpire && local > 2.5 && local < width - 3 && py > roof + 4 && wx < 2.2 && wy < 3.2) {
                        const int col = static_cast<int>((local - 2.5) / 5), line = static_cast<int>((py - roof - 4) / 7);
                        // The noise is taken at the window's grid cell, not at the sample, so a
                        // whole window is lit or dark together.
                        const double h = 0.5 + 0.5 * valueNoise(col * 1.0 + 0.5, line * 1.0 + 0.5, windowSeed);
                        // Lit windows vary between 70% and 100% of the row's tone: with a chance
                        // of 0.42, h = 0.21 gives 238 * 0.85, about 202, and h = 0.5 stays dark.
                        if (h < chance) tone = row.windowTone * (0.7 + 0.3 * (h / chance));
                    }
                    scene.at(sx, sy) = tone;
                }
            if (spire) scene.addGlow(x + width / 2, top - 22, 1.2, 160);
            // Neighbours overlap by up to 4 px or leave a gap of up to 3. The width is at least
            // 16, so x always advances and the loop ends.
            x += width + random.uniform(-4, 3);
        }
    }

    // Lamps along the embankment.
    for (double x = 6; x < kScreenWidth; x += 21) {
        // A post 1 px wide and 9 px tall, drawn over the finished buildings; the lamp is added on
        // top of it.
        for (int sy = static_cast<int>((waterline - 9) * kScale); sy < waterline * kScale; ++sy)
            for (int sx = static_cast<int>((x - 0.5) * kScale); sx < (x + 0.5) * kScale; ++sx) scene.at(sx, sy) = 30;
        scene.addGlow(x, waterline - 9.5, 1.3, 230);
    }
    for (int sx = 0; sx < kW; ++sx)
        for (int sy = static_cast<int>((waterline - 1.5) * kScale); sy < waterline * kScale; ++sy) scene.at(sx, sy) = 20;

    // The river: the city upside down, each row shifted by the ripples and
    // smeared downwards, so lights become streaks.
    for (int sy = static_cast<int>(waterline * kScale); sy < kH; ++sy)
        for (int sx = 0; sx < kW; ++sx) {
            const double x = Scene::toScreen(sx), y = Scene::toScreen(sy);
            const double depth = y - waterline;
            // The sideways shift grows with depth, so reflections near the bank stay steadier than
            // those close to the viewer.
            const double ripple = (1 + depth * 0.05) * 1.5 * valueNoise(x / 50, depth * 0.5, seed + 2);
            double mirrored = 0;
            // Needs everything above the waterline finished first. Even the shallowest row looks
            // up y of about 185.2, above the waterline at 186, so the river never reads its own
            // output. The three lookups, 1.5 px apart, form the smear, and sample holds shifted x
            // values inside the picture.
            for (int k = 0; k < 3; ++k) mirrored += scene.sample(x + ripple, waterline - depth * 1.05 - 0.5 - k * 1.5);
            // Wave troughs break the reflection into dashes.
            const double crest = 0.3 + 0.7 * smoothstep(-0.35, 0.35, valueNoise(x / 16, depth * 1.1, seed + 4));
            // Dividing by 3 completes the average; 0.6 keeps the water darker than the city and
            // the 3 lifts it off black.
            scene.at(sx, sy) = 0.6 * crest * mirrored / 3 + 3 + 4 * valueNoise(x / 6, depth / 1.2, seed + 3);
        }
    return scene.toCanvas();
}

}  // namespace vuzo::media
