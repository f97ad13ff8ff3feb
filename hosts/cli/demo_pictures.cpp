/*
 * Paints two test pictures pixel by pixel. Each loop settles on a red, green and blue value and
 * hands it to one shared helper that stores it. Later tests overwrite earlier ones, so their order
 * is the stacking order.
 */
#include "demo_pictures.h"

#include <math.h>

namespace {

// Stores blue first, the BGR24 layout that PictureSource copies from a Picture; x and y must lie
// inside it.
void Put(Picture& p, int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* px = p.at(x, y);
    px[0] = b;
    px[1] = g;
    px[2] = r;
}

}  // namespace

Picture DemoBars(int width, int height) {
    Picture p = Picture::Blank(width, height);
    // White, yellow, cyan, green, magenta, red, blue; a grey ramp below.
    const uint8_t bars[7][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                                {235, 16, 235},  {235, 16, 16},  {16, 16, 235}};
    const int grid = std::max(8, width / 16);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t r, g, b;
            if (y < height * 3 / 4) {
                // Multiplying before dividing spreads the rounding over the bars and keeps the
                // index in 0 to 6: at width 700, x = 99 gives 0 and x = 699 gives 6.
                const uint8_t* c = bars[x * 7 / width];
                r = c[0], g = c[1], b = c[2];
            } else {
                // Reaches 255 exactly in the last column; the max avoids dividing by zero when the
                // width is 1.
                r = g = b = static_cast<uint8_t>(x * 255 / std::max(1, width - 1));
            }
            if (x % grid == 0 || y % grid == 0) r = g = b = 40;  // the grid
            Put(p, x, y, r, g, b);
        }
    }
    return p;
}

Picture DemoShapes(int width, int height) {
    Picture p = Picture::Blank(width, height);
    const double cx = width * 0.3, cy = height * 0.5, radius = height * 0.3;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A diagonal gradient from deep blue to orange.
            const double t = (static_cast<double>(x) / width + static_cast<double>(y) / height) / 2;
            uint8_t r = static_cast<uint8_t>(20 + 230 * t), g = static_cast<uint8_t>(40 + 110 * t),
                    b = static_cast<uint8_t>(150 - 130 * t);
            const double dx = x - cx, dy = y - cy;
            if (dx * dx + dy * dy < radius * radius) r = g = b = 250;                  // a white disc
            if (x > width * 0.55 && x < width * 0.85 && y > height * 0.2 && y < height * 0.5) r = 30, g = 30, b = 30;
            // ty runs from 0 at the base (0.9 of the height) to 1 at the tip (0.55), and the
            // half-width shrinks with it: at ty = 0.5 it is 0.075 of the width.
            const double tx = (x - width * 0.7) / (width * 0.15), ty = (height * 0.9 - y) / (height * 0.35);
            if (ty > 0 && ty < 1 && fabs(tx) < 1 - ty) r = 200, g = 20, b = 60;         // a red triangle
            Put(p, x, y, r, g, b);
        }
    }
    return p;
}
