/*
 * Each test builds a MeetingPrompt from a question whose two callbacks write into an Answers
 * object, then finds the card's widgets by object name and reads or clicks them. The texts run as
 * a parameterised test over a table of variants. The remaining tests click through one card
 * repeatedly and sample pixels of a card rendered under a light application palette.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/MeetingPrompt.h"
#include "app/Palette.h"
#include "app/SymbolButton.h"
#include "support/QtPrinters.h"

// The prompt's card offscreen: its texts by variant, its size, its answers and its colours.

namespace {

// The callbacks made by question() hold this object's address, so each test declares its Answers
// before the card and the card is destroyed first.
struct Answers {
    QList<bool> recorded;
    int dismissed = 0;

    MeetingQuestion question(const QString& name, bool ending, bool remember) {
        // The two empty braces are the record and dismiss callbacks, filled in on the next lines.
        MeetingQuestion asked{name, ending, remember, {}, {}};
        asked.record = [this](bool value) { recorded << value; };
        asked.dismiss = [this] { ++dismissed; };
        return asked;
    }
};

template <typename T>
T* child(QWidget& parent, const char* name) {
    T* found = parent.findChild<T*>(QString::fromLatin1(name));
    // EXPECT is used because ASSERT macros return without a value and do not compile in a function
    // that returns a pointer.
    EXPECT_NE(found, nullptr) << name;
    return found;
}

struct VariantCase {
    // Becomes the suffix of the generated test name, so it must be unique in the table and hold
    // only letters and digits.
    const char* name;
    QString provider;
    bool ending;
    QString question;
    QString checkbox;
    QString action;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// VariantCase. It makes a failure print the case name instead of the raw bytes of the struct.
void PrintTo(const VariantCase& c, std::ostream* out) {
    *out << c.name;
}

class PromptVariants : public ::testing::TestWithParam<VariantCase> {};

}  // namespace

TEST_P(PromptVariants, ShowTheirTextsOnAFixedCard) {
    const VariantCase& c = GetParam();
    Answers answers;
    MeetingPrompt card(answers.question(c.provider, c.ending, false));
    EXPECT_EQ(card.size(), QSize(350, 170));
    // Equal minimum and maximum sizes are what keep a layout or the user from resizing the card.
    EXPECT_EQ(card.minimumSize(), card.maximumSize());
    EXPECT_EQ(child<QLabel>(card, "title")->text(), QStringLiteral("Vornic Dozadu"));
    EXPECT_EQ(child<QLabel>(card, "question")->text(), c.question);
    EXPECT_EQ(child<QCheckBox>(card, "remember")->text(), c.checkbox);
    EXPECT_EQ(child<QPushButton>(card, "record")->text(), c.action);
    EXPECT_EQ(child<QPushButton>(card, "dismiss")->text(), QStringLiteral("Не сейчас"));
    EXPECT_EQ(child<SymbolButton>(card, "close")->accessibleName(), QStringLiteral("Закрыть"));
}

INSTANTIATE_TEST_SUITE_P(
    MeetingPrompt, PromptVariants,
    ::testing::Values(VariantCase{"offer", "Zoom", false, "Записать встречу в Zoom?",
                                  "Автоматически записывать следующие встречи", "Записать"},
                      // The name is shown as written, never taken for markup or a translation key.
                      VariantCase{"offerOfMarkup", "<b>Meet</b>", false,
                                  "Записать встречу в <b>Meet</b>?",
                                  "Автоматически записывать следующие встречи", "Записать"},
                      VariantCase{"endQuestion", "", true, "Завершить запись встречи?",
                                  "Автоматически завершать запись после выхода",
                                  "Остановить и загрузить"}),
    [](const auto& info) { return std::string(info.param.name); });

// Answering leaves the card usable, so one card can take all the clicks. Starting unchecked, the
// first record click reports false, the toggle flips the box and the second reports true; starting
// checked gives true, then false.
TEST(MeetingPrompt, TheMainButtonHandsOverTheCheckboxAndTheOthersDismiss) {
    for (const bool remembered : {false, true}) {
        SCOPED_TRACE(remembered);
        Answers answers;
        MeetingPrompt card(answers.question("Zoom", false, remembered));
        auto* remember = child<QCheckBox>(card, "remember");
        EXPECT_EQ(remember->isChecked(), remembered);
        child<QPushButton>(card, "record")->click();
        remember->click();
        child<QPushButton>(card, "record")->click();
        EXPECT_EQ(answers.recorded, (QList<bool>{remembered, !remembered}));
        child<QPushButton>(card, "dismiss")->click();
        child<SymbolButton>(card, "close")->click();
        EXPECT_EQ(answers.dismissed, 2);
    }
}

TEST(MeetingPrompt, StaysDarkUnderALightTheme) {
    // The application palette is shared by the whole process, so it is saved here and put back
    // before the checks, right after the card has been rendered under the light one.
    const QPalette before = QApplication::palette();
    QApplication::setPalette(Palette::windowPalette(Appearance::Light));
    Answers answers;
    MeetingPrompt card(answers.question("Zoom", false, false));
    const QImage image = card.grab().toImage();
    QApplication::setPalette(before);
    EXPECT_EQ(Palette::appearanceOf(card.palette()), Appearance::Dark);
    // On the 350 by 170 card, (6, 85) lies just inside the left edge at half height, and (175, 0)
    // is the middle of the top row, where the border is drawn.
    EXPECT_EQ(QColor(image.pixel(6, 85)).name(), MeetingPrompt::background().name());
    EXPECT_EQ(QColor(image.pixel(175, 0)).name(), MeetingPrompt::border().name());
    const QColor text = child<QLabel>(card, "question")->palette().color(QPalette::WindowText);
    EXPECT_GT(text.lightnessF(), 0.8);
}
