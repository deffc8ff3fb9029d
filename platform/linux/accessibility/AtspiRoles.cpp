#include "platform/linux/accessibility/AtspiRoles.h"

#include <atspi/atspi.h>
#include <QList>

namespace {

// AT-SPI2's own role names, made once: libatspi's lookup is a pure table read.
QList<QString> makeRoleNames() {
    QList<QString> names;
    for (int role = 0; role < ATSPI_ROLE_LAST_DEFINED; ++role) {
        gchar* name = atspi_role_get_name(AtspiRole(role));
        names.append(name ? QString::fromUtf8(name) : QString());
        g_free(name);
    }
    return names;
}

QString atspiName(quint32 role) {
    static const QList<QString> names = makeRoleNames();
    if (role < quint32(names.size()) && !names.at(role).isEmpty()) {
        return names.at(role);
    }
    return QStringLiteral("role %1").arg(role);
}

}  // namespace

namespace AtspiRoles {

QString name(quint32 role, bool singleLine) {
    switch (role) {
        // Chromium and Firefox put every page in a "document web". "Document frame" is the
        // generic document container of other toolkits (and of some browsers' own interface):
        // taken for a page, it would stop the walk before the address bar inside it.
        case ATSPI_ROLE_DOCUMENT_WEB:
            return QStringLiteral("AXWebArea");
        // A toggle button (aria-pressed) is a check box to the same page on macOS.
        case ATSPI_ROLE_PUSH_BUTTON:
            return QStringLiteral("AXButton");
        case ATSPI_ROLE_TOGGLE_BUTTON:
            return QStringLiteral("AXCheckBox");
        case ATSPI_ROLE_ENTRY:
        case ATSPI_ROLE_PASSWORD_TEXT:
            return QStringLiteral("AXTextField");
        case ATSPI_ROLE_TEXT:
            return singleLine ? QStringLiteral("AXTextField") : QStringLiteral("AXTextArea");
        case ATSPI_ROLE_COMBO_BOX:
            return QStringLiteral("AXComboBox");
        case ATSPI_ROLE_FRAME:
        case ATSPI_ROLE_WINDOW:
        case ATSPI_ROLE_DIALOG:
            return QStringLiteral("AXWindow");
        case ATSPI_ROLE_APPLICATION:
            return QStringLiteral("AXApplication");
        default:
            return atspiName(role);
    }
}

bool dependsOnLines(quint32 role) {
    return role == ATSPI_ROLE_TEXT;
}

QList<quint32> numbers(const QString& name) {
    QList<quint32> found;
    for (quint32 role = 0; role < ATSPI_ROLE_LAST_DEFINED; ++role) {
        const bool lines = dependsOnLines(role);
        if (AtspiRoles::name(role, false) == name ||
            (lines && AtspiRoles::name(role, true) == name)) {
            found.append(role);
        }
    }
    return found;
}

bool isWindow(quint32 role) {
    return windowRoles().contains(role);
}

QList<quint32> windowRoles() {
    return {ATSPI_ROLE_FRAME, ATSPI_ROLE_WINDOW, ATSPI_ROLE_DIALOG};
}

}  // namespace AtspiRoles
