/*
 * Names, titles and fixes the size of a window that holds its model by reference.
 */
#include "app/MainWindow.h"

#include "core/Dededada.h"

MainWindow::MainWindow(Dededada& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Vornic Dededada"));
    setFixedSize(440, 204);
}
