#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

// What a bundle says about itself.
struct BundleIdentity {
    QString identifier;
    // The short version text; nothing when the bundle has none or it is not text.
    std::optional<QString> shortVersion;
};

// The application bundles on disk: the running one, what another one is, and the two moves
// an update makes with them.
class ApplicationBundles {
public:
    virtual ~ApplicationBundles() = default;

    // The path of the running application's bundle ("…/Vornic Dededada.app"); nothing when the
    // application does not run from a bundle of its own, which then cannot be updated.
    virtual std::optional<QString> running() const = 0;
    // The identity of the bundle at `bundle`, nothing when it cannot be opened as one.
    virtual std::optional<BundleIdentity> identity(const QString& bundle) const = 0;
    // Exchanges the two folders in one atomic rename on their volume. Throws the platform's
    // error for the reported error number (an input/output error when it is not known).
    virtual void exchange(const QString& first, const QString& second) = 0;
    // Removes the folder at `path` with everything in it, read-only folders and paths past the
    // system's length limit included; nothing when there is none. Throws the platform's error.
    virtual void remove(const QString& path) = 0;
    // Runs the application at `bundle` just far enough to learn that it starts on this system
    // and is this application: it must say so and end at once. Throws the platform's error
    // when it does not. Blocks: call it off the window's thread.
    virtual void probe(const QString& bundle) const = 0;
    // Starts the application at `bundle` as a new instance beside this one (which is about
    // to quit); completes with its process when it has started, throws the platform's error
    // when it could not.
    virtual QCoro::Task<qint64> launchNewInstance(const QString& bundle) = 0;
    // Whether the process started by launchNewInstance still runs.
    virtual bool stillRuns(qint64 process) const = 0;
    // Ends that process at once.
    virtual void end(qint64 process) = 0;
};
