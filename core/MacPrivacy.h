#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include "platform/Platform.h"

// The privacy permissions that recording needs, their explanatory alerts, and the system
// settings panes where the user grants them.
namespace MacPrivacy {

enum class MicrophoneChoice { enabled, skip, cancel };

// Whether the microphone may be recorded; asks and explains when access is missing. `preview`
// words the second button for the sound check instead of a recording.
QCoro::Task<MicrophoneChoice> microphone(Platform platform, bool preview);

// Explains that screen capture was refused and offers the settings pane. The alerts offer a
// pane only where the desktop has one.
QCoro::Task<void> screenDenied(Platform platform);

// Opens a pane of the desktop's system settings, where it has one.
void open(const Platform& platform, SettingsPane pane);

}  // namespace MacPrivacy
