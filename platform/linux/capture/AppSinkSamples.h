#pragma once

#include <gst/gst.h>

#include <optional>

#include "platform/SampleBuffer.h"

// The audio pipelines that feed levels end in an application sink of interleaved 32-bit floats
// (this caps text); each sample it hands out becomes one SampleBuffer, copied out of GStreamer.
namespace gst {

inline const char* const interleavedFloats = "audio/x-raw,format=F32LE,layout=interleaved";

// Nothing when the sample holds no readable buffer; no format when its caps name no channels.
std::optional<SampleBuffer> floatSamplesOf(GstSample* sample);

// Sets an application sink up for levels: signals on, no clock, at most a few buffers waiting
// (a late reader drops old ones: levels are wanted now, not in order).
void configureLevelSink(GstElement* sink);

}  // namespace gst
