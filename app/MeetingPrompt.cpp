/*
 * Builds and paints the card that asks whether to start or finish recording a meeting. The
 * question's ending flag picks the wording and the main button's symbol; the constructor then
 * stacks header, question, checkbox and buttons in one column. The card decides nothing itself:
 * each button calls record or dismiss on the stored question, and record also receives the
 * checkbox's state.
 */
#include "app/MeetingPrompt.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QVBoxLayout>

#include "app/ChromeButton.h"
#include "app/Mark.h"
#include "app/Palette.h"
#include "app/ProminentButton.h"
#include "app/SymbolButton.h"

namespace {

QFont sized(const QFont& base, int pixels, QFont::Weight weight) {
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// The checkbox keeps its whole label on one line: a desktop font wider than the card allows is
// narrowed just enough.
QFont fitted(const QCheckBox& box, QFont font, int room) {
    // Width the label cannot use: the box itself and its gap to the text. Two more pixels are kept
    // spare below.
    const int indicator = box.style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &box) +
                          box.style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, &box);
    const int needed = QFontMetrics(font).horizontalAdvance(box.text()) + indicator + 2;
    if (needed > room) {
        // Stretch is a percentage of the font's normal width. With room 314, indicator 20 and a
        // label 320 wide, needed is 342, and 100 * 292 / 320 gives 91. Integer division rounds
        // down, towards the narrower side. Below 75 the font is not narrowed further, so an
        // extremely wide label can still exceed the room.
        font.setStretch(qMax(75, 100 * (room - indicator - 2) / (needed - indicator - 2)));
    }
    return font;
}

}  // namespace

MeetingPrompt::Texts MeetingPrompt::texts(const MeetingQuestion& question) {
    if (question.ending) {
        return {QStringLiteral("Завершить запись встречи?"),
                QStringLiteral("Автоматически завершать запись после выхода"),
                QStringLiteral("Остановить и загрузить")};
    }
    return {QStringLiteral("Записать встречу в ") + question.name + QLatin1Char('?'),
            QStringLiteral("Автоматически записывать следующие встречи"),
            QStringLiteral("Записать")};
}

MeetingPrompt::MeetingPrompt(MeetingQuestion question, QWidget* parent)
    : QWidget(parent), question_(std::move(question)), remember_(nullptr) {
    setObjectName(QStringLiteral("meetingPrompt"));
    setFixedSize(350, 170);
    // Dark inside, whatever the application's theme or the desktop's appearance.
    setPalette(Palette::windowPalette(Appearance::Dark));
    // The rounded card is drawn in paintEvent; an automatic fill would also colour the corners
    // outside it.
    setAutoFillBackground(false);
    const Texts wording = texts(question_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 0, 18, 0);
    column->setSpacing(10);
    // This stretch and the one after the buttons share the spare height, which centres the content
    // vertically.
    column->addStretch();
    column->addWidget(header());

    auto* asked = new QLabel(wording.question, this);
    asked->setObjectName(QStringLiteral("question"));
    // The question contains the meeting application's name, which must be shown literally and not
    // be read as markup.
    asked->setTextFormat(Qt::PlainText);
    asked->setFont(sized(font(), 16, QFont::DemiBold));
    column->addWidget(asked);

    remember_ = new QCheckBox(wording.checkbox, this);
    remember_->setObjectName(QStringLiteral("remember"));
    // 350 less the two side margins of 18 leaves 314 pixels for the checkbox.
    remember_->setFont(fitted(*remember_, sized(font(), 12, QFont::Normal), 350 - 2 * 18));
    remember_->setChecked(question_.remember);
    remember_->setFocusPolicy(Qt::NoFocus);
    column->addWidget(remember_);
    column->addWidget(buttons(wording.action));
    column->addStretch();
}

QWidget* MeetingPrompt::header() {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    // The mark at 0.78 of its size in a 27-point frame.
    auto* frame = new QWidget(row);
    frame->setFixedSize(27, 27);
    auto* mark = new Mark(frame);
    // 32 * 0.78 is 24.96, hence 25. This replaces the size set by the mark's constructor, and its
    // painting follows the new width.
    mark->setFixedSize(25, 25);
    // One pixel on each side centres 25 in 27.
    mark->move(1, 1);
    layout->addWidget(frame, 0, Qt::AlignVCenter);

    auto* title = new QLabel(QStringLiteral("Vornic Dozadu"), row);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(sized(font(), 14, QFont::Bold));
    layout->addWidget(title, 0, Qt::AlignVCenter);
    layout->addStretch();

    auto* close = new SymbolButton(Symbol::Xmark, QStringLiteral("Закрыть"), row);
    close->setObjectName(QStringLiteral("close"));
    // Closing the card counts as the same answer as the "Не сейчас" button.
    connect(close, &QAbstractButton::clicked, this, [this] { question_.dismiss(); });
    layout->addWidget(close, 0, Qt::AlignVCenter);
    return row;
}

QWidget* MeetingPrompt::buttons(const QString& actionText) {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* action = new ProminentButton(
        actionText, question_.ending ? Symbol::StopCircle : Symbol::RecordCircle, tint(), row);
    action->setObjectName(QStringLiteral("record"));
    action->setFocusPolicy(Qt::NoFocus);
    // The checkbox is read at the moment of the click, so the user's last choice is the one passed
    // on.
    connect(action, &QPushButton::clicked, this,
            [this] { question_.record(remember_->isChecked()); });
    layout->addWidget(action, 0, Qt::AlignVCenter);

    auto* later = new ChromeButton(QStringLiteral("Не сейчас"), false, row);
    later->setObjectName(QStringLiteral("dismiss"));
    later->setFocusPolicy(Qt::NoFocus);
    connect(later, &QPushButton::clicked, this, [this] { question_.dismiss(); });
    layout->addWidget(later, 0, Qt::AlignVCenter);
    layout->addStretch();
    return row;
}

QColor MeetingPrompt::background() {
    return QColor::fromRgbF(0.095f, 0.095f, 0.14f);
}

QColor MeetingPrompt::border() {
    return QColor::fromRgbF(0.58f, 0.45f, 0.98f);
}

QColor MeetingPrompt::tint() {
    return QColor::fromRgbF(0.43f, 0.28f, 0.87f);
}

void MeetingPrompt::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 2-point border lies inside the card's 350 x 170.
    QPainterPath card;
    // A stroke is centred on its path, so half of the 2-point pen falls outside it. With the path
    // inset by 1, running from 1 to 349 across, the border covers exactly 0 to 2 and 348 to 350.
    card.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 14, 14);
    painter.fillPath(card, background());
    painter.strokePath(card, QPen(border(), 2));
}
