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

// Explains that screen capture was refused and offers the settings pane.
QCoro::Task<void> screenDenied(Platform platform);

// Opens a privacy pane of the system settings ("Accessibility", "Microphone", ...).
void open(const Platform& platform, const QString& pane);

}  // namespace MacPrivacy
