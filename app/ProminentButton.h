#pragma once

#include <QColor>
#include <QPushButton>

#include "app/Symbol.h"

// A bordered prominent button: a plate filled with its tint, a white label with its symbol
// before it, 10 points of inset on both sides.
class ProminentButton : public QPushButton {
    Q_OBJECT

public:
    ProminentButton(const QString& text, Symbol symbol, QColor tint, QWidget* parent = nullptr);

    Symbol symbol() const { return symbol_; }
    QColor tint() const { return tint_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Symbol symbol_;
    QColor tint_;
};
