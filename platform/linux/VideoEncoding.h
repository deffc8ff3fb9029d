#pragma once

#include <QByteArray>
#include <functional>

// How a recording's picture is encoded, chosen with the capture benchmark
// (tools/bench/capture-bench.sh) on a meeting screen and on a moving one.
//
// Constant quality (x264's CRF) rather than a constant bitrate: a call is mostly a still page
// with a few small moving tiles, and a bitrate held at the cap spent the whole of it whatever
// the screen showed. The cap still bounds a burst of motion, so an upload never has to carry
// more than it did before.
struct VideoEncoding {
    // x264's speed preset.
    QByteArray preset = "ultrafast";
    // x264's constant quality (CRF: lower is better and larger); 0 encodes at a constant bitrate
    // of `kilobitsPerSecond` instead.
    int quality = 23;
    // The most the picture may take, in kbit/s, over any stretch of a second (x264's VBV).
    int kilobitsPerSecond = 6000;
    // Encoder threads; with zero latency x264 splits each frame into slices, for no more CPU in
    // all, and a frame still finishes in time when another program holds one of the cores.
    int threads = 2;
    // No lookahead and no B-frames: each frame leaves as it is encoded and the encoder holds no
    // queue of screen-sized frames.
    bool zeroLatency = true;
    // A working hardware encoder takes the place of x264 (VA-API).
    bool allowHardware = true;
};

// The service seeks by keyframe: one at least this often.
inline constexpr int keyframeSeconds = 2;

// The H.264 encoders a recording can use, best first: the two VA-API ones take the encoding off
// the CPU altogether; x264 runs everywhere.
inline constexpr const char* vaH264Encoder = "vah264enc";
inline constexpr const char* vaapiH264Encoder = "vaapih264enc";
inline constexpr const char* softwareH264Encoder = "x264enc";

// The first hardware encoder for which `works` holds, else x264.
const char* chooseH264Encoder(const std::function<bool(const char* factory)>& works);

// Whether the encoder is installed and encodes a few small frames on this machine (a VA-API
// element is listed wherever its plugin is installed, with or without a device behind it).
bool h264EncoderWorks(const char* factory);

// The encoder of this machine, probed once per process.
const char* h264EncoderOfThisMachine();
