#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>

// One element of another application's accessibility tree. Attributes are read by the names the
// meeting signals use: "AXRole" (values "AXWebArea", "AXButton", "AXTextField", "AXComboBox" or
// another role), "AXDocument", "AXURL", "AXTitle", "AXDescription", "AXValue" as text; "AXWindows"
// and "AXChildren" as elements. Each read waits at most the messaging time-out of the application
// element it came from.
class AccessibleElement {
public:
    virtual ~AccessibleElement() = default;

    // Nothing when the attribute is missing or cannot be read; an address as its absolute text,
    // a value that is not text as "".
    virtual std::optional<QString> text(const QString& attribute) = 0;
    // Nothing when the attribute is missing, cannot be read or is not a list of elements.
    virtual std::optional<QList<std::shared_ptr<AccessibleElement>>> elements(
        const QString& attribute) = 0;
    // The elements below this one (not itself) whose "AXRole" is one of `roles`, in the order a
    // depth-first walk of "AXChildren" meets them, at most `limit`: the application searches its
    // own tree in one request instead of answering two per element. Nothing when it cannot
    // search; the caller walks the children instead.
    virtual std::optional<QList<std::shared_ptr<AccessibleElement>>> search(
        const QStringList& roles, int limit) {
        Q_UNUSED(roles);
        Q_UNUSED(limit);
        return std::nullopt;
    }
};

// The desktop's accessibility interface. Safe to call from any thread.
class AccessibilityTree {
public:
    virtual ~AccessibilityTree() = default;

    // Whether this process may read other applications' trees (never asks the user).
    virtual bool trusted() = 0;
    // The application element of a process; every request on it and on the elements reached from
    // it gives up after `messagingTimeout`. Nothing when the process exposes no tree.
    virtual std::shared_ptr<AccessibleElement> application(
        qint64 processID, std::chrono::milliseconds messagingTimeout) = 0;
};
