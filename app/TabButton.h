#pragma once

#include <QAbstractButton>

// One tab of the preferences window's tab bar: its name padded 7 above and below, with a bar
// 2 high along its bottom edge in the accent colour while it is the selected tab.
class TabButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit TabButton(const QString& name, QWidget* parent = nullptr);

    QSize sizeHint() const override;

    static QColor accent();

protected:
    void paintEvent(QPaintEvent* event) override;
};
