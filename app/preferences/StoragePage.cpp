/*
 * Fills the page once, in the constructor: the path and the free space are read then and not
 * refreshed while the page lives, so newer figures need a new page.
 */
#include "app/preferences/StoragePage.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/Card.h"
#include "app/ChromeButton.h"
#include "app/Format.h"
#include "app/WidgetParts.h"
#include "core/Dededada.h"
#include "platform/null/NullObjects.h"

using namespace WidgetParts;

StoragePage::StoragePage(Dededada& model, Platform platform, QWidget* parent)
    : QWidget(parent), platform_(withNullObjects(std::move(platform))) {
    QVBoxLayout* layout = stacked(this);
    auto [box, content] = card(QStringLiteral("Папка записей"), "recordingsFolder");
    auto* path = new QLabel(model.folder());
    path->setObjectName(QStringLiteral("folderPath"));
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    path->setWordWrap(true);
    content->addWidget(path);
    content->addWidget(secondaryLabel(
        QStringLiteral("Свободно на диске: ") + freeSpace(model.folder()), "freeSpace"));
    auto* open = button(QStringLiteral("Открыть папку"), "openFolder");
    // The folder path is copied into the handler, so a click needs only this page's own
    // `platform_` and does not reach back to the model.
    connect(open, &QAbstractButton::clicked, this, [this, folder = model.folder()] {
        openFolder(folder, platform_.workspace, platform_.alerts);
    });
    content->addWidget(open, 0, Qt::AlignLeft);
    layout->addWidget(box);
    layout->addStretch();
}
