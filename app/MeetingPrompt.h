#pragma once

#include <QWidget>

#include "platform/MeetingQuestion.h"

class QCheckBox;
class QLabel;

// The meeting prompt's card, 350 x 170: the mark and "Vornic Dozadu" with a close button, the
// question, the checkbox that keeps the choice, and the two answers. Always dark, whatever
// the desktop's appearance.
class MeetingPrompt : public QWidget {
    Q_OBJECT

public:
    explicit MeetingPrompt(MeetingQuestion question, QWidget* parent = nullptr);

    // The card's wording, also for a desktop that asks in a notification instead.
    struct Texts {
        QString question;
        QString checkbox;
        QString action;  // the main button
    };
    static Texts texts(const MeetingQuestion& question);

    static QColor background();  // sRGB (0.095, 0.095, 0.14)
    static QColor border();      // sRGB (0.58, 0.45, 0.98)
    static QColor tint();        // the main button's, sRGB (0.43, 0.28, 0.87)

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* header();
    QWidget* buttons(const QString& actionText);

    MeetingQuestion question_;
    QCheckBox* remember_;
};
