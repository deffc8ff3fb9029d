/*
 * Turns the names a process or window goes by into one application, by searching a fixed table
 * column by column. Each lookup walks the rows from the top and takes the first one that lists the
 * name, so both the order of the rows and the order in which identify() tries the columns decide
 * the answer. The table is built on first use and only read afterwards; a result is a copy of the
 * row's identifier and name, so callers hold nothing that points into it.
 */
#include "platform/linux/desktop/ApplicationIdentity.h"

#include <QList>

namespace ApplicationIdentity {

namespace {

// One application as Linux desktops show it. Names are compared without case.
struct Row {
    // Not a unique key: two rows may share it and differ in the name shown, as Google Chrome and
    // Chromium do.
    QString bundleID;
    QString localizedName;
    QStringList binaries;  // executables, also taken as WM_CLASS names
    QStringList classes;   // further WM_CLASS names
    QStringList packages;  // Flatpak ids, Snap names, desktop-file ids
    QStringList helpers;   // executables that only ever run as an auxiliary process
};

// To add an application or a packaging of one, add a row or a name. The identifiers are those
// the meeting rules know; Chromium and its relatives count as Google Chrome (same browser
// family, same tab bridge).
const QList<Row>& table() {
    // A name listed in two rows of the same column would always resolve to the upper one. Names
    // must match whole, spaces included: "zoom " with its trailing space is a different entry from
    // "zoom".
    static const QList<Row> rows{
        {"com.google.Chrome",
         "Google Chrome",
         {"chrome", "google-chrome", "google-chrome-stable", "google-chrome-beta",
          "google-chrome-unstable"},
         {},
         {"com.google.Chrome", "com.google.ChromeDev", "google-chrome"},
         {"chrome_crashpad_handler"}},
        {"com.google.Chrome",
         "Chromium",
         {"chromium", "chromium-browser"},
         {},
         {"org.chromium.Chromium", "chromium"},
         {}},
        {"org.mozilla.firefox",
         "Firefox",
         {"firefox", "firefox-esr", "firefox-bin"},
         {"navigator"},
         {"org.mozilla.firefox", "firefox"},
         {"plugin-container"}},
        {"com.microsoft.edgemac",
         "Microsoft Edge",
         {"msedge", "microsoft-edge", "microsoft-edge-stable", "microsoft-edge-beta",
          "microsoft-edge-dev"},
         {},
         {"com.microsoft.Edge"},
         {}},
        {"com.brave.Browser",
         "Brave Browser",
         {"brave", "brave-browser", "brave-browser-stable"},
         {},
         {"com.brave.Browser"},
         {}},
        {"com.operasoftware.Opera",
         "Opera",
         {"opera", "opera-stable"},
         {},
         {"com.opera.Opera"},
         {}},
        {"com.vivaldi.Vivaldi",
         "Vivaldi",
         {"vivaldi", "vivaldi-bin", "vivaldi-stable"},
         {},
         {"com.vivaldi.Vivaldi"},
         {}},
        {"ru.yandex.desktop.yandex-browser",
         "Yandex",
         {"yandex_browser", "yandex-browser", "yandex-browser-stable", "yandex-browser-beta"},
         {},
         {"ru.yandex.Browser"},
         {}},

        {"us.zoom.xos",
         "zoom.us",
         {"zoom", "zoom-client", "ZoomLauncher"},
         {"zoom "},
         {"us.zoom.Zoom", "zoom-client", "Zoom"},
         {"ZoomWebviewHost", "aomhost", "zoomwebviewhost"}},
        {"com.microsoft.teams2",
         "Microsoft Teams",
         {"teams", "teams-for-linux", "teams-insiders"},
         {"microsoft teams - preview"},
         {"com.github.IsmaelMartinez.teams_for_linux", "teams-for-linux", "teams"},
         {}},
        {"com.tinyspeck.slackmacgap", "Slack", {"slack"}, {}, {"com.slack.Slack"}, {}},
        {"com.hnc.Discord",
         "Discord",
         {"discord", "Discord", "DiscordPTB", "DiscordCanary"},
         {},
         {"com.discordapp.Discord"},
         {}},
        {"org.telegram.desktop",
         "Telegram",
         {"telegram-desktop", "Telegram"},
         {"telegramdesktop"},
         {"org.telegram.desktop"},
         {}},
        {"net.whatsapp.WhatsApp",
         "WhatsApp",
         {"whatsapp-for-linux", "whatsapp", "whatsdesk", "zapzap"},
         {},
         {"com.github.eneshecan.WhatsAppForLinux", "com.rtosta.zapzap",
          "io.github.mimbrero.WhatsAppDesktop"},
         {}},
        {"com.skype.skype", "Skype", {"skypeforlinux", "skype"}, {}, {"com.skype.Client"}, {}},
        {"com.cisco.webexmeetingsapp",
         "Webex",
         {"CiscoCollabHost", "webex"},
         {},
         {"com.cisco.Webex", "webex"},
         {"CiscoCollabHostCef", "WebexHelper"}},
        {"ru.yandex.telemost",
         "Яндекс Телемост",
         {"yandex-telemost", "telemost"},
         {},
         {"ru.yandex.Telemost"},
         {}},
        {"ru.sber.jazz", "SaluteJazz", {"salutejazz", "sberjazz"}, {}, {}, {}},
        {"ru.mts.link", "МТС Линк", {"mts-link", "mtslink"}, {}, {}, {}},
        {"ru.vk.calls", "VK Звонки", {"vk-calls", "vkcalls"}, {}, {}, {}},
        {"ru.kontur.ktalk", "Контур.Толк", {"ktalk", "kontur-talk"}, {}, {}, {}},
        {"org.jitsi.jitsi-meet", "Jitsi Meet", {"jitsi-meet"}, {}, {"org.jitsi.jitsi-meet"}, {}},
    };
    return rows;
}

// Clues are often empty, and an empty name must match nothing, whatever a row's list holds.
bool listed(const QStringList& names, const QString& name) {
    return !name.isEmpty() && names.contains(name, Qt::CaseInsensitive);
}

// The member pointer picks which column is searched, so one loop serves them all. The helper flag
// has no part in the search: it is only copied into the result, and the caller sets it when
// searching the helpers column.
std::optional<Known> find(const QString& name, QStringList Row::*column, bool helper = false) {
    for (const Row& row : table()) {
        if (listed(row.*column, name)) {
            return Known{row.bundleID, row.localizedName, helper};
        }
    }
    return std::nullopt;
}

// The whole table is searched by executable name before any row's extra class names are looked at.
// "Navigator" is no executable here, so it falls through to the second search and gives Firefox.
std::optional<Known> byClass(const QString& name) {
    if (auto known = find(name, &Row::binaries)) {
        return known;
    }
    return find(name, &Row::classes);
}

}  // namespace

// The package is tried first because executables can share a name across packagings: package
// "org.chromium.Chromium" with binary "chrome" gives Chromium, where the binary alone would give
// Google Chrome. An unknown package is no obstacle, the search just goes on to the other clues.
std::optional<Known> identify(const Clues& clues) {
    if (auto known = find(clues.package, &Row::packages)) {
        return known;
    }
    // The binary is tried against both columns before the command gets a turn. With binary
    // "python3" and command "zapzap" the first finds nothing and the second gives WhatsApp.
    for (const QString& name : {clues.binary, clues.command}) {
        if (auto known = find(name, &Row::binaries)) {
            return known;
        }
        // A match here marks the result as a helper: "chrome_crashpad_handler" gives Google Chrome
        // with the flag set, so its identifier() is "com.google.Chrome.helper".
        if (auto known = find(name, &Row::helpers, true)) {
            return known;
        }
    }
    // Window classes come last and never yield a helper, since byClass() does not search that
    // column.
    for (const QString& name : clues.classes) {
        if (auto known = byClass(name)) {
            return known;
        }
    }
    return std::nullopt;
}

}  // namespace ApplicationIdentity
