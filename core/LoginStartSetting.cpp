/*
 * Keeps the start-at-login entry in step with the user's setting. Construction can only remove the
 * entry; it is made at a sign-in or when the setting changes, both heard through signals connected
 * in the constructor.
 */
#include "core/LoginStartSetting.h"

#include "core/Dededada.h"
#include "platform/LoginStart.h"
#include "platform/base/Settings.h"
#include "platform/base/SettingsKeys.h"
#include "platform/null/NullLoginStart.h"
#include "platform/null/NullObjects.h"

LoginStartSetting::LoginStartSetting(Dededada& model, Settings& settings,
                                     std::shared_ptr<LoginStart> start, QObject* parent)
    : QObject(parent),
      model_(model),
      settings_(settings),
      start_(orNull<NullLoginStart>(std::move(start))) {
    connect(&model_, &Dededada::ownerChanged, this, &LoginStartSetting::signedIn);
    connect(&settings_, &Settings::changed, this, &LoginStartSetting::settingChanged);
    // An install made the entry, but the user had turned the start off before.
    if (!SettingsKeys::startAtLoginOn(settings_)) {
        start_->disable();
    }
}

void LoginStartSetting::signedIn() {
    // The owner also changes to empty, which must not make an entry. One already enabled is left
    // untouched.
    if (!model_.owner().isEmpty() && SettingsKeys::startAtLoginOn(settings_) &&
        !start_->enabled()) {
        start_->enable();
    }
}

void LoginStartSetting::settingChanged(const QString& key) {
    // The signal reports every key, and only this one concerns the entry.
    if (key == SettingsKeys::startAtLogin) {
        apply();
    }
}

void LoginStartSetting::apply() {
    if (SettingsKeys::startAtLoginOn(settings_)) {
        start_->enable();
    } else {
        start_->disable();
    }
}
