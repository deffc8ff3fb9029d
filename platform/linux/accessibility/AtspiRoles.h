#pragma once

#include <QList>
#include <QString>

// How AT-SPI2 roles read under the role names the meeting signals compare ("AXWebArea",
// "AXButton", "AXTextField", "AXComboBox").
namespace AtspiRoles {

// The role text of an AT-SPI2 role number; `singleLine` tells a one-line text from a text area.
// Roles without a counterpart read as AT-SPI2's own role name ("panel", "document frame").
QString name(quint32 role, bool singleLine);
// Whether the role's line count matters for its name (a text object).
bool dependsOnLines(quint32 role);
// The role numbers that may read as `name` (a text object only when it has one line); none for
// a name without a counterpart.
QList<quint32> numbers(const QString& name);
// Whether an application's child with this role is one of its windows.
bool isWindow(quint32 role);
QList<quint32> windowRoles();

}  // namespace AtspiRoles
