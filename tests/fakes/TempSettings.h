#pragma once

#include <QTemporaryDir>
#include <memory>

#include "platform/base/Settings.h"

// A settings store in a folder of its own that disappears with the test.
struct TempSettings {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("settings.json"));
    std::unique_ptr<Settings> settings = std::make_unique<Settings>(path);

    // A second store over the same file, as the next run of the application would see it.
    std::unique_ptr<Settings> reopened() const { return std::make_unique<Settings>(path); }
};
