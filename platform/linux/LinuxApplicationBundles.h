#pragma once

#include <QString>
#include <QStringList>

#include "platform/ApplicationBundles.h"

// Application bundles on this desktop: folders laid out as "X.app/Contents/{Info.json,MacOS/…}",
// exchanged with renameat2(RENAME_EXCHANGE).
class LinuxApplicationBundles : public ApplicationBundles {
public:
    // `executableFolder` is the folder of the running executable (…/Contents/MacOS); by default
    // the application's own.
    explicit LinuxApplicationBundles(QString executableFolder = {});

    // Given to a new instance started in an old one's place: it waits for the old one to end
    // instead of handing its launch over to it (see LaunchRelay).
    static QString afterUpdateArgument();

    QString running() const override;
    std::optional<BundleIdentity> identity(const QString& bundle) const override;
    void exchange(const QString& first, const QString& second) override;
    // Starts the bundle's executable (CFBundleExecutable in its Contents/MacOS) detached, with
    // afterUpdateArgument().
    QCoro::Task<void> launchNewInstance(const QString& bundle) override;

private:
    QString executableFolder_;
};
