#pragma once

#include <QString>

#include "platform/LoginStart.h"

// An XDG autostart entry in the user's configuration folder ("autostart/" under
// XDG_CONFIG_HOME): the desktop runs `program` with `hiddenArgument()` at each log-in.
class XdgAutostartEntry : public LoginStart {
public:
    // `program` is the executable to start; `folder` the autostart folder, by default the user's.
    explicit XdgAutostartEntry(QString program, QString folder = standardFolder());

    // The argument of a start at log-in: the application runs without showing its window.
    static QString hiddenArgument();
    static QString standardFolder();
    QString filePath() const;

    bool enabled() const override;
    bool enable() override;
    bool disable() override;

    // The entry's text for `program`.
    static QByteArray entryText(const QString& program);

private:
    QString program_;
    QString folder_;
};
