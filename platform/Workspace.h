#pragma once

#include <QUrl>

// The desktop's own handlers: the default browser for web pages, the file manager for folders.
class Workspace {
public:
    virtual ~Workspace() = default;

    virtual bool openUrl(const QUrl& url) = 0;
    // Brings this application's windows to the front, ahead of other applications.
    virtual void activateApplication() = 0;
};
