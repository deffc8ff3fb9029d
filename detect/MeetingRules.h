#pragma once

#include <QHash>
#include <QString>
#include <optional>

// What counts as an online meeting: the classification of desktop windows, browser addresses
// and page titles into the provider names that the user sees in prompts and status lines.
// Stateless and safe to call from any thread; nothing here touches the desktop.
namespace MeetingRules {

// One browser meeting: tabs with the same key are the same meeting.
struct Room {
    QString key;  // "https://" + lower-cased host + path as written, trimmed of "/"
    QString provider;
};

// Browsers by lower-case bundle identifier, mapped to the browser's name.
const QHash<QString, QString>& browsers();

// The provider of a desktop window, from its owner's bundle identifier and display name, its
// title (empty when absent) and whether the owner, or a helper process of it, is capturing
// (`input`) or playing (`output`) audio.
std::optional<QString> window(const QString& bundle, const QString& app, const QString& title,
                              bool input, bool output = false);

// The meeting room at an address read from a browser tab or address bar; a missing scheme
// means https.
std::optional<Room> browserRoom(const QString& address);

// The provider whose room addresses include this full https address.
std::optional<QString> room(const QString& address);

// Whether a page or window title says that the user left or the meeting ended.
bool endedTitle(const QString& title);

}  // namespace MeetingRules
