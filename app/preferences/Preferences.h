#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <functional>
#include <memory>

#include "app/DisplayLabel.h"
#include "app/SoundCheck.h"
#include "platform/Platform.h"
#include "platform/SignalSources.h"

class DevicesPage;
class QAbstractButton;
class QLabel;
class QStackedWidget;
class Screens;
class Settings;

// The preferences sheet over the main window: four tabs, one page each (devices with the sound
// check, meeting detection, the recordings folder, the application with its appearance and
// updates), every control bound to a setting or to the model so that a change takes effect at
// once, and a line for the last problem or result of an action started here. Made anew each
// time it is shown.
class Preferences : public QDialog {
    Q_OBJECT

public:
    // What the sheet needs of the desktop besides the model.
    struct Services {
        Platform platform;
        std::shared_ptr<Screens> screens;
        // Where the Chrome check reads the browser; without a browser bridge the check says so.
        SignalSources signalSources;
    };

    static const QStringList& tabs();
    // "Vornic Dededada · " + version + " · Тестовая версия".
    static QString versionLine(const QString& version);

    // `checkUpdate` starts a manual update check; the sheet closes first.
    Preferences(Dededada& model, Settings& settings, Services services,
                std::function<void()> checkUpdate, QWidget* parent = nullptr,
                SoundCheck::Clock clock = SoundCheck::Clock::monotonic());
    ~Preferences() override;

    const QString& tab() const { return tab_; }
    void selectTab(const QString& name);
    SoundCheck& soundCheck() const { return *check_; }
    // The label of the last `identify`, while it shows.
    DisplayLabel* overlay() const;

    // Reads the microphones again, then the displays; a failure shows in the note.
    QCoro::Task<void> reload();
    // Shows the selected display's name on that display for 2 s.
    void identify();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build(Settings& settings, Services services, std::function<void()> checkUpdate);
    QWidget* buildTabBar();
    void setNote(const QString& text);

    Dededada& model_;
    SoundCheck* check_;
    QString tab_;
    bool reloaded_ = false;

    QList<QAbstractButton*> tabButtons_;
    QStackedWidget* pages_ = nullptr;
    DevicesPage* devices_ = nullptr;
    QLabel* note_ = nullptr;
};
