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

    // The path of the running application's bundle ("…/Vornic Dededada.app").
    virtual QString running() const = 0;
    // The identity of the bundle at `bundle`, nothing when it cannot be opened as one.
    virtual std::optional<BundleIdentity> identity(const QString& bundle) const = 0;
    // Exchanges the two folders in one atomic rename on their volume. Throws the platform's
    // error for the reported error number (an input/output error when it is not known).
    virtual void exchange(const QString& first, const QString& second) = 0;
    // Starts the application at `bundle` as a new instance beside this one (which is about
    // to quit); completes when it has started, throws the platform's error when it could not.
    virtual QCoro::Task<void> launchNewInstance(const QString& bundle) = 0;
};
