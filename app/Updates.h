#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

class Dededada;

// What the main window needs of the application's updater: the offered release, its status
// note and whether it is busy, and the two operations it starts. The updater itself arrives
// with its own change; until then the window is built without one and shows no update rows.
class Updates : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The version of the release on offer, nothing when none is.
    virtual std::optional<QString> availableVersion() const = 0;
    // The updater's status line, "" when it has nothing to say.
    virtual QString note() const = 0;
    virtual bool busy() const = 0;

    // Asks the release feed; `manual` when the user asked.
    virtual QCoro::Task<void> check(Dededada& model, bool manual) = 0;
    // Installs the release on offer now (not in the background).
    virtual QCoro::Task<void> installAvailable(Dededada& model) = 0;

signals:
    // Any of the three values above changed.
    void changed();
};
