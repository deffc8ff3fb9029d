#pragma once

#include <QDBusVirtualObject>
#include <QPointer>

// Qt 6.4's AT-SPI bridge takes the interface and the property name of every
// org.freedesktop.DBus.Properties call on our accessible objects from its first two arguments
// without checking that they are there: a GetAll (one argument), or a Get or Set short of its
// arguments, from any client on the accessibility bus ends the application with a segmentation
// fault. The guard stands in front of the bridge on that bus: it refuses those calls with a
// D-Bus error and hands every other message to the bridge unchanged, so that screen readers see
// the same accessible objects as before.
class AccessibilityRequestGuard : public QDBusVirtualObject {
    Q_OBJECT

public:
    // Puts a guard in front of the bridge each time accessibility comes on (the bridge registers
    // its objects then). Call once, after the QApplication is made.
    static void install();

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    explicit AccessibilityRequestGuard(QDBusVirtualObject* bridge);
    static void guardBridge();

    QPointer<QDBusVirtualObject> bridge_;
};
