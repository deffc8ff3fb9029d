#pragma once

#include <QByteArray>
#include <functional>

// How a recording's picture is encoded. The software encoder's figures were chosen with the
// capture benchmark (tools/bench/capture-bench.sh) as the best picture per CPU second: x264's
// fastest preset with more bits beat the slower presets with fewer (about 49 dB PSNR-Y for 0.38
// of a core, against 42 dB for 0.5-0.57 of a core with superfast or veryfast at 4 Mbit/s), which
// leaves a meeting application beside the recorder the most room; the price is a larger file.
struct VideoEncoding {
    // x264's speed preset.
    QByteArray preset = "ultrafast";
    int kilobitsPerSecond = 6000;
    // Encoder threads: x264 then splits each frame into slices (zero latency), for no more CPU
    // in all, and a frame still finishes in time when another program holds one of the cores.
    int threads = 2;
    // A working hardware encoder takes the place of x264 (VA-API).
    bool allowHardware = true;
};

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
