#pragma once

// The test pictures of the capture benchmark, the same for every frame number wherever they
// are drawn: on the screen for the recorders, and again offline as the reference that the
// recorded frames are compared with. All are 1920x1080 desktops under a page of fine,
// anti-aliased text (a document at 100%, small font), with a code strip at the top left that
// carries the frame number, big enough to survive any bitrate that is worth measuring:
//
//   moving   a wide panel that scrolls four pixels a frame (bars, shapes, small text) and a
//            "video tile" with a blob that wanders smoothly;
//   meeting  a call: the page changes every 20-40 s (the document is scrolled elsewhere) and
//            three small camera tiles (textured, panning, a head that sways) move every frame;
//   shared   the meeting with a quarter of the screen playing a video (a textured pan).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace scene {

inline constexpr int width = 1920;
inline constexpr int height = 1080;
inline constexpr int framesPerSecond = 30;

struct Rect {
    int x, y, w, h;
    bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

enum class Kind { moving, meeting, shared };

// The kind named on the command line; false when there is none of that name.
inline bool kindNamed(const std::string& name, Kind& kind) {
    if (name == "moving" || name.empty()) {
        kind = Kind::moving;
    } else if (name == "meeting") {
        kind = Kind::meeting;
    } else if (name == "shared") {
        kind = Kind::shared;
    } else {
        return false;
    }
    return true;
}

inline constexpr Rect panel{80, 300, 960, 540};
inline constexpr Rect tile{1200, 620, 640, 360};
inline constexpr std::array<Rect, 3> cameras{
    {{1560, 120, 320, 180}, {1560, 320, 320, 180}, {1560, 520, 320, 180}}};
inline constexpr Rect video{480, 440, 960, 540};
// Two rows of 16 blocks: the frame number's bits, then the same bits inverted (a check).
inline constexpr int codeBits = 16;
inline constexpr int codeBlock = 32;
inline constexpr Rect code{40, 40, codeBits* codeBlock, 2 * codeBlock};
// The panel's content repeats every this many pixels.
inline constexpr int panelPeriod = 2048;
inline constexpr int panelSpeed = 4;
// The document the page shows a screen of; the meeting scrolls it to another place now and then.
inline constexpr int documentHeight = 4 * height;
inline constexpr int textureSize = 1024;

// The parts of the screen that change every frame.
inline std::vector<Rect> movingParts(Kind kind) {
    switch (kind) {
        case Kind::moving:
            return {panel, tile};
        case Kind::meeting:
            return {cameras.begin(), cameras.end()};
        case Kind::shared:
            return {cameras[0], cameras[1], cameras[2], video};
    }
    return {};
}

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

// Dark "words" made of one-pixel strokes on a light ground (the scrolling panel's text).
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

// A document of `documentHeight` rows of `width` pixels: headings and paragraphs in a small
// anti-aliased font, as a text editor or a browser shows them at 100% (capture_scene_text.cpp).
std::vector<std::uint32_t> renderDocument();

// When the page of a meeting changes: every 20 to 40 seconds, at frames that only depend on
// the frame number. The page's place in the document for the page that frame `n` shows.
inline int pageOffset(Kind kind, std::uint32_t n) {
    if (kind == Kind::moving) {
        return 0;
    }
    std::uint32_t from = 0, page = 0;
    for (;;) {
        const std::uint32_t next = from + (20 + hash(page + 5) % 21) * framesPerSecond;
        if (n < next) {
            break;
        }
        from = next;
        ++page;
    }
    return page == 0 ? 0 : int(hash(page * 31 + 7) % std::uint32_t(documentHeight - height));
}

class Picture {
public:
    explicit Picture(Kind kind)
        : kind_(kind),
          document_(renderDocument()),
          strip_(panelPeriod * panel.h),
          texture_(std::size_t(textureSize) * textureSize) {
        drawStrip();
        drawTexture();
    }

    Kind kind() const { return kind_; }

