#pragma once

class Settings;

// The user's four detection switches, as one value: detection is configured again only when
// it changes.
struct DetectionSwitches {
    bool prompts = true;     // offer meetings that start
    bool tabs = false;       // read background browser tabs too
    bool autoStart = false;  // record a meeting without asking
    bool autoStop = false;   // stop when the recorded meeting ends, without asking

    bool operator==(const DetectionSwitches&) const = default;

    // Whether any of them asks for the detection loops to run.
    bool anyOn() const { return prompts || autoStart || autoStop; }

    static DetectionSwitches read(const Settings& settings);
};
