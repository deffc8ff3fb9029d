#pragma once

#include <QDBusConnection>
#include <QMutex>
#include <QObject>
#include <QString>
#include <optional>

// Which window of which application is active, as the applications announce it on the
// accessibility bus (window:activate and window:deactivate). Chromium's windows never say so in
// their state when asked, only by these events; so the events are followed from the start.
// Applications send them only while someone has asked the registry for them: this does, for as
// long as it lives. The events reach it on the main thread; any thread may ask.
class AtspiActiveWindows : public QObject {
    Q_OBJECT
public:
    explicit AtspiActiveWindows(QDBusConnection bus);
    ~AtspiActiveWindows() override;

    // The object path of the active window of the application at bus name `service`, if one of
    // its windows is the active one.
    std::optional<QString> activeWindow(const QString& service) const;

private Q_SLOTS:
    void activated(const QDBusMessage& message);
    void deactivated(const QDBusMessage& message);

private:
    QDBusConnection bus_;
    mutable QMutex mutex_;
    QString service_;
    QString path_;
};
