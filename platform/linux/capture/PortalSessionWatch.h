#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>

// Tells when the desktop portal ends one of our sessions by itself: the desktop's own "stop
// sharing" control, or the compositor ending the cast. The portal sends no such signal for a
// Close that we call ourselves. Listens from construction to destruction, on the thread that
// made it.
class PortalSessionWatch : public QObject {
    Q_OBJECT

public:
    PortalSessionWatch(QDBusConnection bus, QString sessionPath, std::function<void()> closed);
    ~PortalSessionWatch() override;

private slots:
    void onClosed(const QVariantMap& details);

private:
    QDBusConnection bus_;
    const QString sessionPath_;
    std::function<void()> closed_;
    bool listening_ = false;
};
