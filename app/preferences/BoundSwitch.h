#pragma once

#include <QCheckBox>

class Settings;

// A checkbox that shows one Boolean setting (the settings table's value when absent) and
// writes it when the user toggles it; a change made elsewhere shows at once.
class BoundSwitch : public QCheckBox {
    Q_OBJECT

public:
    BoundSwitch(const QString& text, QString key, Settings& settings, const char* name,
                QWidget* parent = nullptr);

    const QString& key() const { return key_; }

private:
    void refresh();

    QString key_;
    Settings& settings_;
};
