#pragma once

// The moving test picture of the capture benchmark, the same for every frame number wherever it
// is drawn: on the screen for the recorders, and again offline as the reference that the
// recorded frames are compared with. A 1920x1080 desktop: a static page of text, a wide panel
// that scrolls four pixels a frame (bars, shapes, small text), a "video tile" with a blob that
// wanders smoothly, and a code strip at the top left that carries the frame number, big enough
// to survive any bitrate that is worth measuring.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace scene {

inline constexpr int width = 1920;
inline constexpr int height = 1080;
inline constexpr int framesPerSecond = 30;

struct Rect {
    int x, y, w, h;
};

inline constexpr Rect panel{80, 300, 960, 540};
inline constexpr Rect tile{1200, 620, 640, 360};
// Two rows of 16 blocks: the frame number's bits, then the same bits inverted (a check).
inline constexpr int codeBits = 16;
inline constexpr int codeBlock = 32;
inline constexpr Rect code{40, 40, codeBits* codeBlock, 2 * codeBlock};
// The panel's content repeats every this many pixels.
inline constexpr int panelPeriod = 2048;
inline constexpr int panelSpeed = 4;

inline std::uint32_t hash(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// Pixels are 0x00RRGGBB (BGRx in memory on a little-endian machine, as X keeps them).
inline std::uint32_t rgb(int r, int g, int b) {
    return std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b);
}

// Luma as the recorders compute it: BT.601, limited range.
inline std::uint8_t luma(std::uint32_t pixel) {
    const int r = pixel >> 16 & 0xff, g = pixel >> 8 & 0xff, b = pixel & 0xff;
    return std::uint8_t(16 + ((66 * r + 129 * g + 25 * b + 128) >> 8));
}

// Dark "words" on a light page: lines of glyphs made of strokes, like small text.
inline std::uint32_t pageAt(int x, int y, std::uint32_t seed) {
    const std::uint32_t paper = rgb(236, 236, 232), ink = rgb(40, 40, 48);
    const int line = y / 22, cy = y % 22 - 6;
    if (cy < 0 || cy > 10) {
        return paper;
    }
    const std::uint32_t word = hash(seed ^ std::uint32_t(line * 977 + x / 64));
    if (x % 64 >= 21 + int(word % 36)) {
        return paper;
    }
    const int cx = x % 7;
    const std::uint32_t glyph = hash(seed + std::uint32_t(line * 7919 + x / 7));
    const bool stroke = (cx == 0 && (glyph & 1)) || (cx == 4 && (glyph & 2)) ||
                        (cx < 5 && cy == 0 && (glyph & 4)) || (cx < 5 && cy == 5 && (glyph & 8)) ||
                        (cx < 5 && cy == 10 && (glyph & 16)) || (cx == cy / 2 && (glyph & 32));
    return stroke ? ink : paper;
}

