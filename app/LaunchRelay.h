#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <memory>

class QLocalServer;
class QLockFile;

// Keeps the application to one instance per user: a second launch hands the addresses it was
// opened with (launch links) to the running instance over a local socket in the user's own
// runtime folder, and ends.
class LaunchRelay : public QObject {
    Q_OBJECT

public:
    // `name` is the socket's path; by default one per user in the user's runtime folder.
    explicit LaunchRelay(QString name = defaultName(), QObject* parent = nullptr);
    ~LaunchRelay() override;

    static QString defaultName();

    // Held while a launch decides whether it hands off or becomes the instance, so that two
    // launches at once cannot both become it. Null when not had within `wait` (a launch that
    // hangs while deciding); the launch then decides without it.
    std::unique_ptr<QLockFile> decide(int waitMilliseconds = 5000) const;
    // Gives `links` to the running instance, as written,; false when none answers.
    bool handOff(const QStringList& links) const;
    // Waits until no instance answers any more (one that is ending); false when one still
    // answers after `waitMilliseconds`.
    bool waitForRelease(int waitMilliseconds) const;
    // Starts taking hand-offs; false when the socket cannot be made or another instance
    // answers on it (the application then runs without the relay).
    bool listen();
    // Stops taking hand-offs and lets the socket go, for an instance that follows this one.
    void close();
    // Whether an instance answers on the socket now.
    bool answers() const;

signals:
    // Another launch: the addresses it was opened with, possibly none.
    void opened(const QStringList& links);

private:
    void accept();

    QString name_;
    QLocalServer* server_ = nullptr;
};
