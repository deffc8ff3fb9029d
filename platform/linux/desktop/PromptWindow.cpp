/*
 * Wraps the prompt's card in a borderless window that takes its fixed size and its shape from the
 * card, so the card must have its final size beforehand.
 */
#include "platform/linux/desktop/PromptWindow.h"

#include <QBitmap>
#include <QImage>
#include <QScreen>

PromptWindow::PromptWindow(std::unique_ptr<QWidget> content)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint) {
    setObjectName(QStringLiteral("promptPanel"));
    setWindowTitle(QStringLiteral("Vornic Dozadu"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // From here the window owns the card as its Qt child.
    QWidget* card = content.release();
    card->setParent(this);
    card->move(0, 0);
    setFixedSize(card->size());
    // Without a compositor a translucent window shows black where the card draws nothing:
    // the window takes the card's shape instead.
    QImage drawn(card->size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    // Drawing without the window background keeps untouched pixels transparent, and the mask cuts
    // those away.
    card->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    setMask(QBitmap::fromImage(drawn.createAlphaMask()));
}

void PromptWindow::placeOn(QScreen* screen) {
    const QRect area = screen->availableGeometry();
    setScreen(screen);
    // With an area 1920 wide at x 0 and a window 360 wide, x is 1544.
    move(area.x() + area.width() - width() - 16, area.y() + 16);
}