class Picture {
public:
    Picture() : page_(width * height), strip_(panelPeriod * panel.h) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                page_[y * width + x] = pageAt(x, y, 17);
            }
        }
        static constexpr std::array<std::uint32_t, 7> bars{0xc0c0c0, 0xc0c000, 0x00c0c0, 0x00c000,
                                                           0xc000c0, 0xc00000, 0x0000c0};
        for (int y = 0; y < panel.h; ++y) {
            for (int x = 0; x < panelPeriod; ++x) {
                std::uint32_t pixel;
                if (y < panel.h / 2) {
                    pixel = bars[(x / 64) % bars.size()];
                    // A soft gradient over each bar.
                    const int shade = (x % 64) + y / 4;
                    pixel = rgb(std::min(255, int(pixel >> 16 & 0xff) + shade / 3),
                                std::min(255, int(pixel >> 8 & 0xff) + shade / 3),
                                std::min(255, int(pixel & 0xff) + shade / 3));
                } else if (y < panel.h * 3 / 4) {
                    // Circles of colour on a dark ground.
                    const int cx = (x / 96) * 96 + 48, cy = panel.h / 2 + 68;
                    const int dx = x - cx, dy = y - cy;
                    const std::uint32_t h = hash(std::uint32_t(x / 96));
                    pixel = dx * dx + dy * dy < 40 * 40
                                ? rgb(int(h & 0xff), int(h >> 8 & 0xff), int(h >> 16 & 0xff))
                                : rgb(24, 28, 36);
                } else {
                    pixel = pageAt(x, y, 99);
                }
                strip_[y * panelPeriod + x] = pixel;
            }
        }
    }

    // Draws frame `n` into `pixels` (width x height, row stride `stride` pixels). With
    // `everything` false only the parts that move are drawn; the page is taken to be there.
    void draw(std::uint32_t n, std::uint32_t* pixels, int stride, bool everything) const {
        if (everything) {
            for (int y = 0; y < height; ++y) {
                std::copy_n(&page_[y * width], width, pixels + y * stride);
            }
        }
        const int offset = int(n * panelSpeed % panelPeriod);
        for (int y = 0; y < panel.h; ++y) {
            std::uint32_t* row = pixels + (panel.y + y) * stride + panel.x;
            const std::uint32_t* source = &strip_[y * panelPeriod];
            for (int x = 0; x < panel.w; ++x) {
                row[x] = source[(x + offset) % panelPeriod];
            }
        }
        // The blob: a soft disc on a slowly changing background.
        const double t = n / double(framesPerSecond);
        const int cx = tile.w / 2 + int(200 * std::sin(t * 1.3)),
                  cy = tile.h / 2 + int(100 * std::cos(t));
        for (int y = 0; y < tile.h; ++y) {
            std::uint32_t* row = pixels + (tile.y + y) * stride + tile.x;
            for (int x = 0; x < tile.w; ++x) {
                const int dx = x - cx, dy = y - cy;
                const int d = (dx * dx + dy * dy) >> 7;
                const int fall = d < 200 ? 200 - d : 0;
                row[x] = rgb(std::min(255, 60 + fall), std::min(255, 50 + fall * 3 / 4 + y / 8),
                             std::min(255, 70 + x / 8 + fall / 2));
            }
        }
        for (int bit = 0; bit < codeBits; ++bit) {
            const bool one = (n >> bit & 1) != 0;
            for (int half = 0; half < 2; ++half) {
                const std::uint32_t pixel = (one != (half == 1)) ? 0xffffff : 0x000000;
                for (int y = 0; y < codeBlock; ++y) {
                    std::uint32_t* row = pixels + (code.y + half * codeBlock + y) * stride +
                                         code.x + bit * codeBlock;
                    std::fill_n(row, codeBlock, pixel);
                }
            }
        }
    }

    // The luma plane of frame `n`.
    void drawLuma(std::uint32_t n, std::vector<std::uint8_t>& luma) const {
        frame_.resize(std::size_t(width) * height);
        draw(n, frame_.data(), width, true);
        luma.resize(frame_.size());
        for (std::size_t i = 0; i < frame_.size(); ++i) {
            luma[i] = scene::luma(frame_[i]);
        }
    }

private:
    std::vector<std::uint32_t> page_;
    std::vector<std::uint32_t> strip_;
    mutable std::vector<std::uint32_t> frame_;
};

// Reads the frame number from a luma plane (stride in bytes); -1 when the code does not check.
inline int readCode(const std::uint8_t* luma, int stride) {
    int n = 0;
    for (int bit = 0; bit < codeBits; ++bit) {
        int means[2];
        for (int half = 0; half < 2; ++half) {
            int sum = 0;
            const int x0 = code.x + bit * codeBlock + codeBlock / 4;
            const int y0 = code.y + half * codeBlock + codeBlock / 4;
            for (int y = 0; y < codeBlock / 2; ++y) {
                for (int x = 0; x < codeBlock / 2; ++x) {
                    sum += luma[(y0 + y) * stride + x0 + x];
                }
            }
            means[half] = sum / (codeBlock * codeBlock / 4);
        }
        const bool one = means[0] > 126;
        if (one == (means[1] > 126)) {
            return -1;
        }
        n |= int(one) << bit;
    }
    return n;
}

}  // namespace scene
