#pragma once

#include <QWidget>
#include <functional>

#include "platform/Platform.h"

class Dededada;
class QButtonGroup;
class Settings;

// The "Приложение" page: the colour theme, the version, the update and timer switches, and the
// update buttons.
class ApplicationPage : public QWidget {
    Q_OBJECT

public:
    // "Vornic Dededada · " + version + " · Тестовая версия".
    static QString versionLine(const QString& version);

    // `checkUpdate` is called by the update button, after the sheet has closed.
    ApplicationPage(Dededada& model, Settings& settings, Platform platform,
                    std::function<void()> checkUpdate, QWidget* parent = nullptr);

signals:
    // The update button was pressed: the sheet closes before the check starts.
    void closeRequested();

private:
    QWidget* buildAppearance();
    void refreshTheme();

    Settings& settings_;
    Platform platform_;
    std::function<void()> checkUpdate_;
    QButtonGroup* theme_ = nullptr;
};
