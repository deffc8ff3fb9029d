#pragma once

#include <QUrl>

// The places of the system settings where the user grants what recording needs.
enum class SettingsPane {
    microphone,     // recording the microphone
    screenCapture,  // recording the screen and the computer's sound
    automation,     // reading the browsers' tabs
    accessibility,  // reading other applications' windows
};

// The desktop's own handlers: the default browser for web pages, the file manager for folders,
// the settings application for its panes.
class Workspace {
public:
    virtual ~Workspace() = default;

    virtual bool openUrl(const QUrl& url) = 0;
    // Brings this application's windows to the front, ahead of other applications.
    virtual void activateApplication() = 0;

    // Whether this desktop has a settings pane for `pane`; a button that would open one is left
    // out without it.
    virtual bool hasSystemSettings(SettingsPane pane) = 0;
    // Opens that pane; false when there is none or it could not be started.
    virtual bool openSystemSettings(SettingsPane pane) = 0;
};
