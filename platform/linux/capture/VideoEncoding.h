#pragma once

#include <QByteArray>
#include <functional>

// How a recording's picture is encoded, chosen with the capture benchmark
// (tools/bench/capture-bench.sh) on a meeting screen (a page of small text that changes now and
// then under three moving camera tiles) and on a moving one.
//
// Constant quality (x264's CRF) rather than a constant bitrate: a call is mostly a still page
// with a few small moving tiles, and a bitrate held at the cap spent the whole of it whatever
// the screen showed. The cap still bounds a burst of motion, so an upload never has to carry
// more than it did before. Superfast at CRF 26 gave the meeting screen the whole-screen PSNR-Y
// of the old ultrafast 6000 kbit/s (39.8 dB) with 3 dB more on the tiles, in 0.6 of the bytes,
// for about a quarter more CPU: superfast's small intra blocks code text far more cheaply than
// ultrafast's. Lookahead and B-frames (no zero latency) made the frames between keyframes almost
// free, but took 2.5 times the memory (334 against 136 MiB) and 0.9 of ffmpeg's CPU, over the
// budget of a recorder that runs beside the meeting application.
struct VideoEncoding {
    // x264's speed preset.
    QByteArray preset = "superfast";
    // x264's constant quality (CRF: lower is better and larger); 0 encodes at a constant bitrate
    // of `kilobitsPerSecond` instead.
    int quality = 26;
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
