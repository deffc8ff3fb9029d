// The page of the capture benchmark's pictures: made-up words set in a small, anti-aliased
// sans-serif font, as fine as the documents and chats that a meeting shares.

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>

#include "CaptureScene.h"

namespace {

// A word of Latin or Cyrillic letters, from the number alone.
QString word(std::uint32_t n) {
    static const QString latin = QStringLiteral("etaoinshrdlucmfwypvbgkqjxz");
    static const QString cyrillic = QStringLiteral("оеаинтсрвлкмдпуяызьбгчйхжшюцщэф");
    const QString& letters = scene::hash(n) % 3 == 0 ? latin : cyrillic;
    QString text;
    const int length = 2 + int(scene::hash(n + 1) % 9);
    for (int i = 0; i < length; ++i) {
        // Skewed towards the first (the most frequent) letters.
        const std::uint32_t h = scene::hash(n * 31 + std::uint32_t(i));
        text += letters[int((h % letters.size()) * (h / 7 % letters.size()) / letters.size())];
    }
    return text;
}

// Lines of words across a column, from `top` down to `bottom`.
int paragraph(QPainter& painter, const QRect& column, int top, int bottom, std::uint32_t seed) {
    const QFontMetrics metrics(painter.font());
    const int lines = 3 + int(scene::hash(seed) % 8);
    std::uint32_t n = seed * 1000;
    int y = top;
    for (int line = 0; line < lines && y + metrics.height() < bottom; ++line) {
        QString text;
        while (true) {
            const QString next = (text.isEmpty() ? QString() : QStringLiteral(" ")) + word(n);
            if (metrics.horizontalAdvance(text + next) > column.width()) {
                break;
            }
            text += next;
            ++n;
        }
        if (line + 1 == lines) {
            text = text.left(text.size() * int(30 + scene::hash(n) % 60) / 100);
        }
        painter.drawText(column.left(), y + metrics.ascent(), text);
        y += metrics.lineSpacing() + 2;
    }
    return y;
}

}  // namespace

namespace scene {

std::vector<std::uint32_t> renderDocument() {
    // Qt sets the text and wants an application for its fonts; it shows no window of its own.
    static int argc = 1;
    static char name[] = "capture_scene";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QGuiApplication(argc, argv);
    }
    QImage image(width, documentHeight, QImage::Format_RGB32);
    image.fill(QColor(255, 255, 255));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont body(QStringLiteral("DejaVu Sans"));
    body.setPixelSize(12);
    body.setStyleStrategy(QFont::PreferAntialias);
    QFont heading = body;
    heading.setPixelSize(18);
    heading.setBold(true);
    // Two columns, as a wide window shows a document beside its notes.
    const std::array<QRect, 2> columns{QRect(60, 0, 860, documentHeight),
                                       QRect(1000, 0, 860, documentHeight)};
    std::uint32_t seed = 1;
    for (const QRect& column : columns) {
        int y = 20;
        while (y < documentHeight - 60) {
            if (hash(seed) % 4 == 0) {
                painter.setFont(heading);
                painter.setPen(QColor(30, 30, 40));
                painter.drawText(column.left(), y + QFontMetrics(heading).ascent(),
                                 word(seed) + QStringLiteral(" ") + word(seed + 7));
                y += QFontMetrics(heading).lineSpacing() + 8;
            }
            painter.setFont(body);
            // Mostly black text; now and then a link's blue or a note's grey.
            const std::uint32_t tint = hash(seed + 3) % 6;
            painter.setPen(tint == 0   ? QColor(20, 80, 200)
                           : tint == 1 ? QColor(110, 110, 110)
                                       : QColor(25, 25, 25));
            y = paragraph(painter, column, y, documentHeight - 20, seed) + 12;
            ++seed;
        }
    }
    painter.end();
    std::vector<std::uint32_t> pixels(std::size_t(width) * documentHeight);
    for (int y = 0; y < documentHeight; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            pixels[std::size_t(y) * width + x] = row[x] & 0xffffff;
        }
    }
    return pixels;
}

}  // namespace scene
