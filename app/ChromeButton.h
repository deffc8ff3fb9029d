#pragma once

#include <QPushButton>
#include <optional>

#include "app/Chrome.h"
#include "app/Symbol.h"

// A push button drawn in the `Chrome` style, with an optional symbol before its title (or
// alone, for icon buttons). A button that should take the full width gets an expanding size
// policy from its owner; the style itself sets no width.
class ChromeButton : public QPushButton {
    Q_OBJECT

public:
    explicit ChromeButton(const QString& text, bool primary = false, QWidget* parent = nullptr);

    const Chrome& chrome() const { return chrome_; }
    std::optional<Symbol> symbol() const { return symbol_; }
    void setSymbol(std::optional<Symbol> symbol);
    // A label weight other than the style's medium (the sign-in button's is semibold).
    void setLabelWeight(QFont::Weight weight);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;
    int symbolSide() const;

    Chrome chrome_;
    std::optional<Symbol> symbol_;
    std::optional<QFont::Weight> weight_;
};
