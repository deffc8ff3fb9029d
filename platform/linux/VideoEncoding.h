#pragma once

#include <QByteArray>
#include <functional>

// How a recording's picture is encoded. The software encoder's figures were chosen with the
// capture benchmark (tools/bench/capture-bench.sh): the best picture for the CPU that a meeting
// application beside the recorder can spare.
struct VideoEncoding {
    // x264's speed preset.
    QByteArray preset = "ultrafast";
    int kilobitsPerSecond = 4000;
    // Encoder threads; x264 then splits each frame into slices, so no frame waits for another.
    int threads = 1;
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
