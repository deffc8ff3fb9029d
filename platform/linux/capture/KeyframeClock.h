#pragma once

#include <gst/gst.h>

// Keyframes by the clock rather than by the count of frames: the screen grab drops the frames
// that repeat the one before, so on a still screen a frame count stands for minutes, while the
// service seeks by keyframe and wants one every couple of seconds of picture. Asks the encoder
// for a keyframe (a force-key-unit event) before the first frame that is `every` or more after
// the last one asked for; the first frame is a keyframe anyway.
namespace gst {

void forceKeyframesEvery(GstElement* encoder, GstClockTime every);

}  // namespace gst
