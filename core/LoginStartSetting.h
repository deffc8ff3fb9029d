#pragma once

#include <QObject>
#include <memory>

class Dededada;
class LoginStart;
class Settings;

// Keeps the desktop's start at log-in in step with the "startAtLogin" setting: made when a user
// signs in with it on (the first sign-in of a new install among them), made or removed the
// moment the setting changes, and removed at start when it is off.
class LoginStartSetting : public QObject {
    Q_OBJECT

public:
    // Without `start` (a desktop that has none) nothing happens.
    LoginStartSetting(Dededada& model, Settings& settings, std::shared_ptr<LoginStart> start,
                      QObject* parent = nullptr);

private:
    void signedIn();
    void settingChanged(const QString& key);
    void apply();

    Dededada& model_;
    Settings& settings_;
    std::shared_ptr<LoginStart> start_;
};