    // Draws frame `n` into `pixels` (width x height, row stride `stride` pixels). With
    // `everything` false only the parts that move are drawn; the page is taken to be there.
    void draw(std::uint32_t n, std::uint32_t* pixels, int stride, bool everything) const {
        if (everything) {
            const std::uint32_t* page = &document_[std::size_t(pageOffset(kind_, n)) * width];
            for (int y = 0; y < height; ++y) {
                std::copy_n(page + std::size_t(y) * width, width, pixels + y * stride);
            }
        }
        const double t = n / double(framesPerSecond);
        if (kind_ == Kind::moving) {
            drawPanel(n, pixels, stride);
            drawBlob(t, pixels, stride);
        } else {
            for (std::size_t i = 0; i < cameras.size(); ++i) {
                drawCamera(cameras[i], t, double(i), pixels, stride);
            }
            if (kind_ == Kind::shared) {
                drawVideo(t, pixels, stride);
            }
        }
        drawCode(n, pixels, stride);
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
    void drawStrip() {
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

    // A photograph's worth of detail: value noise over four scales, tinted, seamless.
    void drawTexture() {
        std::array<std::vector<float>, 4> octaves;
        const std::array<int, 4> cells{128, 32, 8, 2};
        for (std::size_t o = 0; o < octaves.size(); ++o) {
            const int cell = cells[o], grid = textureSize / cell;
            auto lattice = [&](int gx, int gy) {
                return float(hash(std::uint32_t((gx % grid) * 7919 + (gy % grid) * 104729 +
                                                int(o) * 15485863)) %
                             256) /
                       255.0f;
            };
            octaves[o].resize(texture_.size());
            for (int y = 0; y < textureSize; ++y) {
                for (int x = 0; x < textureSize; ++x) {
                    const int gx = x / cell, gy = y / cell;
                    const float fx = float(x % cell) / float(cell),
                                fy = float(y % cell) / float(cell);
                    const float top = lattice(gx, gy) * (1 - fx) + lattice(gx + 1, gy) * fx;
                    const float bottom =
                        lattice(gx, gy + 1) * (1 - fx) + lattice(gx + 1, gy + 1) * fx;
                    octaves[o][std::size_t(y) * textureSize + x] = top * (1 - fy) + bottom * fy;
                }
            }
        }
        for (std::size_t i = 0; i < texture_.size(); ++i) {
            const float v = 0.45f * octaves[0][i] + 0.3f * octaves[1][i] + 0.17f * octaves[2][i] +
                            0.08f * octaves[3][i];
            const float warm = octaves[1][(i * 7) % texture_.size()];
            texture_[i] = rgb(int(40 + 190 * v), int(30 + 170 * v * (0.7f + 0.3f * warm)),
                              int(30 + 150 * v * (1.1f - 0.4f * warm)));
        }
    }

    // The texture at a point between pixels, blended from its four neighbours.
    std::uint32_t textureAt(double x, double y) const {
        const double fx = std::floor(x), fy = std::floor(y);
        const int x0 = int(fx) & (textureSize - 1), y0 = int(fy) & (textureSize - 1);
        const int x1 = (x0 + 1) & (textureSize - 1), y1 = (y0 + 1) & (textureSize - 1);
        const int wx = int((x - fx) * 256), wy = int((y - fy) * 256);
        const std::uint32_t a = texture_[std::size_t(y0) * textureSize + x0],
                            b = texture_[std::size_t(y0) * textureSize + x1],
                            c = texture_[std::size_t(y1) * textureSize + x0],
                            d = texture_[std::size_t(y1) * textureSize + x1];
        std::uint32_t pixel = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
            const int top = int(a >> shift & 0xff) * (256 - wx) + int(b >> shift & 0xff) * wx;
            const int bottom = int(c >> shift & 0xff) * (256 - wx) + int(d >> shift & 0xff) * wx;
            pixel |= std::uint32_t((top * (256 - wy) + bottom * wy) >> 16) << shift;
        }
        return pixel;
    }

    void drawPanel(std::uint32_t n, std::uint32_t* pixels, int stride) const {
        const int offset = int(n * panelSpeed % panelPeriod);
        for (int y = 0; y < panel.h; ++y) {
            std::uint32_t* row = pixels + (panel.y + y) * stride + panel.x;
            const std::uint32_t* source = &strip_[y * panelPeriod];
            for (int x = 0; x < panel.w; ++x) {
                row[x] = source[(x + offset) % panelPeriod];
            }
        }
    }

    // A soft disc on a slowly changing background.
    void drawBlob(double t, std::uint32_t* pixels, int stride) const {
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
    }

    // A face stand-in: a textured room that drifts (a hand-held camera) behind a textured head
    // that sways; every frame differs from the one before.
    void drawCamera(const Rect& where, double t, double phase, std::uint32_t* pixels,
                    int stride) const {
        const double panX = 300 * phase + 6 * std::sin(t * 0.9 + phase),
                     panY = 200 * phase + 4 * std::cos(t * 0.7 + phase);
        const double headX = where.w / 2 + 18 * std::sin(t * 1.1 + phase * 2),
                     headY = where.h * 0.55 + 6 * std::sin(t * 1.7 + phase);
        for (int y = 0; y < where.h; ++y) {
            std::uint32_t* row = pixels + (where.y + y) * stride + where.x;
            for (int x = 0; x < where.w; ++x) {
                const double dx = (x - headX) / 55, dy = (y - headY) / 70;
                const bool head = dx * dx + dy * dy < 1;
                row[x] = head ? textureAt(600 + x * 0.5 - headX * 0.5, 600 + y * 0.5 + t)
                              : textureAt(x + panX, y + panY);
            }
        }
    }

    // A video played in a quarter of the screen: a slow pan over the texture, sped up and down.
    void drawVideo(double t, std::uint32_t* pixels, int stride) const {
        const double panX = 120 * t + 40 * std::sin(t * 0.5), panY = 30 * std::sin(t * 0.3) * 4;
        for (int y = 0; y < video.h; ++y) {
            std::uint32_t* row = pixels + (video.y + y) * stride + video.x;
            for (int x = 0; x < video.w; ++x) {
                row[x] = textureAt(x * 0.8 + panX, y * 0.8 + panY);
            }
        }
    }

    void drawCode(std::uint32_t n, std::uint32_t* pixels, int stride) const {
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

    Kind kind_;
    std::vector<std::uint32_t> document_;
    std::vector<std::uint32_t> strip_;
    std::vector<std::uint32_t> texture_;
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
