/*
 * Shows the capturable displays as buttons and turns a click into a content filter for the
 * observers. offer() starts choose(), which suspends until the list arrives, then builds the
 * window and returns without waiting for an answer. The answer comes later through the dialog's
 * signals: a display button leads to pick(), dismissal to tellCancelled().
 */
#include "platform/linux/capture/ScreenChooser.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

ScreenChooser::ScreenChooser(std::shared_ptr<ScreenCapture> capture)
    : capture_(std::move(capture)) {}

ScreenChooser::~ScreenChooser() {
    delete dialog_;
}

void ScreenChooser::offer() {
    choose();
}

QCoro::Task<void> ScreenChooser::choose() {
    QList<ShareableDisplay> displays;
    try {
        displays = co_await capture_->shareableDisplays();
    } catch (const PlatformError& error) {
        tellFailed(error);
        co_return;
    }
    // A repeated present() replaces the window still open. Deleting a dialog does not emit
    // rejected, so this reports no cancellation; with no window left the QPointer is null and
    // nothing happens.
    delete dialog_;
    auto* dialog = new QDialog(nullptr, Qt::WindowStaysOnTopHint);
    dialog_ = dialog;
    dialog->setObjectName(QStringLiteral("screenChooser"));
    dialog->setWindowTitle(QStringLiteral("Выбор экрана"));
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(new QLabel(QStringLiteral("Выберите экран для записи:"), dialog));
    for (const ShareableDisplay& display : displays) {
        auto* button = new QPushButton(
            QStringLiteral("%1 (%2 × %3)").arg(display.name).arg(display.width).arg(display.height),
            dialog);
        layout->addWidget(button);
        // The display is captured by value because the list ends with the coroutine, long before a
        // click.
        QObject::connect(button, &QPushButton::clicked, dialog,
                         [this, dialog, display] { pick(dialog, display); });
    }
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), dialog);
    layout->addWidget(cancel);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // Cancel, Escape and the window's close button all arrive here. The dialog is still emitting
    // the signal, hence deleteLater().
    QObject::connect(dialog, &QDialog::rejected, dialog, [this, dialog] {
        dialog->deleteLater();
        tellCancelled();
    });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void ScreenChooser::pick(QDialog* dialog, const ShareableDisplay& display) {
    // The screen may have gone since the list was made; nothing may escape a click handler.
    std::optional<ContentFilter> filter;
    std::optional<PlatformError> failure;
    try {
        filter = capture_->filter(display);
    } catch (const PlatformError& error) {
        failure = error;
    } catch (const std::exception& error) {
        failure =
            PlatformError(CaptureErrors::domain, CaptureErrors::failedToStart, describe(error));
    }
    // hide() does not emit rejected, so a choice is not also reported as a cancellation. The
    // clicked button belongs to the dialog and is still in its handler, so deletion has to wait.
    dialog->hide();
    dialog->deleteLater();
    if (filter) {
        tellChosen(*filter);
    } else {
        tellFailed(*failure);
    }
}
