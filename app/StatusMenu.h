#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <memory>

// The application's icon in the desktop's status area, where there is one: the application
// keeps running with its window closed, and this is how the user gets back to it or quits.
class StatusMenu : public QObject {
    Q_OBJECT

public:
    explicit StatusMenu(QObject* parent = nullptr);
    ~StatusMenu() override;

    // "Открыть" and "Выйти"; built whether or not the desktop shows a status area.
    QMenu& menu() { return menu_; }
    // Whether the icon is shown: only a desktop with a status area has a place for it.
    bool shown() const { return icon_ != nullptr; }

signals:
    void openRequested();
    void quitRequested();

private:
    QMenu menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
};
