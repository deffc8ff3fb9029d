#pragma once

#include <QAbstractButton>
#include <QColor>

#include "app/Symbol.h"

// A plain button that is only a symbol, drawn in the secondary text colour of its palette.
class SymbolButton : public QAbstractButton {
    Q_OBJECT

public:
    SymbolButton(Symbol symbol, const QString& accessibleName, QWidget* parent = nullptr);

    Symbol symbol() const { return symbol_; }
    QSize sizeHint() const override { return {20, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Symbol symbol_;
};
