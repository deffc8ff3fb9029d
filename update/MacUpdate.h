#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/Dededada.h"
#include "core/Lifecycle.h"
#include "platform/UpdatePlatform.h"
#include "platform/base/UpdateLimits.h"
#include "update/MacRelease.h"

class Alerts;
class HttpSession;
class Settings;

// The application's updater: asks the release feed whether a newer version is out or the
// installed one is too old to record, downloads and checks a new release into a stage beside
// the running application, and puts the stage in its place on restart or at quit. Everything
// runs on the main thread; `busy` keeps a check and an install from overlapping.
class MacUpdate : public QObject, public UpdateApplier {
    Q_OBJECT

public:
    struct Services {
        UpdatePlatform platform;
        std::shared_ptr<Alerts> alerts;
        // Holds the user's choice of automatic updates.
        Settings* settings = nullptr;
        // Plain requests for the feed and the images, without the service client's headers.
        HttpSession* http = nullptr;
        UpdateLimits limits = UpdateLimits::ofBuild();
        // The service origin that publishes the release feed.
        QString origin;
        // The download site's origin, which serves the installer images.
        QString downloadOrigin;
        // The installed version.
        QString version;
    };

    // The name of the application inside installer images and the work folder.
    static const QString applicationName;

    explicit MacUpdate(Services services, QObject* parent = nullptr);
    ~MacUpdate() override;

    // Makes the application's one updater; `shared()` returns it while somebody holds it.
    static std::shared_ptr<MacUpdate> makeShared(Services services);
    static MacUpdate& shared();
    // The download site's origin of this build (a build setting).
    static QString downloadSite();

    const std::optional<QString>& staged() const { return staged_; }
    const std::optional<MacRelease>& stagedRelease() const { return stagedRelease_; }
    bool required() const { return required_; }
    const std::optional<MacRelease>& available() const { return available_; }
    const QString& note() const { return note_; }
    bool busy() const { return busy_; }
    // The user's "autoUpdate" setting when it holds a Boolean, otherwise true; read each time.
    bool automatic() const;

    // Asks the release feed and hands a newer release to the installer when updates are
    // automatic or required. Never throws; a failure shows in `note` when `manual`.
    QCoro::Task<void> check(Dededada& model, bool manual);
    // Downloads and stages `release`, then, unless `background`, offers to restart into it.
    // Never throws; every outcome ends in `note`.
    QCoro::Task<void> install(MacRelease release, Dededada& model, bool background);

    // Checks the downloaded `image` against the release's digest, takes the application out of
    // it into the work folder and verifies the copy; returns the staged application. Blocks:
    // runs off the window's thread.
    static QString prepare(const UpdatePlatform& platform, const QString& image,
                           const MacRelease& release, const QString& work);
    // Throws unless `app` carries the maker's signature, the application identifier and the
    // release's version. Blocks.
    static void verify(const UpdatePlatform& platform, const QString& app,
                       const MacRelease& release);
    // The SHA-256 of the file at `path` as 64 lower-case hexadecimal digits; the file is
    // memory-mapped, or read in pieces where it cannot be. Throws the file's error.
    static QString imageDigest(const QString& path);

    // Throws unless the application at `app` starts on this system and says it is this
    // application (a release built for a newer system would not). Blocks.
    static void probe(const UpdatePlatform& platform, const QString& app);

    // At quit: installs the stage when updates are automatic or required (throws when that
    // fails, leaving the stage), discards it otherwise. The old version stays aside, hidden
    // beside the new one, until the new one's first start sweeps it away.
    void applyAtExit() override;
    // After a restart into the new version, while this instance ends: whether the new one still
    // has to show that it runs.
    bool handingOver() const { return handOver_.has_value(); }
    // Waits, once this instance has let the launch socket go, until `successorAnswers` (the new
    // instance has taken the socket over) or `limit` passes. A new version that ended, or did
    // not take over in time, is ended and the old one put back in its place; the next start tells
    // why. Returns whether the new version took over. Blocks.
    bool finishHandOver(const std::function<bool()>& successorAnswers,
                        std::chrono::milliseconds limit);
    // At start, once this instance is the only one: removes what an earlier run left behind,
    // its work folders (an old version an update put aside among them), downloads and mount
    // points.
    void sweepLeftovers();

signals:
    void stagedChanged();
    void availableChanged();
    void noteChanged();
    void busyChanged();
    // The new version runs: this one should end now.
    void terminateRequested();

private:
    class WorkFolder;

    QCoro::Task<void> installSteps(MacRelease release, QPointer<Dededada> model, bool background,
                                   WorkFolder* work);
    QCoro::Task<void> restart(MacRelease release, QPointer<Dededada> model);
    void swap(const QString& staged);
    void discardStage();
    QString readyNote() const;
    // Remembers that `release`'s image was refused, with the note that said why.
    void refuse(const MacRelease& release);

    void setStage(std::optional<QString> staged, std::optional<MacRelease> release);
    void setAvailable(const std::optional<MacRelease>& value);
    void setNote(const QString& value);
    void setBusy(bool value);

    Services services_;
    std::optional<QString> staged_;
    std::optional<MacRelease> stagedRelease_;
    bool required_ = false;
    std::optional<MacRelease> available_;
    QString note_;
    bool busy_ = false;
    std::optional<MacRelease> refused_;
    QString refusedNote_;
    // The new version started by a restart, and where the old one waits meanwhile.
    struct HandOver {
        qint64 process = 0;
        QString old;
        QString running;
    };
    std::optional<HandOver> handOver_;
};
