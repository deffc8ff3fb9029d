/*
 * Builds preconfigured widgets and layouts that callers fill and place. Most are made without a
 * parent, so they belong to the caller until a layout or parent takes them.
 */
#include "app/WidgetParts.h"

#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/Card.h"
#include "app/ChromeButton.h"
#include "app/Palette.h"

namespace WidgetParts {

QFont sized(QFont font, int pixels, QFont::Weight weight) {
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QLabel* secondaryLabel(const QString& text, const char* name) {
    auto* label = new QLabel(text);
    // A palette role instead of a fixed colour lets the text follow a later change of theme.
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setWordWrap(true);
    if (name) {
        label->setObjectName(QString::fromLatin1(name));
    }
    return label;
}

ChromeButton* button(const QString& text, const char* name) {
    auto* made = new ChromeButton(text);
    made->setObjectName(QString::fromLatin1(name));
    return made;
}

std::pair<Card*, QVBoxLayout*> card(const QString& title, const char* name) {
    auto* box = new Card(9, true);
    box->setObjectName(QString::fromLatin1(name));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(9);
    auto* heading = new QLabel(title);
    heading->setFont(sized(heading->font(), 12, QFont::DemiBold));
    layout->addWidget(heading);
    // The heading is already in the layout, so whatever the caller adds lands below it.
    return {box, layout};
}

QComboBox* narrowList() {
    auto* list = new QComboBox;
    list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The width hint comes from 12 characters, not from the longest entry.
    list->setMinimumContentsLength(12);
    list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return list;
}

// The content must already have a layout, such as one from `stacked`, because its margins are
// replaced here. The area takes ownership of the content.
QWidget* scrolled(QWidget* content) {
    auto* area = new QScrollArea;
    area->setWidget(content);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    // This has to follow `setWidget`, which turns the content's background filling on.
    content->setAutoFillBackground(false);
    // Room for the scroll bar beside the cards.
    content->layout()->setContentsMargins(0, 0, 10, 0);
    return area;
}

QVBoxLayout* stacked(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    return layout;
}

// The single argument fills both places marked %1, and the checked rule applies only to checkable
// buttons.
QString segmentStyle() {
    return QStringLiteral(
               "QPushButton { border: 1px solid palette(mid); border-radius: 6px; padding: 4px "
               "12px; background: palette(button); color: palette(button-text); }"
               "QPushButton:checked { background: %1; border-color: %1; color: white; }")
        .arg(Palette::purple().name());
}

}  // namespace WidgetParts
