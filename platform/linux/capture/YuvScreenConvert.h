#pragma once

// A GStreamer element of our own, "vornicyuvconvert": screen frames (BGRx or BGRA) to NV12 at
// any size, with libyuv. GStreamer's videoconvert has no fast path for this and spent about
// 13 ms on a 1920x1080 frame here, as much as x264 spends encoding it; libyuv takes about 1 ms.
// The colours follow BT.601, limited range, and the caps say so, so players decode them right.
// With "drop-repeats" a frame that shows the same picture as the last one passed on is dropped:
// a source that grabs at a fixed pace then costs no encoding while the screen stands still
// (but for one frame a second, so that the picture lasts as long as the recording).
namespace gst {

inline constexpr const char* yuvScreenConvert = "vornicyuvconvert";

// Makes the element known to the element factory; once per process, after gst_init.
void registerYuvScreenConvert();

}  // namespace gst
