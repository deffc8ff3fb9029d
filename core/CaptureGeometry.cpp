/*
 * Shrinks both sides by one factor, so proportions hold, then cuts each to an even number.
 */
#include "core/CaptureGeometry.h"

#include <algorithm>

namespace {

int evenPixels(double pixels) {
    int whole = int(pixels);
    whole -= whole % 2;
    return whole < 3 ? 2 : whole;
}

}  // namespace

QSize capturePixelSize(double width, double height, double scale) {
    const double pixelWidth = std::max(width * scale, 2.0);
    const double pixelHeight = std::max(height * scale, 2.0);
    // 2880 x 2160 at scale 1: min(0.5, 0.667) gives 1440 x 1080.
    const double factor = std::min(1080.0 / pixelHeight, std::min(1920.0 / pixelWidth, 1.0));
    return QSize(evenPixels(pixelWidth * factor), evenPixels(pixelHeight * factor));
}
