#pragma once

#include <QWidget>
#include <memory>

class QScreen;

// The floating window around the meeting prompt's card: frameless, above other windows, and
// never taking the keyboard from the application in use; its content decides its size.
class PromptWindow : public QWidget {
public:
    explicit PromptWindow(std::unique_ptr<QWidget> content);

    // 16 points from the top right corner of the screen's usable area.
    void placeOn(QScreen* screen);
};
