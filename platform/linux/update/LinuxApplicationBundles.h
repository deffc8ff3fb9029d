#pragma once

#include <QString>
#include <QStringList>

#include "platform/ApplicationBundles.h"

// Application bundles on this desktop: folders laid out as "X.app/Contents/{Info.json,MacOS/…}",
// exchanged with renameat2(RENAME_EXCHANGE).
class LinuxApplicationBundles : public ApplicationBundles {
public:
    // `identifier` is the one that the running bundle must carry; `executable` the path of the
    // running program, by default the application's own.
    explicit LinuxApplicationBundles(QString identifier, QString executable = {});

    // Given to a new instance started in an old one's place: it waits for the old one to end
    // instead of handing its launch over to it (see LaunchRelay).
    static QString afterUpdateArgument();
    // Given to a bundle's program to learn whether it runs here: it writes probeAnswer() and
    // ends before anything else.
    static QString probeArgument();
    // What the program answers to probeArgument(): its identifier and version on one line.
    static QByteArray probeAnswer(const QString& identifier, const QString& version);

    // The running program's bundle: a folder named "….app" whose Contents/MacOS holds the
    // running program under the name its Contents/Info.json gives, with the expected identifier.
    // Anything else (a program copied out of its bundle, into a "bin" folder of the user's) has
    // no bundle, so that no folder of the user's is ever exchanged or removed; nor has a bundle
    // whose Info.json says that a system package installed it (VornicPackageManaged).
    std::optional<QString> running() const override;
    std::optional<BundleIdentity> identity(const QString& bundle) const override;
    void exchange(const QString& first, const QString& second) override;
    void remove(const QString& path) override;
    // Runs the bundle's program with probeArgument() and waits for it (a few seconds at most):
    // it must end with status 0 having answered the bundle's own identifier and version.
    void probe(const QString& bundle) const override;
    // Starts the bundle's executable (CFBundleExecutable in its Contents/MacOS) detached, with
    // afterUpdateArgument().
    QCoro::Task<qint64> launchNewInstance(const QString& bundle) override;
    // Alive and not a zombie, as /proc tells.
    bool stillRuns(qint64 process) const override;
    void end(qint64 process) override;

private:
    QString identifier_;
    QString executable_;
};
