/*
 * Shows an alert as a message box and suspends the coroutine until the box finishes, then returns
 * the pressed button's index in the given list, or -1.
 */
#include "platform/linux/desktop/MessageBoxAlerts.h"

#include <QCoro/QCoroSignal>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

QCoro::Task<int> MessageBoxAlerts::run(Alert alert) {
    QPointer<QMessageBox> box =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("Vornic Dededada"), alert.message);
    box->setInformativeText(alert.informative);
    box->setWindowModality(Qt::ApplicationModal);
    // The box must survive its closing, as clickedButton() is read afterwards; the QPointer covers
    // its destruction during the wait.
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    QList<QAbstractButton*> buttons;
    for (const QString& text : alert.buttons) {
        // One role for all keeps the buttons in the order given.
        buttons << box->addButton(text, QMessageBox::ActionRole);
    }
    // An index out of range, such as -1, sets no escape button.
    if (alert.escapeButton >= 0 && alert.escapeButton < buttons.size()) {
        box->setEscapeButton(buttons[alert.escapeButton]);
    }
    if (!buttons.isEmpty()) {
        box->setDefaultButton(qobject_cast<QPushButton*>(buttons.first()));
    }
    box->open();
    box->raise();
    box->activateWindow();
    co_await qCoro(box.data(), &QDialog::finished);
    if (!box) {
        co_return -1;
    }
    const int pressed = int(buttons.indexOf(box->clickedButton()));
    box->deleteLater();
    co_return pressed;
}
