/*
 * Ties a checkbox to one settings key in both directions: a toggle writes the key, and a change of
 * that key rereads it.
 */
#include "app/preferences/BoundSwitch.h"

#include "platform/base/Settings.h"
#include "platform/base/SettingsKeys.h"

BoundSwitch::BoundSwitch(const QString& text, QString key, Settings& settings, const char* name,
                         QWidget* parent)
    : QCheckBox(text, parent), key_(std::move(key)), settings_(settings) {
    setObjectName(QString::fromLatin1(name));
    refresh();
    connect(this, &QCheckBox::toggled, this, [this](bool on) { settings_.set(key_, on); });
    connect(&settings_, &Settings::changed, this, [this](const QString& changed) {
        if (changed == key_) {
            refresh();
        }
    });
}

void BoundSwitch::refresh() {
    // Without the blocker, showing a stored value would emit toggled and write it back.
    const QSignalBlocker quiet(this);
    setChecked(SettingsKeys::boundBoolean(settings_, key_));
}
