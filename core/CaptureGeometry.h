#pragma once

#include <QSize>

// The pixel size to record a content rectangle of `width` x `height` points at `scale` pixels
// per point: never larger than 1920 x 1080, never scaled up, even numbers, at least 2 x 2.
QSize capturePixelSize(double width, double height, double scale);
