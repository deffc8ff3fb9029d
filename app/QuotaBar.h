#pragma once

#include <QWidget>

// A thin progress bar in the brand colour: `value` of `total`, clamped to the bar.
class QuotaBar : public QWidget {
    Q_OBJECT

public:
    explicit QuotaBar(QWidget* parent = nullptr);

    void setProgress(double value, double total);
    double value() const { return value_; }
    double total() const { return total_; }
    // The filled share, 0 to 1; 0 when the total is not positive.
    double fraction() const;

    QSize sizeHint() const override { return {100, 6}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double value_ = 0;
    double total_ = 1;
};
